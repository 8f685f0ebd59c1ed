#pragma once
// Addresses of release files under the release web address.
#include <string>

// Every byte but ASCII letters, digits, "-", "." and "_" becomes %XX (upper-case hex).
std::string EncodeFileName(const std::string& aName);

// The web address, "/" and the folder when there is one (unencoded), "/" and the encoded
// file name.
std::string ReleaseFileUrl(const std::string& aWebAddress, const std::string& aFolder,
                           const std::string& aFileName);
