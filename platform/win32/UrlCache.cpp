// The WinINet download cache, which the URL download service reads before the server.
#include <windows.h>
#include <wininet.h>

#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace platform {

// A URL with no cache entry is the usual case, so the answer is not read.
void DropUrlFromCache(const std::string& url) { DeleteUrlCacheEntryW(win32::Widen(url).c_str()); }

}  // namespace platform
