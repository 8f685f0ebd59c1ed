// What cmd.exe reads from a batch file.
#include "platform/Platform.h"

namespace platform {

std::string EncodeForCommandInterpreter(const std::string& text) { return text; }

}  // namespace platform
