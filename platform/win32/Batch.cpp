// What cmd.exe reads from a batch file: it decodes the lines in the console's code page,
// which is the OEM code page (850 on Brazilian machines), not the ANSI one. "chcp 65001"
// is no way out: older cmd versions and Wine's stop reading UTF-8 batch files correctly.
#include <stdexcept>

#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace platform {

std::string EncodeForCommandInterpreter(const std::string& text) {
  const UINT codePage = GetOEMCP();
  if (codePage == CP_UTF8 || text.empty()) return text;  // the system-wide UTF-8 option
  const std::wstring wide = win32::Widen(text);
  const int length = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  int size = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0,
                                 nullptr, &lossy);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), length, bytes.data(), size,
                      nullptr, &lossy);
  // A character the code page lacks would make cmd name another file.
  if (size == 0 || lossy) {
    throw std::runtime_error(
        "O arquivo de lote teria caracteres que o interpretador de comandos "
        "não lê (página de código " +
        std::to_string(codePage) + "): " + text);
  }
  return bytes;
}

}  // namespace platform
