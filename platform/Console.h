#pragma once
// Text for the person at the console: the program's standard output and standard error.
#include <string>

namespace platform {

enum class StandardStream { Output, Error };

// Writes UTF-8 `text` to the stream. On a Windows console the characters go as UTF-16, so
// they read right whatever the console's code page; redirected to a file or a pipe, and on
// POSIX, the bytes go as they are.
void WriteStandard(StandardStream stream, const std::string& text);

// True when the stream is a terminal or a console a person reads, false when it goes to a file
// or a pipe: a line rewritten in place with "\r" only makes sense on the former.
bool IsTerminal(StandardStream stream);

// The console twin started from Explorer gets a console window of its own: the window mode
// lets it go, so that no empty console stays beside the window (closing it would end the
// program). A console shared with cmd stays. Nothing on POSIX.
void ReleaseOwnConsole();

}  // namespace platform
