// Console output: a terminal takes the UTF-8 bytes as they are.
#include "platform/Console.h"

#include <unistd.h>

#include <cstdio>

namespace platform {

void WriteStandard(StandardStream stream, const std::string& text) {
  FILE* file = stream == StandardStream::Output ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
}

bool IsTerminal(StandardStream stream) {
  return isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

void ReleaseOwnConsole() {}

}  // namespace platform
