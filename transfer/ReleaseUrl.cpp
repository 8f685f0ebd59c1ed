#include "transfer/ReleaseUrl.h"

#include "platform/Platform.h"

std::string FileNameOf(const std::string& aPath) {
  const char separators[] = {platform::kSeparator, '/', '\0'};
  size_t last = aPath.find_last_of(separators);
  return last == std::string::npos ? aPath : aPath.substr(last + 1);
}

std::string EncodeFileName(const std::string& aName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char byte : aName) {
    bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                 (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_';
    if (plain) {
      encoded += static_cast<char>(byte);
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return encoded;
}

std::string ReleaseFileUrl(const std::string& aWebAddress, const std::string& aFolder,
                           const std::string& aFileName) {
  std::string url = aWebAddress;
  if (!aFolder.empty()) url += "/" + aFolder;
  return url + "/" + EncodeFileName(aFileName);
}
