// Stands in for another run of the updater on an installation: opens the lock file named by
// its first argument as a run does (others may only read it, deleted on close), writes who
// holds it ("processo 4242 de segura_trava"), creates the file named by
// its second argument to say so, and holds the lock until that file is deleted (at most two
// minutes).
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HANDLE lock = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (lock == INVALID_HANDLE_VALUE) return 3;
  const char owner[] = "processo 4242 de segura_trava";
  DWORD written = 0;
  WriteFile(lock, owner, sizeof owner - 1, &written, nullptr);
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 4;
  CloseHandle(ready);
  for (int waited = 0; waited < 1200 && GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES;
       ++waited) {
    Sleep(100);
  }
  CloseHandle(lock);
  return 0;
}
