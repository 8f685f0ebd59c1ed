#pragma once
// Small text helpers of the HTTP layer.
#include <string>

namespace http {

// Blanks, tabs and line ends off both ends.
std::string Trim(const std::string& text);
// ASCII letter case ignored.
bool SameText(const std::string& a, const std::string& b);

}  // namespace http
