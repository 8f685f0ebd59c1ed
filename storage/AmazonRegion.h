#pragma once
// The regions of the storage service and the mapping between regions, region names and
// endpoint hosts.
#include <string>

#include "storage/CloudConnectionInfo.h"

enum class TAmazonRegion {
  amzrNotSpecified,
  amzrEUWest1,
  amzrEUCentral1,
  amzrUSEast1,
  amzrUSWest1,
  amzrUSWest2,
  amzrAPSoutheast1,
  amzrAPSoutheast2,
  amzrAPNortheast1,
  amzrSAEast1,
  amzrUSClassic,
  amzrEU,
};

namespace amazon_region {

std::string GetRegionString(TAmazonRegion region);
// Exact comparison; unknown names (the empty one included) give amzrUSEast1.
TAmazonRegion GetRegionFromString(const std::string& regionName);
// Not defined for amzrNotSpecified: answers the global endpoint.
std::string GetEndpointFromRegion(const TAmazonEndpoints& endpoints, TAmazonRegion region);
std::string GetVirtualHostFromRegion(const TAmazonEndpoints& endpoints,
                                     const std::string& bucketName, TAmazonRegion region);
// Region name of a host (often a "Host" header value, bucket label included).
std::string GetRegionFromEndpoint(const TAmazonEndpoints& endpoints, const std::string& endpoint);

}  // namespace amazon_region
