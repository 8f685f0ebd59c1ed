// The fixed Windows program folders, placed under one root so tests can move them.
#include <string>

#include "platform/Platform.h"

namespace platform {

namespace {

std::string& Root() {
  static std::string root = "/opt/windows";
  return root;
}

}  // namespace

std::string ProgramFiles() { return Root() + "/Program Files"; }

std::string ProgramFilesX86() { return Root() + "/Program Files (x86)"; }

void SetProgramFilesRootForTests(const std::string& root) { Root() = root; }

}  // namespace platform
