// Console output. A console decodes bytes in its output code page (the OEM one, 850 in
// Brazil), so UTF-8 goes to it as UTF-16 characters; a file or a pipe gets the bytes.
#include "platform/Console.h"

#include <io.h>

#include <algorithm>
#include <cstdio>

#include "platform/win32/Text.h"

namespace platform {

namespace {

// The stream's handle when it is a console, else nothing.
HANDLE ConsoleOf(FILE* file) {
  const intptr_t os = _get_osfhandle(_fileno(file));
  if (os == -1 || os == -2) return nullptr;
  const HANDLE handle = reinterpret_cast<HANDLE>(os);
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) ? handle : nullptr;
}

bool WriteConsoleText(HANDLE console, const std::wstring& text) {
  const wchar_t* next = text.data();
  size_t left = text.size();
  while (left > 0) {
    // Old consoles refuse very large single writes.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 8192));
    DWORD written = 0;
    if (!WriteConsoleW(console, next, chunk, &written, nullptr) || written == 0) return false;
    next += written;
    left -= written;
  }
  return true;
}

}  // namespace

void WriteStandard(StandardStream stream, const std::string& text) {
  FILE* file = stream == StandardStream::Output ? stdout : stderr;
  std::fflush(file);
  if (const HANDLE console = ConsoleOf(file)) {
    if (WriteConsoleText(console, win32::Widen(text))) return;
  }
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
}

bool IsTerminal(StandardStream stream) {
  return ConsoleOf(stream == StandardStream::Output ? stdout : stderr) != nullptr;
}

void ReleaseOwnConsole() {
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
}

}  // namespace platform
