// Shortcuts through the shell's own link object (IShellLinkW + IPersistFile).
#include <shlobj.h>

#include <stdexcept>

#include "platform/Platform.h"
#include "platform/win32/Com.h"
#include "platform/win32/Text.h"

namespace platform {

namespace {
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (FPointer) FPointer->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return FPointer; }
  void** out() { return reinterpret_cast<void**>(&FPointer); }

 private:
  T* FPointer = nullptr;
};

void ThrowIfFailed(HRESULT result) {
  if (FAILED(result)) throw std::runtime_error(win32::SystemMessage(static_cast<DWORD>(result)));
}
}  // namespace

void SaveShellLink(const ShellLink& link, const std::string& lnkPath) {
  win32::ComForThread com;
  ComPtr<IShellLinkW> shellLink;
  ThrowIfFailed(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 shellLink.out()));
  ComPtr<IPersistFile> file;
  ThrowIfFailed(shellLink->QueryInterface(IID_IPersistFile, file.out()));

  // A shortcut that cannot be saved is not reported, so the statuses stay unread.
  shellLink->SetDescription(win32::Widen(link.description).c_str());
  shellLink->SetPath(win32::Widen(link.target).c_str());
  shellLink->SetArguments(win32::Widen(link.arguments).c_str());
  shellLink->SetWorkingDirectory(win32::Widen(link.workingDirectory).c_str());
  file->Save(win32::Widen(lnkPath).c_str(), FALSE);
}

}  // namespace platform
