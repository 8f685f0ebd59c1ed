/*
 * Gives the S3 services their shared defaults: query flags, value encoding, UTC timestamps from
 * platform::clock and a plain header sort.
 */
#include "storage/AmazonService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/PercentEncode.h"
#include "platform/Clock.h"

// FAmazonConnectionInfo is a reference, so the caller's ConnectionInfo must outlive this service.
TAmazonService::TAmazonService(const TAmazonConnectionInfo& ConnectionInfo,
                               std::unique_ptr<TCloudAuthentication> Authenticator)
    : TCloudService(ConnectionInfo, std::move(Authenticator)),
      FAmazonConnectionInfo(ConnectionInfo) {
  FQueryStartChar = '\0';
  FUseCanonicalizedHeaders = false;
  FUseResourcePath = true;
}

std::string TAmazonService::URLEncodeValue(const std::string& Value) const {
  return base::PercentEncode(Value, "=:/+()!\"$@&,'?;");
}

std::string TAmazonService::CurrentTime() const {
  auto now = platform::clock::Now();
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  // Milliseconds run from 0 to 999, so the text takes five bytes with its terminator: 7 becomes
  // ".007".
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis.count()));
  return platform::clock::FormatUtc("%Y-%m-%dT%H:%M:%S") + fraction + "Z";
}

std::string TAmazonService::ISODateTime_noSeparators() {
  return platform::clock::FormatUtc("%Y%m%dT%H%M%SZ");
}

void TAmazonService::SortHeaders(std::vector<std::string>& Headers) const {
  std::stable_sort(Headers.begin(), Headers.end());
}
