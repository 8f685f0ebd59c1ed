#pragma once
// Failures raised by the storage client. Transport failures are plain std::runtime_error
// carrying libcurl's description.
#include <stdexcept>

// A text that does not convert to the value it should hold.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
