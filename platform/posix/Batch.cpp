// The POSIX runner hands batch lines to /bin/sh, which reads UTF-8.
#include "platform/Platform.h"

namespace platform {

std::string EncodeForCommandInterpreter(const std::string& text) { return text; }

}  // namespace platform
