// POSIX systems have no per-user proxy setting that the updater honours: the settings file
// names the proxy, and the environment's proxy variables are deliberately ignored.
#include "platform/Platform.h"

namespace platform {

std::string SystemProxyFor(const std::string&) { return std::string(); }

}  // namespace platform
