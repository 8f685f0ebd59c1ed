#include "http/Http.h"

#include <algorithm>
#include <cctype>

#include "http/Text.h"

namespace http {

void AppendUtf8(std::string& pSaida, char32_t pCodigo) {
  if (pCodigo < 0x80) {
    pSaida += static_cast<char>(pCodigo);
  } else if (pCodigo < 0x800) {
    pSaida += static_cast<char>(0xC0 | (pCodigo >> 6));
    pSaida += static_cast<char>(0x80 | (pCodigo & 0x3F));
  } else if (pCodigo < 0x10000) {
    pSaida += static_cast<char>(0xE0 | (pCodigo >> 12));
    pSaida += static_cast<char>(0x80 | ((pCodigo >> 6) & 0x3F));
    pSaida += static_cast<char>(0x80 | (pCodigo & 0x3F));
  } else {
    pSaida += static_cast<char>(0xF0 | (pCodigo >> 18));
    pSaida += static_cast<char>(0x80 | ((pCodigo >> 12) & 0x3F));
    pSaida += static_cast<char>(0x80 | ((pCodigo >> 6) & 0x3F));
    pSaida += static_cast<char>(0x80 | (pCodigo & 0x3F));
  }
}

std::string Utf16ToUtf8(const std::string& pBytes, bool pBigEndian) {
  auto unidade = [&](size_t i) {
    const auto a = static_cast<unsigned char>(pBytes[i]);
    const auto b = static_cast<unsigned char>(pBytes[i + 1]);
    return static_cast<char32_t>(pBigEndian ? (a << 8) | b : (b << 8) | a);
  };
  std::string saida;
  for (size_t i = 0; i + 1 < pBytes.size(); i += 2) {
    char32_t codigo = unidade(i);
    if (codigo >= 0xD800 && codigo <= 0xDBFF && i + 3 < pBytes.size()) {
      const char32_t baixa = unidade(i + 2);
      if (baixa >= 0xDC00 && baixa <= 0xDFFF) {
        codigo = 0x10000 + ((codigo - 0xD800) << 10) + (baixa - 0xDC00);
        i += 2;
      }
    }
    if (codigo >= 0xD800 && codigo <= 0xDFFF) codigo = 0xFFFD;  // a lone surrogate
    AppendUtf8(saida, codigo);
  }
  return saida;
}

std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string TResponse::Header(const std::string& name) const {
  std::string value;
  for (const auto& [headerName, headerValue] : headers)
    if (SameText(headerName, name)) value = headerValue;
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
    if (SameText(name, secret)) return true;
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
