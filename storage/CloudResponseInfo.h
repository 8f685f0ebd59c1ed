#pragma once
// The outcome of one storage request: status, status text, response headers.
#include <memory>
#include <string>

#include "storage/NameValueList.h"

// Lets Assign tell the class of its source, as any object of the client may be passed.
class TAssignable {
 public:
  virtual ~TAssignable() = default;
  virtual std::string ClassName() const = 0;
};

class TCloudResponseInfo : public TAssignable {
 public:
  std::string ClassName() const override { return "TCloudResponseInfo"; }

  int StatusCode = 0;
  std::string StatusMessage;
  std::string ServiceCode;  // the store's code of an error answer ("NoSuchKey"), if it sent one
  // Absent until the first fill.
  TNameValueList* Headers() const { return FHeaders.get(); }
  void SetHeaders(std::unique_ptr<TNameValueList> headers) { FHeaders = std::move(headers); }

  // Copies status, message and headers; another class raises EConvertError.
  void Assign(const TAssignable& Source);

 private:
  std::unique_ptr<TNameValueList> FHeaders;
};
