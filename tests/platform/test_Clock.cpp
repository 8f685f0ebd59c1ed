#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Clock.h"

using namespace platform;

namespace {

// TZ as the C library reads it; empty: no TZ.
void SetTz(const std::string& value) {
#ifdef _WIN32
  _putenv_s("TZ", value.c_str());
#else
  if (value.empty()) {
    unsetenv("TZ");
  } else {
    setenv("TZ", value.c_str(), 1);
  }
#endif
  tzset();
}

}  // namespace

TEST(Clock, FixedTimeGivesKnownDatedNames) {
  // 2024-10-17 14:30:05 UTC
  clock::SetForTests(clock::TimePoint(std::chrono::seconds(1729175405)));
  EXPECT_EQ(clock::FormatUtc("%Y%m%dT%H%M%SZ"), "20241017T143005Z");
  EXPECT_EQ(clock::FormatUtc("%Y%m%d"), "20241017");
  clock::SetForTests(std::nullopt);
  EXPECT_GT(clock::Now().time_since_epoch().count(), 0);
}

// The offset comes from the calendars, not from strftime's "%z" (a zone's name on Windows),
// across a change of day and of year.
TEST(Clock, UtcOffsetOfTheLocalZone) {
  const char* antes = std::getenv("TZ");
  const std::string tzAntes = antes ? antes : "";
  const struct {
    const char* tz;
    std::int64_t instante;
    const char* deslocamento;
  } casos[] = {
      {"UTC0", 1729175405, "+00:00"},
      {"BRT3", 1729175405, "-03:00"},
      {"IST-5:30", 1729175405, "+05:30"},
      {"BRT3", 1735689600, "-03:00"},    // 2025-01-01 00:00 UTC: still 2024 locally
      {"NZT-12", 1735682400, "+12:00"},  // 2024-12-31 22:00 UTC: already 2025 locally
  };
  for (const auto& caso : casos) {
    SetTz(caso.tz);
    clock::SetForTests(clock::TimePoint(std::chrono::seconds(caso.instante)));
    EXPECT_EQ(clock::UtcOffset(), caso.deslocamento) << caso.tz;
  }
  clock::SetForTests(std::nullopt);
  SetTz(tzAntes);
}
