#include <gtest/gtest.h>

#include "platform/Clock.h"

using namespace platform;

TEST(Clock, FixedTimeGivesKnownDatedNames) {
  // 2024-10-17 14:30:05 UTC
  clock::SetForTests(clock::TimePoint(std::chrono::seconds(1729175405)));
  EXPECT_EQ(clock::FormatUtc("%Y%m%dT%H%M%SZ"), "20241017T143005Z");
  EXPECT_EQ(clock::FormatUtc("%Y%m%d"), "20241017");
  clock::SetForTests(std::nullopt);
  EXPECT_GT(clock::Now().time_since_epoch().count(), 0);
}
