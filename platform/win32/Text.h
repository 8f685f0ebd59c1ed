#pragma once
// Conversions between the UTF-8 strings of the program and the UTF-16 of the Win32 API.
#include <windows.h>

#include <string>

#undef DeleteFile   // windows.h's name for DeleteFileW would rename platform::DeleteFile
#undef ReplaceFile  // and ReplaceFileA would rename platform::ReplaceFile

namespace platform::win32 {

std::wstring Widen(const std::string& text);
// A file path for the wide Win32 calls. Past what MAX_PATH allows, the absolute form takes
// the extended-length prefix: most systems leave long paths switched off, whatever the
// program's manifest says.
std::wstring WidenPath(const std::string& path);
// `full` (an absolute, normalised path) with the extended-length prefix: "C:\a" becomes
// "\\?\C:\a", "\\server\share" becomes "\\?\UNC\server\share". Anything else is returned as it is.
std::wstring ExtendedLengthPath(const std::wstring& full);
std::string Narrow(const wchar_t* text, size_t size);
std::string Narrow(const std::wstring& text);
// The system's description of an error code (a Win32 error or an HRESULT).
std::string SystemMessage(DWORD code);

}  // namespace platform::win32
