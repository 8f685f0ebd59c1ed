#include "transfer/ReleaseUrl.h"

#include "base/PercentEncode.h"

std::string EncodeFileName(const std::string& aName) {
  // Every printable byte the encoder would keep, but letters, digits, "-", "." and "_".
  return base::PercentEncode(aName, "!$&'()+,/:;=?@~\x7f");
}

std::string ReleaseFileUrl(const std::string& aWebAddress, const std::string& aFolder,
                           const std::string& aFileName) {
  std::string url = aWebAddress;
  if (!aFolder.empty()) url += "/" + aFolder;
  return url + "/" + EncodeFileName(aFileName);
}
