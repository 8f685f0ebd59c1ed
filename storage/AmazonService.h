#pragma once
// The S3 layer of the services: its percent-encoding set, timestamps and authenticator.
#include <memory>
#include <string>

#include "storage/CloudConnectionInfo.h"
#include "storage/CloudService.h"

class TAmazonService : public TCloudService {
 public:
  // The authenticator comes from the derived class (CreateAuthInstance cannot be called
  // from a base constructor in C++; the derived constructor passes its result here).
  TAmazonService(const TAmazonConnectionInfo& ConnectionInfo,
                 std::unique_ptr<TCloudAuthentication> Authenticator);

  const TAmazonConnectionInfo& GetConnectionInfo() const { return FAmazonConnectionInfo; }

  std::string URLEncodeValue(const std::string& Value) const override;
  // Current UTC time, ISO 8601 with milliseconds and "Z".
  virtual std::string CurrentTime() const;
  virtual std::unique_ptr<TCloudAuthentication> CreateAuthInstance(
      const TAmazonConnectionInfo& ConnectionInfo) const = 0;
  // The request timestamp: yyyymmddThhmmssZ in UTC.
  static std::string ISODateTime_noSeparators();

 protected:
  std::vector<std::string>* GetRequiredHeaderNames() override { return nullptr; }
  std::string GetCanonicalizedHeaderPrefix() const override { return std::string(); }
  void SortHeaders(std::vector<std::string>& Headers) const override;

 private:
  const TAmazonConnectionInfo& FAmazonConnectionInfo;
};
