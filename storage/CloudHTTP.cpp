#include "storage/CloudHTTP.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/Platform.h"
#include "storage/NameValueList.h"
#include "storage/PercentEncode.h"

namespace {

constexpr long kStallSeconds = 30;

struct TCurlGlobal {
  TCurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~TCurlGlobal() { curl_global_cleanup(); }
};

void EnsureCurlGlobal() { static TCurlGlobal global; }

using TUrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

void CheckUrl(CURLUcode code, const std::string& url) {
  if (code != CURLUE_OK) {
    throw std::runtime_error(std::string(curl_url_strerror(code)) + ": " + url);
  }
}

std::string GetPart(CURLU* handle, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(handle, part, &value, 0) != CURLUE_OK || value == nullptr) return std::string();
  std::string text(value);
  curl_free(value);
  return text;
}

// S3 compares escapes in their upper-case form; libcurl writes them in lower case.
std::string UpperCaseEscapes(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    for (std::size_t j = i + 1; j <= i + 2 && j < text.size(); ++j) {
      text[j] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[j])));
    }
  }
  return text;
}

std::string EncodeQueryBytes(const std::string& query) {
  std::string result;
  for (char c : query) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      AppendPercentEscape(result, byte);
    } else {
      result += c;
    }
  }
  return result;
}

std::streamoff RemainingSize(std::istream& stream) {
  stream.clear();
  std::streamoff position = stream.tellg();
  stream.seekg(0, std::ios::end);
  std::streamoff end = stream.tellg();
  stream.seekg(position, std::ios::beg);
  return position < 0 || end < position ? 0 : end - position;
}

size_t ReadBody(char* buffer, size_t size, size_t count, void* userData) {
  auto* stream = static_cast<std::istream*>(userData);
  stream->read(buffer, static_cast<std::streamsize>(size * count));
  return static_cast<size_t>(stream->gcount());
}

size_t WriteBody(char* data, size_t size, size_t count, void* userData) {
  auto* stream = static_cast<std::ostream*>(userData);
  stream->write(data, static_cast<std::streamsize>(size * count));
  return stream->good() ? size * count : 0;
}

// A status line starts a new response (after 100 Continue, the final one wins).
size_t ReadHeaderLine(char* data, size_t size, size_t count, void* userData) {
  auto* response = static_cast<std::optional<TCloudHTTPResponse>*>(userData);
  std::string line = Trim(std::string(data, size * count));
  if (line.rfind("HTTP/", 0) == 0) {
    response->emplace();
    std::istringstream parts(line);
    std::string version;
    parts >> version >> (*response)->StatusCode;
    std::string text;
    std::getline(parts, text);
    (*response)->StatusText = Trim(text);
  } else if (!line.empty() && response->has_value()) {
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      (*response)->Headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
  }
  return size * count;
}

void AppendUtf8(std::string& out, unsigned int codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::string Utf16ToUtf8(const std::string& bytes, bool bigEndian) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    unsigned int unit = (hi << 8) | lo;
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      auto hi2 = static_cast<unsigned char>(bytes[bigEndian ? i + 2 : i + 3]);
      auto lo2 = static_cast<unsigned char>(bytes[bigEndian ? i + 3 : i + 2]);
      unsigned int low = (hi2 << 8) | lo2;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, unit);
  }
  return out;
}

}  // namespace

std::string TCloudHTTPResponse::Charset() const {
  for (const auto& [name, value] : Headers) {
    if (!SameTextIgnoringCase(Trim(name), "Content-Type")) continue;
    std::string lower = LowerCase(value);
    std::size_t at = lower.find("charset=");
    if (at == std::string::npos) return std::string();
    std::string charset = Trim(lower.substr(at + 8));
    charset = charset.substr(0, charset.find(';'));
    if (charset.size() >= 2 && charset.front() == '"')
      charset = charset.substr(1, charset.size() - 2);
    return charset;
  }
  return std::string();
}

TRequestTarget TCloudHTTP::PrepareUrl(const std::string& url) {
  std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) CheckUrl(CURLUE_BAD_SCHEME, url);
  std::size_t authorityEnd = url.find_first_of("/?", schemeEnd + 3);
  std::string origin = url.substr(0, authorityEnd);
  std::string rest = authorityEnd == std::string::npos ? std::string() : url.substr(authorityEnd);
  std::size_t queryStart = rest.find('?');
  std::string path = rest.substr(0, queryStart);
  std::string query = queryStart == std::string::npos ? std::string() : rest.substr(queryStart + 1);
  if (path.empty()) path = "/";

  TUrlHandle handle(curl_url(), &curl_url_cleanup);
  CheckUrl(curl_url_set(handle.get(), CURLUPART_URL, (origin + "/").c_str(), 0), url);
  CheckUrl(curl_url_set(handle.get(), CURLUPART_PATH, path.c_str(), CURLU_URLENCODE), url);
  std::string encodedPath = UpperCaseEscapes(GetPart(handle.get(), CURLUPART_PATH));
  CheckUrl(curl_url_set(handle.get(), CURLUPART_PATH, encodedPath.c_str(), 0), url);
  if (!query.empty()) {
    CheckUrl(curl_url_set(handle.get(), CURLUPART_QUERY, EncodeQueryBytes(query).c_str(), 0), url);
  }
  // libcurl writes escapes in lower case when it puts a URL back together; S3 compares
  // them in upper case, so the URL is joined here from the parts as encoded above.
  TRequestTarget target;
  target.Path = encodedPath;
  target.Query = query.empty() ? std::string() : UpperCaseEscapes(EncodeQueryBytes(query));
  std::string port = GetPart(handle.get(), CURLUPART_PORT);
  target.Url = GetPart(handle.get(), CURLUPART_SCHEME) + "://" +
               GetPart(handle.get(), CURLUPART_HOST) + (port.empty() ? std::string() : ":" + port) +
               target.Path + (target.Query.empty() ? std::string() : "?" + target.Query);
  return target;
}

TCloudHTTP::TCloudHTTP() {
  EnsureCurlGlobal();
  FClient = curl_easy_init();
  if (FClient == nullptr) throw std::runtime_error("curl_easy_init failed");
}

TCloudHTTP::~TCloudHTTP() { curl_easy_cleanup(static_cast<CURL*>(FClient)); }

void TCloudHTTP::SetProxyParams(const TProxyParams& params) { FProxyParams = params; }

void TCloudHTTP::SetAuthentication(const std::string& AUser, const std::string& APassword) {
  FUser = AUser;
  FPassword = APassword;
}

void TCloudHTTP::SetCustomHeader(const std::string& name, const std::string& value) {
  for (auto& entry : FCustomHeaders) {
    if (SameTextIgnoringCase(entry.first, name)) {
      entry.second = value;
      return;
    }
  }
  FCustomHeaders.emplace_back(name, value);
}

std::string TCloudHTTP::CustomHeader(const std::string& name) const {
  for (const auto& entry : FCustomHeaders) {
    if (SameTextIgnoringCase(entry.first, name)) return entry.second;
  }
  return std::string();
}

void TCloudHTTP::Perform(const std::string& verb, const std::string& url, std::istream* body,
                         std::ostream& responseBody) {
  FResponse.reset();
  TRequestTarget target = PrepareUrl(url);
  CURL* curl = static_cast<CURL*>(FClient);
  curl_easy_reset(curl);
  char errorText[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_URL, target.Url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // HTTP/1.1 keeps the status line's text.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!FCAFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, FCAFile.c_str());
  if (FTimeoutMs > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, FTimeoutMs);
  // Without a total time-out, a store that stops answering would hold the window for ever:
  // 30 s without a byte ends the request, as a stalled download does.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kStallSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // A setting always wins; without one, the user's system proxy (none on POSIX).
  const std::string proxy = FProxyParams.ProxyServer.empty() ? platform::SystemProxyFor(target.Url)
                                                             : FProxyParams.ProxyServer;
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  if (!FProxyParams.ProxyServer.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(FProxyParams.ProxyPort));
    if (!FProxyParams.ProxyUsername.empty()) {
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, FProxyParams.ProxyUsername.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, FProxyParams.ProxyPassword.c_str());
    }
  }
  if (!FUser.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, FUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, FPassword.c_str());
  }

  curl_off_t bodySize = body ? static_cast<curl_off_t>(RemainingSize(*body)) : 0;
  if (verb == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (verb == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (verb == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, bodySize);
  } else if (verb == "PUT" || body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, bodySize);
  }
  if (verb != "GET" && verb != "HEAD" && verb != "POST" && verb != "PUT") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }
  std::istringstream emptyBody;
  if (verb == "PUT" || verb == "POST" || body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, body ? body : &emptyBody);
  }

  // Every header that is signed goes out with its signed value; libcurl adds nothing that
  // would break the signature.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                      &curl_slist_free_all);
  auto addHeader = [&headers](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) throw std::runtime_error("Out of memory");
    headers.release();
    headers.reset(grown);
  };
  bool hasExpect = false;
  bool hasContentType = false;
  for (const auto& [name, value] : FCustomHeaders) {
    hasExpect = hasExpect || SameTextIgnoringCase(name, "Expect");
    hasContentType = hasContentType || SameTextIgnoringCase(name, "Content-Type");
    addHeader(name + ": " + value);
  }
  if (!hasExpect) addHeader("Expect:");
  if (!hasContentType) addHeader("Content-Type:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ReadHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &FResponse);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &responseBody);

  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) {
    std::string message = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    throw std::runtime_error(message);
  }
}

std::string TCloudHTTP::DecodeText(const std::string& bytes, const std::string& charset) {
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
  if (bytes.rfind("\xFF\xFE", 0) == 0) return Utf16ToUtf8(bytes.substr(2), false);
  if (bytes.rfind("\xFE\xFF", 0) == 0) return Utf16ToUtf8(bytes.substr(2), true);
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252") {
    std::string out;
    for (char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
  }
  if (charset == "utf-16le" || charset == "utf-16") return Utf16ToUtf8(bytes, false);
  if (charset == "utf-16be") return Utf16ToUtf8(bytes, true);
  return bytes;
}

std::string TCloudHTTP::PerformToText(const std::string& verb, const std::string& url,
                                      std::istream* body) {
  std::ostringstream received;
  Perform(verb, url, body, received);
  return DecodeText(received.str(), FResponse ? FResponse->Charset() : std::string());
}

std::string TCloudHTTP::Get(const std::string& AURL) { return PerformToText("GET", AURL, nullptr); }

void TCloudHTTP::Get(const std::string& AURL, std::ostream& AResponseContent) {
  Perform("GET", AURL, nullptr, AResponseContent);
}

std::string TCloudHTTP::Put(const std::string& AURL, std::istream& Source) {
  return PerformToText("PUT", AURL, &Source);
}

std::string TCloudHTTP::Put(const std::string& AURL) { return PerformToText("PUT", AURL, nullptr); }

std::string TCloudHTTP::Post(const std::string& AURL, std::istream& Source) {
  std::ostringstream received;
  Perform("POST", AURL, &Source, received);
  return DecodeText(received.str(), "utf-8");
}

std::string TCloudHTTP::Delete(const std::string& AURL) {
  return PerformToText("DELETE", AURL, nullptr);
}

std::string TCloudHTTP::Delete(const std::string& AURL, std::ostream& AResponseStream) {
  std::ostringstream received;
  Perform("DELETE", AURL, nullptr, received);
  AResponseStream << received.str();
  return DecodeText(received.str(), FResponse ? FResponse->Charset() : std::string());
}

void TCloudHTTP::Head(const std::string& AURL) {
  std::ostringstream ignored;
  Perform("HEAD", AURL, nullptr, ignored);
}

void TCloudHTTP::Merge(const std::string& AURL, std::istream& RequestStream) {
  std::ostringstream ignored;
  Perform("MERGE", AURL, &RequestStream, ignored);
}

std::string TCloudHTTP::Options(const std::string& AURL) {
  return PerformToText("OPTIONS", AURL, nullptr);
}

void TCloudHTTP::Options(const std::string& AURL, std::ostream& AResponseContent) {
  Perform("OPTIONS", AURL, nullptr, AResponseContent);
}
