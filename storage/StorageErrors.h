#pragma once
// Failures raised by the storage client. Transport failures of the HTTP layer are
// http::ETransportError; the storage module turns every failure of a listing into an
// EStorageError. The texts here are causes: the operations put the operator's words
// before them.
#include <optional>
#include <stdexcept>
#include <string>

#include "http/Http.h"

// A text that does not convert to the value it should hold.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The store refused a request or could not be reached. what() is the cause as the operator
// reads it: "403 Forbidden (SignatureDoesNotMatch)", "404 Not Found (NoSuchBucket)", or the
// transport's text.
class EStorageError : public std::runtime_error {
 public:
  // statusCode 0: no answer (transport failure); serviceCode from the error document.
  EStorageError(int statusCode, std::string statusText, std::string serviceCode,
                const std::string& cause)
      : std::runtime_error(cause),
        FStatusCode(statusCode),
        FStatusText(std::move(statusText)),
        FServiceCode(std::move(serviceCode)) {}

  // "403 Forbidden (SignatureDoesNotMatch)" from the parts of an answer.
  static EStorageError FromAnswer(int statusCode, const std::string& statusText,
                                  const std::string& serviceCode) {
    std::string cause = std::to_string(statusCode);
    if (!statusText.empty()) cause += " " + statusText;
    if (!serviceCode.empty()) cause += " (" + serviceCode + ")";
    return EStorageError(statusCode, statusText, serviceCode, cause);
  }

  int StatusCode() const { return FStatusCode; }
  const std::string& StatusText() const { return FStatusText; }
  const std::string& ServiceCode() const { return FServiceCode; }

 private:
  int FStatusCode;
  std::string FStatusText;
  std::string FServiceCode;
};

// No answer came from the store (refused, unreachable, timed out...): what() is the
// transport's text, Failure() its kind.
class EStorageUnreachable : public EStorageError {
 public:
  EStorageUnreachable(http::TFailure failure, const std::string& cause)
      : EStorageError(0, "", "", cause), FFailure(failure) {}
  http::TFailure Failure() const { return FFailure; }

 private:
  http::TFailure FFailure;
};

// A listing longer than one page could not be read to its end: a later page failed, the
// pages went round in a circle, a truncated page added nothing, or there were more pages
// than any real bucket has. The pages read so far are never a catalogue.
class EIncompleteListing : public EStorageError {
 public:
  enum class TReason {
    PageFailed,
    MarkerRepeated,
    EmptyPage,
    NoNextMarker,
    TooManyPages,
    TooManyEntries
  };

  EIncompleteListing(TReason reason, int pagesRead, const std::string& cause, int statusCode = 0,
                     std::string statusText = "", std::string serviceCode = "")
      : EStorageError(statusCode, std::move(statusText), std::move(serviceCode), cause),
        FReason(reason),
        FPagesRead(pagesRead) {}
  // A later page that got no answer at all: the network's fault, not the store's.
  EIncompleteListing(int pagesRead, const std::string& cause, http::TFailure failure)
      : EIncompleteListing(TReason::PageFailed, pagesRead, cause) {
    FTransportFailure = failure;
  }

  TReason Reason() const { return FReason; }
  int PagesRead() const { return FPagesRead; }
  std::optional<http::TFailure> TransportFailure() const { return FTransportFailure; }

 private:
  TReason FReason;
  int FPagesRead;
  std::optional<http::TFailure> FTransportFailure;
};
