/*
 * Answers either the endpoints built from the service domain or the stored ones, and joins them
 * with bucket and protocol into hosts and URLs. One flag, UseDefaultEndpoints, decides for
 * storage, table and queue together.
 */
#include "storage/CloudConnectionInfo.h"

#include "base/Text.h"
#include "storage/NameValueList.h"

bool TCloudConnectionInfo::IsProtocolStored() const { return !base::SameText(Protocol, "http"); }

TAmazonConnectionInfo::TAmazonConnectionInfo(const std::string& serviceDomain)
    : FEndpoints{serviceDomain},
      FStorageEndpoint(FEndpoints.Global()),
      FTableEndpoint(FEndpoints.DefaultTable()),
      FQueueEndpoint(FEndpoints.DefaultQueue()) {}

std::string TAmazonConnectionInfo::StorageEndpoint() const {
  return UseDefaultEndpoints() ? FEndpoints.Global() : FStorageEndpoint;
}

void TAmazonConnectionInfo::SetStorageEndpoint(const std::string& value) {
  FStorageEndpoint = value;
  // The flag is shared: a custom storage endpoint also makes TableEndpoint and QueueEndpoint
  // answer their stored values.
  SetUseDefaultEndpoints(value == FEndpoints.Global());
}

std::string TAmazonConnectionInfo::TableEndpoint() const {
  return UseDefaultEndpoints() ? FEndpoints.DefaultTable() : FTableEndpoint;
}

std::string TAmazonConnectionInfo::QueueEndpoint() const {
  return UseDefaultEndpoints() ? FEndpoints.DefaultQueue() : FQueueEndpoint;
}

std::string TAmazonConnectionInfo::StorageURL(const std::string& bucketName) const {
  return Protocol + "://" + VirtualHost(bucketName);
}

std::string TAmazonConnectionInfo::VirtualHost(const std::string& bucketName) const {
  // With the default domain, bucket "b" gives "b.s3.amazonaws.com", and an empty name gives
  // "s3.amazonaws.com" without a leading dot.
  return bucketName.empty() ? StorageEndpoint() : bucketName + "." + StorageEndpoint();
}
