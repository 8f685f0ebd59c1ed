#pragma once
// COM for the calling thread while an object of this class lives, whatever model the
// caller chose before (the window's thread usually has it already).
#include <objbase.h>

namespace platform::win32 {

class ComForThread {
 public:
  ComForThread() : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComForThread() {
    if (SUCCEEDED(FResult)) CoUninitialize();
  }
  ComForThread(const ComForThread&) = delete;
  ComForThread& operator=(const ComForThread&) = delete;

 private:
  HRESULT FResult;
};

}  // namespace platform::win32
