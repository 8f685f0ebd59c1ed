/*
 * Derives the program's folders from paths given as text, mostly by cutting and joining strings.
 * Folder results end in a separator, which callers rely on when they append a file name directly.
 * PastaInstalacao is the one that looks at the disk, to confirm that a requested folder exists.
 */
#include "update/Pastas.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/Path.h"
#include "platform/PathParts.h"
#include "platform/Platform.h"

namespace {

constexpr char kSep = platform::kSeparator;

// Where a path's folder part may end: the separator, and on Windows the drive colon.
bool EhDelimitador(char pCaractere) {
#ifdef _WIN32
  return pCaractere == kSep || pCaractere == ':';
#else
  return pCaractere == kSep;
#endif
}

}  // namespace

std::string ObterPastaPai(const std::string& pCaminho) {
  const size_t ultimo = pCaminho.find_last_of(kSep);
  std::string pasta;
  if (ultimo == std::string::npos) {
    pasta = std::string();
  } else if (ultimo > 0 && !EhDelimitador(pCaminho[ultimo - 1])) {
    // Drops the closing separator, so that the second search finds the one before the last folder.
    // Without a closing separator the result is one level higher: "C:\VEK\exe" gives "C:\".
    pasta = pCaminho.substr(0, ultimo);
  } else {
    // A root keeps its separator and so is its own parent: "C:\" gives "C:\".
    pasta = pCaminho.substr(0, ultimo + 1);
  }
  const size_t barra = pasta.find_last_of(kSep);
  if (barra == std::string::npos) return std::string();
  return pasta.substr(0, barra + 1);
}

std::string PastaDoExecutavel(const std::string& pCaminhoExecutavel) {
  return platform::FolderOf(pCaminhoExecutavel);
}

std::string ArquivoAoLadoDoExecutavel(const std::string& pNome) {
  return PastaDoExecutavel(platform::ExecutablePath()) + pNome;
}

TPastasSistema PastasDoSistema(const std::string& pPastaSistema) {
  return {pPastaSistema + "exe" + kSep + "script" + kSep, pPastaSistema + "exe" + kSep,
          pPastaSistema};
}

std::string PastaInstalacao(const std::string& pPedida, const std::string& pPastaPrograma,
                            const std::string& pPastaTrabalho) {
  if (pPedida.empty()) return pPastaPrograma;
  // With an absolute pPedida, operator/ discards the working folder. The normalisation resolves
  // ".." in the text alone, before the disk is asked.
  const std::filesystem::path pasta =
      (base::PathFromUtf8(pPastaTrabalho) / base::PathFromUtf8(pPedida)).lexically_normal();
  std::error_code erro;
  if (!std::filesystem::is_directory(pasta, erro)) {
    // Only a reason other than the folder's absence is worth telling.
    const bool outroMotivo = erro && erro != std::errc::no_such_file_or_directory;
    throw std::runtime_error("Pasta de instalação não encontrada: " + pPedida +
                             (outroMotivo ? " (" + erro.message() + ")" : std::string()));
  }
  std::string texto = base::Utf8FromPath(pasta);
  // The normal form keeps a closing separator that was given, so one is added only where it is
  // missing.
  if (texto.empty() || texto.back() != kSep) texto += kSep;
  return texto;
}
