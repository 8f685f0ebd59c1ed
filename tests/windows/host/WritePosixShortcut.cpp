// Writes, with the POSIX layer, the shortcut that test_ShellLink.cpp saves through COM.
#include <cstdio>
#include <exception>

#include "platform/Platform.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.lnk\n", argv[0]);
    return 2;
  }
  try {
    platform::SaveShellLink({"ORVANTA ERP", "C:\\VEK\\EXE\\OrvantaERP.exe",
                             "--config \"C:\\VEK\\Exe\\Configuração.ini\"", "C:\\VEK\\EXE\\"},
                            argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
