// Dated backup names come from the local time that Windows itself reports.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

#include "platform/Clock.h"

namespace {
// The Windows local time of a moment, as "yyyymmddhhmm".
std::string WindowsLocalMinute(long long unixSeconds) {
  ULARGE_INTEGER ticks;
  ticks.QuadPart = (unixSeconds + 11644473600LL) * 10000000ULL;  // from 1601, in 100 ns
  FILETIME utc{ticks.LowPart, ticks.HighPart};
  FILETIME local;
  SYSTEMTIME parts;
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &parts);
  char text[16];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u", parts.wYear, parts.wMonth, parts.wDay,
                parts.wHour, parts.wMinute);
  return text;
}
}  // namespace

TEST(LocalClock, FormatsTheLocalTimeOfWindows) {
  const long long moment = 1729089000;  // 2024-10-16 14:30:00 UTC
  platform::clock::SetForTests(platform::clock::TimePoint(std::chrono::seconds(moment)));
  EXPECT_EQ(platform::clock::FormatLocal("%Y%m%d%H%M"), WindowsLocalMinute(moment));
  platform::clock::SetForTests(std::nullopt);
}
