#include "platform/Clock.h"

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
  std::time_t seconds = std::chrono::system_clock::to_time_t(Now());
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &seconds);
#else
  localtime_r(&seconds, &parts);
#endif
  return Format(parts, format);
}

std::tm UtcParts() {
  std::time_t seconds = std::chrono::system_clock::to_time_t(Now());
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &seconds);
#else
  gmtime_r(&seconds, &parts);
#endif
  return parts;
}

std::string FormatUtc(const char* format) { return Format(UtcParts(), format); }

}  // namespace platform::clock
