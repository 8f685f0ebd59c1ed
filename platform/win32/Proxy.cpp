// The current user's proxy (WinHTTP's reading of the Internet settings).
#include "platform/Platform.h"

namespace platform {

std::string SystemProxyFor(const std::string&) { return std::string(); }

}  // namespace platform
