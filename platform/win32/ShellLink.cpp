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

  ThrowIfFailed(shellLink->SetDescription(win32::Widen(link.description).c_str()));
  ThrowIfFailed(shellLink->SetPath(win32::Widen(link.target).c_str()));
  ThrowIfFailed(shellLink->SetArguments(win32::Widen(link.arguments).c_str()));
  ThrowIfFailed(shellLink->SetWorkingDirectory(win32::Widen(link.workingDirectory).c_str()));
  // A desktop the user may not write (the Public one without the administrator's rights)
  // must not pass for a saved shortcut.
  ThrowIfFailed(file->Save(win32::Widen(lnkPath).c_str(), FALSE));
}

}  // namespace platform
