// Downloads keep no system-wide cache here, so there is nothing to drop.
#include "platform/Platform.h"

namespace platform {

void DropUrlFromCache(const std::string&) {}

}  // namespace platform
