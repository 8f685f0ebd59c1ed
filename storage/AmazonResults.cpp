/*
 * Turns a canned access list into the text UploadObject sends as x-amz-acl; an unspecified list
 * leaves the switch and becomes "private", so a caller who makes no choice does not publish the
 * object.
 */
#include "storage/AmazonResults.h"

std::string GetACLTypeString(TAmazonACLType ACL) {
  switch (ACL) {
    case TAmazonACLType::amzbaPublicRead:
      return "public-read";
    case TAmazonACLType::amzbaPublicReadWrite:
      return "public-read-write";
    case TAmazonACLType::amzbaAuthenticatedRead:
      return "authenticated-read";
    case TAmazonACLType::amzbaBucketOwnerRead:
      return "bucket-owner-read";
    case TAmazonACLType::amzbaBucketOwnerFullControl:
      return "bucket-owner-full-control";
    case TAmazonACLType::amzbaAWSExecRead:
      return "aws-exec-read";
    case TAmazonACLType::amzbaLogDeliveryWrite:
      return "log-delivery-write";
    case TAmazonACLType::amzbaNotSpecified:
    case TAmazonACLType::amzbaPrivate:
      break;
  }
  return "private";
}
