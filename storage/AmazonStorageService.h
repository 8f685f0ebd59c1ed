#pragma once
// The S3 storage service: signed requests (Signature Version 4), listings, fetch, upload,
// delete.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "storage/AmazonRegion.h"
#include "storage/AmazonResults.h"
#include "storage/AmazonService.h"

namespace pugi {
class xml_node;
}

class TAmazonStorageService : public TAmazonService {
 public:
  // The secret key is read now; later changes of AccountKey do not reach this service.
  explicit TAmazonStorageService(const TAmazonConnectionInfo& ConnectionInfo);

  std::unique_ptr<TCloudAuthentication> CreateAuthInstance(
      const TAmazonConnectionInfo& ConnectionInfo) const override;
  // RFC 1123 form, English names, "GMT".
  std::string CurrentTime() const override;

  // Regions and endpoints.
  static std::string GetRegionString(TAmazonRegion Region);
  static TAmazonRegion GetRegionFromString(const std::string& Region);
  std::string GetEndpointFromRegion(TAmazonRegion Region) const;
  std::string GetVirtualHostFromRegion(const std::string& BucketName, TAmazonRegion Region) const;
  std::string GetRegionFromEndpoint(const std::string& Endpoint) const;

  // host, x-amz-content-sha256 (empty payload), x-amz-date.
  std::unique_ptr<TNameValueList> InitHeaders(const std::string& BucketName) const;
  std::string JoinQueryParameters(const std::string& Prefix, TNameValueList* List, bool UrlMode,
                                  bool Sort) override;

  // Signature Version 4: the canonical request and the string to sign.
  std::string ComposeStringToSign(const std::string& Verb, const TNameValueList& Headers,
                                  const std::string& Url, const std::string& Resource,
                                  TNameValueList* QueryParameters) override;
  // The canonical request alone (lines 1 to 9), for checks against reference signers.
  std::string ComposeCanonicalRequest(const TNameValueList& Headers, const std::string& Verb,
                                      const std::string& Url);
  void SignRequest(const std::string& Verb, const TNameValueList& Headers, TCloudHTTP& Connection,
                   const std::string& StringToSign) override;
  // The Authorization value a request would carry, computed without sending it.
  std::string ComputeAuthorization(const std::string& Verb, const TNameValueList& Headers,
                                   const std::string& Url);

  // Listings: a page of results (null when there is none), or the response body.
  std::unique_ptr<TAmazonBucketResult> GetBucketObjectVersions(
      const std::string& BucketName, TNameValueList* OptionalParams = nullptr,
      TCloudResponseInfo* ResponseInfo = nullptr);
  std::string GetBucketObjectVersionsXML(const std::string& BucketName,
                                         TNameValueList* OptionalParams = nullptr,
                                         TCloudResponseInfo* ResponseInfo = nullptr);
  std::unique_ptr<TAmazonBucketResult> GetBucket(
      const std::string& BucketName, TNameValueList* OptionalParams = nullptr,
      TCloudResponseInfo* ResponseInfo = nullptr,
      TAmazonRegion BucketRegion = TAmazonRegion::amzrNotSpecified);
  std::string GetBucketXML(const std::string& BucketName, TNameValueList* OptionalParams = nullptr,
                           TCloudResponseInfo* ResponseInfo = nullptr,
                           TAmazonRegion BucketRegion = TAmazonRegion::amzrNotSpecified);
  // Reads a listing document; null for an empty, unreadable or foreign document. A Size
  // that is not a number raises EConvertError.
  std::unique_ptr<TAmazonBucketResult> GetBucketInternal(const std::string& Xml,
                                                         TCloudResponseInfo* ResponseInfo);

  // A 2xx body goes into ObjectStream from its position, up to OptionalParams.MaxBytes (a
  // longer one raises http::ETransportError); true on 200. Another answer writes nothing:
  // the response info holds its status and the store's code and message.
  bool GetObject(const std::string& BucketName, const std::string& ObjectName,
                 const TAmazonGetObjectOptionals& OptionalParams, std::ostream& ObjectStream,
                 TCloudResponseInfo* ResponseInfo = nullptr);
  bool GetObject(const std::string& BucketName, const std::string& ObjectName,
                 std::ostream& ObjectStream, TCloudResponseInfo* ResponseInfo = nullptr);
  bool GetObjectVersion(const std::string& BucketName, const std::string& ObjectName,
                        const std::string& VersionId,
                        const TAmazonGetObjectOptionals& OptionalParams, std::ostream& ObjectStream,
                        TCloudResponseInfo* ResponseInfo = nullptr);
  bool GetObjectVersion(const std::string& BucketName, const std::string& ObjectName,
                        const std::string& VersionId, std::ostream& ObjectStream,
                        TCloudResponseInfo* ResponseInfo = nullptr);
  // True on 200 or 100.
  bool UploadObject(const std::string& BucketName, const std::string& ObjectName,
                    const std::string& Content, bool ReducedRedundancy = false,
                    TNameValueList* Metadata = nullptr, TNameValueList* Headers = nullptr,
                    TAmazonACLType ACL = TAmazonACLType::amzbaPrivate,
                    TCloudResponseInfo* ResponseInfo = nullptr);
  // A HEAD of the object: true on 200; the response info holds its headers (Content-Length,
  // ETag, x-amz-version-id).
  bool HeadObject(const std::string& BucketName, const std::string& ObjectName,
                  TCloudResponseInfo* ResponseInfo);
  // True on 204.
  bool DeleteObject(const std::string& BucketName, const std::string& ObjectName,
                    TCloudResponseInfo* ResponseInfo = nullptr);
  bool DeleteObjectVersion(const std::string& BucketName, const std::string& ObjectName,
                           const std::string& VersionId,
                           TCloudResponseInfo* ResponseInfo = nullptr);

  // Appends the service's message and code of an error document to the status text.
  static void PopulateErrorMessage(TCloudResponseInfo* ResponseInfo, const std::string& Body);
  static bool PopulateResultItem(const pugi::xml_node& ObjectNode, TAmazonObjectResult& ResultItem);

 protected:
  void EncodeQueryPair(bool UrlMode, std::string& Name, std::string& Value) const override;
  std::vector<std::string>* GetRequiredHeaderNames() override;
  std::string GetCanonicalizedHeaderPrefix() const override { return "x-amz-"; }
  void SortHeaders(std::vector<std::string>& Headers) const override;
  std::string ComposeCanonicalHeaders(const TNameValueList& Headers) override;

  std::string GetBucketXMLInternal(const std::string& BucketName, TNameValueList* OptionalParams,
                                   bool VersionInfo, TCloudResponseInfo* ResponseInfo,
                                   TAmazonRegion BucketRegion);
  bool GetObjectInternal(const std::string& BucketName, const std::string& ObjectName,
                         const std::string& VersionId,
                         const TAmazonGetObjectOptionals& OptionalParams,
                         TCloudResponseInfo* ResponseInfo, std::ostream& ObjectStream);
  bool DeleteObjectInternal(const std::string& BucketName, const std::string& ObjectName,
                            const std::string& VersionId, TCloudResponseInfo* ResponseInfo);
  void AddAndValidateHeaders(TNameValueList& defaultHeaders, const TNameValueList& customHeaders);

 private:
  std::string CanonicalQuery(const std::string& query);

  std::vector<std::string> FRequiredHeaderNames;
};
