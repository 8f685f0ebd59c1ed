// Console output: a terminal takes the UTF-8 bytes as they are.
#include "platform/Console.h"

#include <cstdio>

namespace platform {

void WriteStandard(StandardStream stream, const std::string& text) {
  FILE* file = stream == StandardStream::Output ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
}

void ReleaseOwnConsole() {}

}  // namespace platform
