#pragma once
// The request signers.
#include <istream>
#include <string>

#include "storage/CloudConnectionInfo.h"
#include "storage/Digests.h"

class TCloudAuthentication {
 public:
  // Takes the key material from the account key once, now; the account name is read anew
  // at every signature.
  explicit TCloudAuthentication(const TCloudConnectionInfo& ConnectionInfo);
  virtual ~TCloudAuthentication() = default;
  TCloudAuthentication(const TCloudAuthentication&) = delete;
  TCloudAuthentication& operator=(const TCloudAuthentication&) = delete;

  virtual std::string GetAuthorizationType() const = 0;
  virtual digests::TBytes SignString(const digests::TBytes& Key, const std::string& Text) const = 0;
  // "type account:Base64(signature)"; the storage service signs another way.
  virtual std::string BuildAuthorizationString(const std::string& StringToSign) const;

 protected:
  // Called by the constructors of the signers; fills FSHAKey.
  virtual void AssignKey(const std::string& AccountKey);

  const TCloudConnectionInfo& FConnectionInfo;
  digests::TBytes FSHAKey;
};

class TCloudSHA256Authentication : public TCloudAuthentication {
 public:
  TCloudSHA256Authentication(const TCloudConnectionInfo& ConnectionInfo,
                             const std::string& AuthorizationType);

  std::string GetAuthorizationType() const override { return FAuthorizationType; }
  // HMAC-SHA256 of the UTF-8 text keyed with Key.
  digests::TBytes SignString(const digests::TBytes& Key, const std::string& Text) const override;

  static std::string GetHashSHA256Hex(const std::string& HashString);
  static std::string GetStreamToHashSHA256Hex(std::istream& Content);

 private:
  std::string FAuthorizationType;
};

class TAmazonAWS4Authentication : public TCloudSHA256Authentication {
 public:
  TAmazonAWS4Authentication(const TCloudConnectionInfo& ConnectionInfo, bool AuthInHeader);

  using TCloudSHA256Authentication::BuildAuthorizationString;
  // The Authorization value of Signature Version 4.
  std::string BuildAuthorizationString(const std::string& StringToSign, const std::string& DateISO,
                                       const std::string& Region,
                                       const std::string& SignedStrHeaders) const;
  bool AuthInHeader() const { return FAuthInHeader; }

 protected:
  void AssignKey(const std::string& AccountKey) override;

 private:
  bool FAuthInHeader;
};
