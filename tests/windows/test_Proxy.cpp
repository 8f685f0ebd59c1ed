// The system proxy as the current user's Internet settings give it. The settings are
// written where Windows keeps them (the connection blob under Internet Settings), so WinHTTP
// reads them exactly as it reads what the Internet options dialog saves.
#include <winsock2.h>
// windows.h after winsock2.h, which it would otherwise pull in an older version of.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/Platform.h"

namespace {

// Stores a proxy setup for the current user, asks platform::SystemProxyFor about an address and
// compares the answer, where an empty string means a direct connection. SavedSettings packs an
// InternetSettings into one binary registry value and deletes that value when the test's scope
// ends, so the setup does not reach the next test. For the script case a ScriptServer answers from
// its own thread, and it has to exist first because its port is part of the address the settings
// store. The flags are bits and can be combined.
constexpr DWORD kDirect = 1, kFixedProxy = 2, kScript = 4;

// The tests fill this by position, so the order of the fields must stay flags, proxy, bypass,
// script.
struct InternetSettings {
  DWORD flags = kDirect;
  std::string proxy;
  std::string bypass;
  std::string script;
};

// Writes the byte count as a DWORD and then the text with no terminator: "proxy.empresa:3128"
// becomes the count 18 and 18 bytes. An empty text still writes its count of 0, which keeps the
// fields after it in place.
void AppendCounted(std::string& blob, const std::string& text) {
  const DWORD size = static_cast<DWORD>(text.size());
  blob.append(reinterpret_cast<const char*>(&size), sizeof size);
  blob += text;
}

const wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Saves the settings as the Internet options dialog does, and removes them afterwards.
class SavedSettings {
 public:
  explicit SavedSettings(const InternetSettings& settings) {
    std::string blob;
    // The flags are the third DWORD, and the three counted texts must follow in the order proxy,
    // bypass, script.
    const DWORD header[] = {0x46, 1, settings.flags};
    blob.append(reinterpret_cast<const char*>(header), sizeof header);
    AppendCounted(blob, settings.proxy);
    AppendCounted(blob, settings.bypass);
    AppendCounted(blob, settings.script);
    blob.append(32, '\0');
    HKEY key = nullptr;
    // Opens the key if it is already there. The checks are EXPECT because the ASSERT macros return
    // from the function, which a constructor does not allow.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(
        RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                       reinterpret_cast<const BYTE*>(blob.data()), static_cast<DWORD>(blob.size())),
        ERROR_SUCCESS);
    RegCloseKey(key);
  }
  ~SavedSettings() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kConnections, L"DefaultConnectionSettings");
  }
  SavedSettings(const SavedSettings&) = delete;
  SavedSettings& operator=(const SavedSettings&) = delete;
};

// Serves one automatic configuration script over HTTP on a loopback port, to every request.
class ScriptServer {
 public:
  explicit ScriptServer(const std::string& script) : FScript(script) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    FListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    // The address was bound with port 0, so Windows picked a free port, and this call is how the
    // server learns which one. Url() depends on it.
    getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &size);
    FPort = ntohs(address.sin_port);
    listen(FListener, 4);
    // Started last, since the thread uses the listening socket and the script at once.
    FThread = std::thread([this] { Serve(); });
  }
  // The order matters: joining before the socket is closed would wait on a thread still blocked in
  // accept, and Winsock must stay up until that thread has finished.
  ~ScriptServer() {
    closesocket(FListener);  // ends accept()
    FThread.join();
    WSACleanup();
  }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/proxy.pac"; }
  int Requests() const { return FRequests; }

 private:
  // Takes one client at a time and does not look at what it asked for, so any path gets the
  // script. A failed accept, as when the destructor closes the listener, ends the loop.
  void Serve() {
    for (;;) {
      SOCKET client = accept(FListener, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      char request[4096];
      recv(client, request, sizeof request, 0);
      ++FRequests;
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
          "Connection: close\r\nContent-Length: " +
          std::to_string(FScript.size()) + "\r\n\r\n" + FScript;
      send(client, answer.data(), static_cast<int>(answer.size()), 0);
      closesocket(client);
    }
  }

  std::string FScript;
  SOCKET FListener;
  int FPort = 0;
  // Atomic because the server thread counts while the test's thread reads.
  std::atomic<int> FRequests{0};
  std::thread FThread;
};

// An https address whose host ends in .amazonaws.com: it takes the https entry of a list by
// protocol and matches the pattern in the script test.
const std::string kBucketFile = "https://nortavia-release.s3.sa-east-1.amazonaws.com/20.1/a.exe";

}  // namespace

TEST(SystemProxy, NoProxyConfiguredMeansADirectConnection) {
  // A proxy is stored but its flag is off, so the flag has to decide and the leftover text must be
  // ignored.
  SavedSettings settings({kDirect, "esquecido:3128", "", ""});
  EXPECT_EQ(platform::SystemProxyFor(kBucketFile), "");
}

TEST(SystemProxy, AFixedProxyServesEveryAddressOutsideTheBypassList) {
  // Each bypass entry has its case below: <local> covers "servidor", a host without dots,
  // *.interno.local matches although the address has capitals, and 10.* covers 10.0.0.5.
  SavedSettings settings(
      {kDirect | kFixedProxy, "proxy.empresa:3128", "<local>;*.interno.local;10.*", ""});
  struct Case {
    std::string url;
    std::string proxy;
  } cases[] = {{kBucketFile, "proxy.empresa:3128"},
               {"http://downloads.example.com/release/7za.exe", "proxy.empresa:3128"},
               {"https://servidor/arquivo", ""},
               {"https://arquivos.INTERNO.local/x.zip", ""},
               {"https://10.0.0.5/x.zip", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(platform::SystemProxyFor(c.url), c.proxy);
  }
}

TEST(SystemProxy, AListByProtocolGivesEachSchemeItsOwnProxy) {
  SavedSettings settings({kFixedProxy, "http=web.empresa:8080;https=seguro.empresa:8443", "", ""});
  EXPECT_EQ(platform::SystemProxyFor(kBucketFile), "seguro.empresa:8443");
  EXPECT_EQ(platform::SystemProxyFor("http://downloads.example.com/a.zip"), "web.empresa:8080");
}

TEST(SystemProxy, TheAutomaticConfigurationScriptChoosesTheProxy) {
  ScriptServer server(
      "function FindProxyForURL(url, host) {\n"
      "  if (shExpMatch(host, \"*.amazonaws.com\")) return \"PROXY pac.empresa:8081\";\n"
      "  return \"DIRECT\";\n"
      "}\n");
  // A fixed proxy is set as well, to show that the script outranks it: the second address must
  // come back empty, from DIRECT, and not as fixo.empresa:3128.
  SavedSettings settings({kDirect | kScript | kFixedProxy, "fixo.empresa:3128", "", server.Url()});
  EXPECT_EQ(platform::SystemProxyFor(kBucketFile), "pac.empresa:8081");
  EXPECT_EQ(platform::SystemProxyFor("https://downloads.example.com/a.zip"), "");
  // Shows that the script was really fetched from this server.
  EXPECT_GT(server.Requests(), 0);
}

TEST(SystemProxy, AScriptThatCannotBeReadLeavesTheFixedProxy) {
  // The test relies on nothing answering at loopback port 9, so the script cannot be fetched and
  // the fixed proxy is what remains.
  SavedSettings settings(
      {kDirect | kScript | kFixedProxy, "fixo.empresa:3128", "", "http://127.0.0.1:9/nada.pac"});
  EXPECT_EQ(platform::SystemProxyFor(kBucketFile), "fixo.empresa:3128");
}
