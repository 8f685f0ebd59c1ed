#include "platform/Clock.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace platform::clock {
namespace {
std::mutex fixedMutex;
std::optional<TimePoint> fixedTime;

std::string Format(const std::tm& parts, const char* format) {
  char buffer[128];
  size_t size = std::strftime(buffer, sizeof buffer, format, &parts);
  return std::string(buffer, size);
}

std::tm LocalParts(std::time_t seconds) {
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &seconds);
#else
  localtime_r(&seconds, &parts);
#endif
  return parts;
}

std::tm UtcPartsOf(std::time_t seconds) {
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &seconds);
#else
  gmtime_r(&seconds, &parts);
#endif
  return parts;
}

}  // namespace

TimePoint Now() {
  std::lock_guard lock(fixedMutex);
  return fixedTime ? *fixedTime : std::chrono::system_clock::now();
}

void SetForTests(std::optional<TimePoint> fixed) {
  std::lock_guard lock(fixedMutex);
  fixedTime = fixed;
}

std::string FormatLocal(const char* format) {
  return Format(LocalParts(std::chrono::system_clock::to_time_t(Now())), format);
}

std::tm UtcParts() { return UtcPartsOf(std::chrono::system_clock::to_time_t(Now())); }

// Windows' strftime writes the zone's name for "%z": the offset comes from the two
// calendars of the same instant instead.
std::string UtcOffset() {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(Now());
  const std::tm local = LocalParts(seconds);
  const std::tm utc = UtcPartsOf(seconds);
  int days = local.tm_yday - utc.tm_yday;
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  const int minutes =
      days * 24 * 60 + (local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
  const int absolute = minutes < 0 ? -minutes : minutes;
  char text[8];
  std::snprintf(text, sizeof text, "%c%02d:%02d", minutes < 0 ? '-' : '+', absolute / 60,
                absolute % 60);
  return text;
}

std::string FormatUtc(const char* format) { return Format(UtcParts(), format); }

}  // namespace platform::clock
