#pragma once
// The one clock of the program. Tests fix it so dated names and request times are known.
#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace platform::clock {

using TimePoint = std::chrono::system_clock::time_point;

TimePoint Now();
// Fixes the time that Now() answers; nothing lets it run again.
void SetForTests(std::optional<TimePoint> fixed);
// Now() broken down in UTC.
std::tm UtcParts();
// strftime formatting of Now() in local time, and in UTC.
std::string FormatLocal(const char* format);
std::string FormatUtc(const char* format);
// The local time's offset from UTC at Now(), as "+hh:mm" or "-hh:mm".
std::string UtcOffset();

}  // namespace platform::clock
