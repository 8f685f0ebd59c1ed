#pragma once
// The support log: a file beside the executable (or, where that folder cannot be written, in
// the user's own folder: platform::UserStateFolder) that keeps, after the window has closed,
// the numbered entries of every operation and the details the window does not show (each
// request, each file replaced and its backup, each outside program and its status, each
// retry, each check of what was downloaded). It rotates at a size limit and keeps a few old
// files. It never stops an operation: a file that cannot be written is reported once. It
// never writes through a symbolic link.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "update/Configuracoes.h"

class TLogSuporte {
 public:
  static constexpr const char* kNomeArquivo = "atualizador.log";
  static constexpr std::uintmax_t kLimitePadrao = 1024 * 1024;
  static constexpr int kAntigosPadrao = 3;

  // `pSegredos` are texts that must never reach the file (keys, passwords); any occurrence
  // is replaced before a line is written.
  explicit TLogSuporte(std::string pCaminho, std::vector<std::string> pSegredos = {},
                       std::uintmax_t pLimite = kLimitePadrao, int pAntigos = kAntigosPadrao);

  // Appends one event, stamped with the local time and its UTC offset. Never throws.
  void Registrar(const std::string& pEvento);

  // Called once, with the reason, the first time the file cannot be written.
  void AoFalhar(std::function<void(const std::string&)> pAviso) { FAviso = std::move(pAviso); }
  const std::string& Caminho() const { return FCaminho; }

  // The first line of a run: the program's version, the user, the computer, the system and
  // the folders.
  void RegistrarInicio(const std::string& pPastaPrograma, const std::string& pInstalacao);
  // Where the log went instead of the folder beside the executable, and why, as the operation
  // log says it once; empty when it is where it belongs.
  const std::string& AvisoDeLocal() const { return FAvisoDeLocal; }
  void DefinirAvisoDeLocal(std::string pAviso) { FAvisoDeLocal = std::move(pAviso); }

  // One line of the file for `pEvento` at the clock's present time.
  static std::string Linha(const std::string& pEvento);

 private:
  void Rodar();
  std::string SemSegredos(std::string pTexto) const;
  // Appends the line; the system's reason when it could not, else empty.
  std::string Gravar(const std::string& pEvento);

  std::string FCaminho;
  std::vector<std::string> FSegredos;
  std::uintmax_t FLimite;
  int FAntigos;
  bool FFalhou = false;
  std::string FAvisoDeLocal;
  std::function<void(const std::string&)> FAviso;
  std::mutex FTrava;  // downloads may report from a worker thread
};

// The support log that the settings name, or "atualizador.log" in `pPastaPrograma` (with its
// trailing separator); when that file cannot be written, "atualizador.log" in the user's own
// folder. The configured secret key and password never reach it.
std::unique_ptr<TLogSuporte> AbrirLogSuporte(const TConfiguracoes& pConfiguracoes,
                                             const std::string& pPastaPrograma);
