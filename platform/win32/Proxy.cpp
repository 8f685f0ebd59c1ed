// The current user's proxy, as WinHTTP reads the Internet settings: a fixed proxy with its
// bypass list, or an automatic configuration (a script address, or automatic detection).
#include <windows.h>
// winhttp.h needs the declarations of windows.h first.
#include <winhttp.h>

#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/Platform.h"
#include "platform/win32/Text.h"

namespace platform {

using win32::Narrow;
using win32::Widen;

namespace {

// The strings WinHTTP hands over belong to the caller, who frees them with GlobalFree.
struct GlobalText {
  wchar_t* text = nullptr;
  GlobalText() = default;
  GlobalText(const GlobalText&) = delete;
  GlobalText& operator=(const GlobalText&) = delete;
  ~GlobalText() {
    if (text) GlobalFree(text);
  }
  std::wstring Value() const { return text ? std::wstring(text) : std::wstring(); }
};

struct InternetHandle {
  HINTERNET handle;
  explicit InternetHandle(HINTERNET h) : handle(h) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (handle) WinHttpCloseHandle(handle);
  }
};

struct Target {
  std::wstring scheme;
  std::wstring host;
};

Target Crack(const std::wstring& url) {
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return {};
  return {std::wstring(parts.lpszScheme, parts.dwSchemeLength),
          std::wstring(parts.lpszHostName, parts.dwHostNameLength)};
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Entries of a list separated by ";" or white space.
template <typename Visit>
void ForEachEntry(const std::wstring& list, Visit visit) {
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find_first_of(L"; \t\r\n", at);
    if (end == std::wstring::npos) end = list.size();
    if (end > at) visit(list.substr(at, end - at));
    at = end + 1;
  }
}

// "*" stands for any run of characters; letter case is ignored.
bool Matches(const std::wstring& pattern, const std::wstring& text) {
  size_t p = 0, t = 0, star = std::wstring::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

bool Bypassed(const std::wstring& bypassList, const std::wstring& host) {
  bool bypassed = false;
  const std::wstring lowerHost = Lower(host);
  ForEachEntry(bypassList, [&](const std::wstring& entry) {
    const std::wstring pattern = Lower(entry);
    if (pattern == L"<local>") {
      bypassed = bypassed || lowerHost.find(L'.') == std::wstring::npos;
    } else {
      bypassed = bypassed || Matches(pattern, lowerHost);
    }
  });
  return bypassed;
}

// The proxy a list gives for a scheme: "scheme=host:port" entries for that scheme first,
// else the first entry without a scheme. Written as "host:port" (port 80 when none).
std::wstring ProxyForScheme(const std::wstring& list, const std::wstring& scheme) {
  std::wstring forScheme, forAll;
  ForEachEntry(list, [&](const std::wstring& entry) {
    const size_t equals = entry.find(L'=');
    std::wstring address = equals == std::wstring::npos ? entry : entry.substr(equals + 1);
    const size_t marker = address.find(L"://");
    if (marker != std::wstring::npos) address = address.substr(marker + 3);
    while (!address.empty() && address.back() == L'/') address.pop_back();
    if (address.empty()) return;
    if (address.find(L':') == std::wstring::npos) address += L":80";
    if (equals == std::wstring::npos) {
      if (forAll.empty()) forAll = address;
    } else if (Lower(entry.substr(0, equals)) == Lower(scheme) && forScheme.empty()) {
      forScheme = address;
    }
  });
  return forScheme.empty() ? forAll : forScheme;
}

// What an automatic configuration chooses; nothing when it does not answer.
std::optional<std::wstring> AutomaticProxy(const std::wstring& url, const Target& target,
                                           const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& settings) {
  InternetHandle session(WinHttpOpen(L"Atualizador", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.handle) return std::nullopt;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (settings.lpszAutoConfigUrl) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
  }
  if (settings.fAutoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session.handle, url.c_str(), &options, &info)) return std::nullopt;
  GlobalText proxy, bypass;
  proxy.text = info.lpszProxy;
  bypass.text = info.lpszProxyBypass;
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return std::wstring();
  if (Bypassed(bypass.Value(), target.host)) return std::wstring();
  return ProxyForScheme(proxy.Value(), target.scheme);
}

// Automatic detection can wait seconds for a network that has no answer, so each
// configuration is asked once per address's scheme and host for the run.
std::optional<std::wstring> RememberedAutomaticProxy(
    const std::wstring& url, const Target& target,
    const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& settings) {
  using Key = std::tuple<bool, std::wstring, std::wstring, std::wstring>;
  static std::mutex guard;
  static std::map<Key, std::optional<std::wstring>> answers;
  const Key key{settings.fAutoDetect != FALSE,
                settings.lpszAutoConfigUrl ? settings.lpszAutoConfigUrl : L"", Lower(target.scheme),
                Lower(target.host)};
  std::lock_guard<std::mutex> lock(guard);
  auto known = answers.find(key);
  if (known == answers.end()) {
    known = answers.emplace(key, AutomaticProxy(url, target, settings)).first;
  }
  return known->second;
}

}  // namespace

std::string SystemProxyFor(const std::string& url) {
  const std::wstring wideUrl = Widen(url);
  const Target target = Crack(wideUrl);
  if (target.host.empty()) return std::string();
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return std::string();
  GlobalText script, proxy, bypass;
  script.text = settings.lpszAutoConfigUrl;
  proxy.text = settings.lpszProxy;
  bypass.text = settings.lpszProxyBypass;
  // As the browser does: an automatic configuration that answers wins over the fixed proxy.
  if (settings.fAutoDetect || settings.lpszAutoConfigUrl) {
    if (std::optional<std::wstring> chosen = RememberedAutomaticProxy(wideUrl, target, settings)) {
      return Narrow(*chosen);
    }
  }
  if (Bypassed(bypass.Value(), target.host)) return std::string();
  return Narrow(ProxyForScheme(proxy.Value(), target.scheme));
}

}  // namespace platform
