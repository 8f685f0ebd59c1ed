/*
 * Translates between region enum values, region names and endpoint hosts, keeping no state of its
 * own. The forward path goes from enum value to name to a host built by the TAmazonEndpoints
 * passed in. The reverse path looks for those same host forms inside a given host and, when none
 * fits, cuts the region out of the text. Both directions fall back to us-east-1.
 */
#include "storage/AmazonRegion.h"

namespace amazon_region {

// The mapping is not one to one: amzrEU gives "eu-west-1", which GetRegionFromString turns back
// into amzrEUWest1, and amzrUSClassic comes back as amzrUSEast1.
std::string GetRegionString(TAmazonRegion region) {
  switch (region) {
    case TAmazonRegion::amzrEUWest1:
    case TAmazonRegion::amzrEU:
      return "eu-west-1";
    case TAmazonRegion::amzrEUCentral1:
      return "eu-central-1";
    case TAmazonRegion::amzrUSWest1:
      return "us-west-1";
    case TAmazonRegion::amzrUSWest2:
      return "us-west-2";
    case TAmazonRegion::amzrAPSoutheast1:
      return "ap-southeast-1";
    case TAmazonRegion::amzrAPSoutheast2:
      return "ap-southeast-2";
    case TAmazonRegion::amzrAPNortheast1:
      return "ap-northeast-1";
    case TAmazonRegion::amzrSAEast1:
      return "sa-east-1";
    case TAmazonRegion::amzrNotSpecified:
    case TAmazonRegion::amzrUSEast1:
    case TAmazonRegion::amzrUSClassic:
      break;
  }
  return "us-east-1";
}

TAmazonRegion GetRegionFromString(const std::string& regionName) {
  if (regionName == "EU" || regionName == "eu-west-1") return TAmazonRegion::amzrEUWest1;
  if (regionName == "eu-central-1") return TAmazonRegion::amzrEUCentral1;
  if (regionName == "us-west-1") return TAmazonRegion::amzrUSWest1;
  if (regionName == "us-west-2") return TAmazonRegion::amzrUSWest2;
  if (regionName == "ap-southeast-1") return TAmazonRegion::amzrAPSoutheast1;
  if (regionName == "ap-southeast-2") return TAmazonRegion::amzrAPSoutheast2;
  if (regionName == "ap-northeast-1") return TAmazonRegion::amzrAPNortheast1;
  if (regionName == "sa-east-1") return TAmazonRegion::amzrSAEast1;
  return TAmazonRegion::amzrUSEast1;
}

namespace {
// Must name the same values that fall through to "us-east-1" in GetRegionString, so that the host
// and the region name agree.
bool IsGlobal(TAmazonRegion region) {
  return region == TAmazonRegion::amzrNotSpecified || region == TAmazonRegion::amzrUSEast1 ||
         region == TAmazonRegion::amzrUSClassic;
}
}  // namespace

std::string GetEndpointFromRegion(const TAmazonEndpoints& endpoints, TAmazonRegion region) {
  if (IsGlobal(region)) return endpoints.Global();
  return endpoints.DashRegional(GetRegionString(region));
}

std::string GetVirtualHostFromRegion(const TAmazonEndpoints& endpoints,
                                     const std::string& bucketName, TAmazonRegion region) {
  return bucketName + "." + GetEndpointFromRegion(endpoints, region);
}

// Known hosts are found by substring, so a bucket label in front does not matter.
std::string GetRegionFromEndpoint(const TAmazonEndpoints& endpoints, const std::string& endpoint) {
  auto contains = [&endpoint](const std::string& part) {
    return endpoint.find(part) != std::string::npos;
  };
  if (contains(endpoints.Global()) || contains(endpoints.ExternalUSEast1())) return "us-east-1";
  for (const char* region : {"us-west-2", "us-west-1", "eu-west-1"}) {
    if (contains(endpoints.DashRegional(region))) return region;
  }
  if (contains(endpoints.DashRegional("eu-central-1")) ||
      contains(endpoints.DotRegional("eu-central-1"))) {
    return "eu-central-1";
  }
  for (const char* region : {"ap-southeast-1", "ap-southeast-2", "ap-northeast-1", "sa-east-1"}) {
    if (contains(endpoints.DashRegional(region))) return region;
  }
  const std::string& domain = endpoints.ServiceDomain;
  if (endpoint.size() >= domain.size() &&
      endpoint.compare(endpoint.size() - domain.size(), domain.size(), domain) == 0) {
    // For a ServiceDomain of ".example.com", the host "b.s3.ca-central-1.example.com" yields
    // "ca-central-1", the text between "s3." and the domain.
    std::size_t domainStart = endpoint.size() - domain.size();
    std::size_t regionStart;
    if (endpoint.rfind("s3.", 0) == 0 || endpoint.rfind("s3-", 0) == 0) {
      regionStart = 3;
    } else {
      std::size_t label = endpoint.find("s3.");
      if (label == std::string::npos) label = endpoint.find("s3-");
      regionStart = label == std::string::npos ? domainStart : label + 3;
    }
    // The strict comparison keeps the unsigned subtraction from wrapping: "s3.example.com" has
    // regionStart 3 and domainStart 2, so it falls to the default.
    if (regionStart < domainStart) return endpoint.substr(regionStart, domainStart - regionStart);
  }
  return "us-east-1";
}

}  // namespace amazon_region
