/*
 * Turns the account key into signing bytes at construction, then signs finished strings with
 * HMAC-SHA256 and wraps the result as an Authorization value. The base form signs directly with
 * FSHAKey, while the AWS4 form first derives a narrower key from it for one date, region and
 * service. The connection info is held by reference, so it has to outlive the signer.
 */
#include "storage/CloudAuthentication.h"

#include "base/Text.h"

TCloudAuthentication::TCloudAuthentication(const TCloudConnectionInfo& ConnectionInfo)
    : FConnectionInfo(ConnectionInfo) {}

void TCloudAuthentication::AssignKey(const std::string& AccountKey) {
  FSHAKey.assign(AccountKey.begin(), AccountKey.end());
}

std::string TCloudAuthentication::BuildAuthorizationString(const std::string& StringToSign) const {
  const digests::TBytes signature = SignString(FSHAKey, StringToSign);
  return GetAuthorizationType() + " " + FConnectionInfo.AccountName() + ":" +
         base::Base64(
             std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
}

TCloudSHA256Authentication::TCloudSHA256Authentication(const TCloudConnectionInfo& ConnectionInfo,
                                                       const std::string& AuthorizationType)
    : TCloudAuthentication(ConnectionInfo), FAuthorizationType(AuthorizationType) {
  AssignKey(ConnectionInfo.AccountKey());
}

digests::TBytes TCloudSHA256Authentication::SignString(const digests::TBytes& Key,
                                                       const std::string& Text) const {
  return digests::HmacSha256(Key, Text);
}

std::string TCloudSHA256Authentication::GetHashSHA256Hex(const std::string& HashString) {
  return digests::Sha256Hex(HashString);
}

std::string TCloudSHA256Authentication::GetStreamToHashSHA256Hex(std::istream& Content) {
  return digests::Sha256Hex(Content);
}

TAmazonAWS4Authentication::TAmazonAWS4Authentication(const TCloudConnectionInfo& ConnectionInfo,
                                                     bool AuthInHeader)
    : TCloudSHA256Authentication(ConnectionInfo, "AWS4-HMAC-SHA256"), FAuthInHeader(AuthInHeader) {
  // The base constructor ran before this class's AssignKey existed.
  AssignKey(ConnectionInfo.AccountKey());
}

void TAmazonAWS4Authentication::AssignKey(const std::string& AccountKey) {
  // The prefix is part of the first HMAC key: account key "abc" gives the bytes of "AWS4abc". The
  // assignment replaces the plain key that the base constructor left in FSHAKey.
  std::string key = "AWS4" + AccountKey;
  FSHAKey.assign(key.begin(), key.end());
}

std::string TAmazonAWS4Authentication::BuildAuthorizationString(
    const std::string& StringToSign, const std::string& DateISO, const std::string& Region,
    const std::string& SignedStrHeaders) const {
  // Each result is the key of the next HMAC, so the order date, region, service, "aws4_request" is
  // fixed. DateISO and Region appear again in the credential scope below; the store derives its
  // key from that scope, so both uses have to agree.
  digests::TBytes dateKey = SignString(FSHAKey, DateISO);
  digests::TBytes regionKey = SignString(dateKey, Region);
  digests::TBytes serviceKey = SignString(regionKey, "s3");
  digests::TBytes signingKey = SignString(serviceKey, "aws4_request");
  // This scheme takes the signature in lower-case hex, not in Base64 as the base class writes it.
  std::string signature = digests::LowerHex(SignString(signingKey, StringToSign));
  return GetAuthorizationType() + " Credential=" + FConnectionInfo.AccountName() + "/" + DateISO +
         "/" + Region + "/s3/aws4_request,SignedHeaders=" + SignedStrHeaders +
         ",Signature=" + signature;
}
