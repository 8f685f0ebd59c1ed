// Counts the visible top-level windows whose title is the first argument and prints the
// number; with "fechar" as second argument, also asks each of them to close.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Busca {
  std::wstring titulo;
  bool fechar = false;
  int encontradas = 0;
};

BOOL CALLBACK Examinar(HWND janela, LPARAM parametro) {
  Busca& busca = *reinterpret_cast<Busca*>(parametro);
  wchar_t titulo[256] = {};
  GetWindowTextW(janela, titulo, 256);
  if (!IsWindowVisible(janela) || busca.titulo != titulo) return TRUE;
  ++busca.encontradas;
  if (busca.fechar) PostMessageW(janela, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  Busca busca{argv[1], argc > 2 && std::wstring(argv[2]) == L"fechar"};
  EnumWindows(Examinar, reinterpret_cast<LPARAM>(&busca));
  std::printf("%d\n", busca.encontradas);
  return 0;
}
