#include "http/Http.h"

#include <algorithm>
#include <cctype>

#include "base/Text.h"

namespace http {

std::string TResponse::Header(const std::string& name) const {
  std::string value;
  for (const auto& [headerName, headerValue] : headers)
    if (base::SameText(headerName, name)) value = headerValue;
  return value;
}

std::string TResponse::StatusLine() const {
  return statusText.empty() ? std::to_string(status) : std::to_string(status) + " " + statusText;
}

namespace {

// Query values that authorize a request: presigned URLs carry them.
bool IsSecretParameter(const std::string& name) {
  static const char* const kSecrets[] = {
      "x-amz-signature", "x-amz-credential", "x-amz-security-token",
      "signature",       "awsaccesskeyid",   "password",
      "token",           "access_token",     "sig",
      "secret"};
  for (const char* secret : kSecrets)
    if (base::SameText(name, secret)) return true;
  return false;
}

std::string RedactQuery(const std::string& query) {
  std::string result;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    std::size_t equals = pair.find('=');
    if (equals != std::string::npos && IsSecretParameter(pair.substr(0, equals)))
      pair = pair.substr(0, equals + 1) + "***";
    if (!result.empty() || start > 0) result += '&';
    result += pair;
    start = end + 1;
  }
  return result;
}

// A password typed unescaped may hold "?" or "#": only a "/" ends the user information here,
// so no part of it is ever shown.
std::string WithoutUserInfo(const std::string& url) {
  std::size_t schemeEnd = url.find("://");
  std::size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  std::size_t authorityEnd = url.find('/', authorityStart);
  std::size_t at = url.rfind('@', authorityEnd);
  if (at == std::string::npos || at < authorityStart) return url;
  return url.substr(0, authorityStart) + url.substr(at + 1);
}

}  // namespace

std::string RedactUrl(const std::string& url) {
  std::string result = WithoutUserInfo(url);
  std::size_t fragment = result.find('#');
  if (fragment != std::string::npos) result.erase(fragment);
  std::size_t question = result.find('?');
  if (question != std::string::npos)
    result = result.substr(0, question + 1) + RedactQuery(result.substr(question + 1));
  return result;
}

}  // namespace http
