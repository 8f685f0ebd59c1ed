#pragma once
// Records of the storage service: listed entries, listing pages, fetch options, access lists.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/AnswerLimits.h"

// One listed object or object version.
struct TAmazonObjectResult {
  std::string Name;
  std::string LastModified;  // as sent
  std::string ETag;          // as sent, quotes included
  std::int64_t Size = 0;
  std::string OwnerID;
  std::string OwnerDisplayName;
  std::string VersionId;
  bool IsLatest = false;
  bool IsDeleted = false;  // a delete marker (TdmAmazon::VersoesDaChave)
  std::string StorageClass;
};

// One page of a listing.
class TAmazonBucketResult {
 public:
  explicit TAmazonBucketResult(const std::string& AName) : FName(AName) {}

  const std::string& Name() const { return FName; }
  bool IsTruncated = false;
  std::vector<TAmazonObjectResult> Objects;
  std::vector<std::string> Prefixes;
  std::string Marker;
  std::string VersionIdMarker;
  std::string RequestPrefix;
  std::string RequestDelimiter;
  int RequestMaxKeys = 0;

 private:
  std::string FName;
};

struct TAmazonActionConditional {
  std::string IfModifiedSince;
  std::string IfUnmodifiedSince;
  std::string IfMatch;
  std::string IfNoneMatch;
};

struct TAmazonGetObjectOptionals {
  std::string ResponseContentType;
  std::string ResponseContentLanguage;
  std::string ResponseExpires;
  std::string ResponseCacheControl;
  std::string ResponseContentDisposition;
  std::string ResponseContentEncoding;
  TAmazonActionConditional Condition;
  std::int64_t RangeStartByte = 0;
  std::int64_t RangeEndByte = 0;
  // Most bytes of the body: a fetch into memory stays bounded; 0 for a fetch into a file.
  std::int64_t MaxBytes = kMaxAnswerInMemory;
};

enum class TAmazonACLType {
  amzbaNotSpecified,
  amzbaPrivate,
  amzbaPublicRead,
  amzbaPublicReadWrite,
  amzbaAuthenticatedRead,
  amzbaBucketOwnerRead,
  amzbaBucketOwnerFullControl,
  amzbaAWSExecRead,
  amzbaLogDeliveryWrite,
};

// The "x-amz-acl" value of a canned access list.
std::string GetACLTypeString(TAmazonACLType ACL);
