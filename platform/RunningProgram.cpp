// What a started program is, apart from how each system starts and waits for it.
#include <utility>

#include "platform/Platform.h"

namespace platform {

RunningProgram::RunningProgram(RunningProgram&& other) noexcept
    : FHandle(std::exchange(other.FHandle, 0)),
      FUnknown(other.FUnknown),
      FFailure(other.FFailure) {}

RunningProgram& RunningProgram::operator=(RunningProgram&& other) noexcept {
  std::swap(FHandle, other.FHandle);
  std::swap(FUnknown, other.FUnknown);
  std::swap(FFailure, other.FFailure);
  return *this;
}

}  // namespace platform
