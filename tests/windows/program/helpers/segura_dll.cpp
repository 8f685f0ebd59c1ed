// Keeps a DLL loaded, as the running ERP keeps fbclient.dll: loads the DLL named by its
// argument, creates the file named by its second argument to say so, and holds the DLL
// until that file is deleted (at most two minutes).
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HMODULE dll = LoadLibraryW(argv[1]);
  if (!dll) return 3;
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 4;
  CloseHandle(ready);
  for (int waited = 0; waited < 1200 && GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES;
       ++waited) {
    Sleep(100);
  }
  FreeLibrary(dll);
  return 0;
}
