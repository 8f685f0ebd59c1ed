/*
 * Appends events to a text file, one per line, with known secrets masked and old files rotated out
 * by size. Registrar is the way in: under the lock it has Gravar rotate, mask, stamp and append,
 * and gets back a reason when that fails. The first failure is passed to the warning callback and
 * later ones stay silent, though each event is still tried. AbrirLogSuporte picks a path that can
 * be written before the object is built.
 */
#include "update/LogSuporte.h"

#include <filesystem>

#include "base/Path.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "update/Versao.h"

namespace fs = std::filesystem;

namespace {

// A line is one event: line breaks inside it would read as events of their own.
std::string UmaLinha(std::string pTexto) {
  for (char& c : pTexto) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return pTexto;
}

}  // namespace

TLogSuporte::TLogSuporte(std::string pCaminho, std::vector<std::string> pSegredos,
                         std::uintmax_t pLimite, int pAntigos)
    : FCaminho(std::move(pCaminho)), FLimite(pLimite), FAntigos(pAntigos) {
  for (std::string& segredo : pSegredos) {
    // An empty text is found at every position, so SemSegredos would keep inserting "***" without
    // end.
    if (!segredo.empty()) FSegredos.push_back(std::move(segredo));
  }
}

std::string TLogSuporte::Linha(const std::string& pEvento) {
  return platform::clock::FormatLocal("%Y-%m-%dT%H:%M:%S") + platform::clock::UtcOffset() + " " +
         UmaLinha(pEvento) + "\n";
}

std::string TLogSuporte::SemSegredos(std::string pTexto) const {
  for (const std::string& segredo : FSegredos) {
    for (size_t pos = pTexto.find(segredo); pos != std::string::npos;
         pos = pTexto.find(segredo, pos)) {
      pTexto.replace(pos, segredo.size(), "***");
    }
  }
  return pTexto;
}

void TLogSuporte::Rodar() {
  std::error_code erro;
  const std::uintmax_t tamanho = fs::file_size(base::PathFromUtf8(FCaminho), erro);
  // A file that does not exist yet gives an error here, and there is nothing to rotate.
  if (erro || tamanho < FLimite) return;
  // Goes from the oldest down so that each name is free before it is taken: with 3 old files, ".2"
  // becomes ".3", ".1" becomes ".2" and the log becomes ".1". Errors are ignored, so a gap in the
  // numbers does not stop the rest.
  for (int i = FAntigos; i >= 1; --i) {
    const fs::path de =
        base::PathFromUtf8(i == 1 ? FCaminho : FCaminho + "." + std::to_string(i - 1));
    const fs::path para = base::PathFromUtf8(FCaminho + "." + std::to_string(i));
    fs::remove(para, erro);
    fs::rename(de, para, erro);
  }
}

std::string TLogSuporte::Gravar(const std::string& pEvento) {
  try {
    Rodar();
    // Secrets are masked before Linha turns line breaks into spaces; afterwards a secret holding a
    // line break would no longer match.
    const std::string linha = Linha(SemSegredos(pEvento));
    const platform::FileResult gravou = platform::AppendToFile(FCaminho, linha);
    return gravou ? std::string() : gravou.Reason();
  } catch (const std::exception& erro) {
    return erro.what();
  }
}

void TLogSuporte::Registrar(const std::string& pEvento) {
  std::function<void(const std::string&)> aviso;
  std::string motivo;
  {
    // One lock covers rotation and append, so another thread cannot write between them.
    std::lock_guard<std::mutex> trava(FTrava);
    if (FCaminho.empty()) return;
    motivo = Gravar(pEvento);
    if (motivo.empty() || FFalhou) return;
    FFalhou = true;
    // Copied for use after the lock is released: std::mutex is not recursive, and a callback that
    // logs here would block itself. That nested call finds FFalhou set and does not warn again.
    aviso = FAviso;
  }
  // Outside the lock: the warning usually goes to the operation log, which writes here too.
  if (aviso) aviso(motivo);
}

void TLogSuporte::RegistrarInicio(const std::string& pPastaPrograma,
                                  const std::string& pInstalacao) {
  Registrar(std::string("INICIO: Atualizador ") + kVersaoAtualizador +
            "; usuario: " + platform::UserName() + "; computador: " + platform::ComputerName() +
            "; sistema: " + platform::SystemDescription() + "; programa: " + pPastaPrograma +
            "; instalacao: " + pInstalacao);
}

std::unique_ptr<TLogSuporte> AbrirLogSuporte(const TConfiguracoes& pConfiguracoes,
                                             const std::string& pPastaPrograma) {
  std::string caminho = pConfiguracoes.logSuporte.empty()
                            ? pPastaPrograma + TLogSuporte::kNomeArquivo
                            : pConfiguracoes.logSuporte;
  std::string aviso;
  // A standard user cannot write under Program Files: the log goes to the user's folder.
  if (const platform::FileResult gravavel = platform::AppendToFile(caminho, ""); !gravavel) {
    const std::string pastaUsuario = platform::UserStateFolder();
    const std::string alternativo = pastaUsuario + platform::kSeparator + TLogSuporte::kNomeArquivo;
    // The path changes only when the other file can be written too. Otherwise the log keeps the
    // first path and the failure comes out at the first Registrar.
    if (!pastaUsuario.empty() && alternativo != caminho && platform::CreateFolders(pastaUsuario) &&
        platform::AppendToFile(alternativo, "")) {
      aviso = "LOG DE SUPORTE EM " + alternativo + " (não foi possível gravar em " + caminho +
              ": " + gravavel.Reason() + ")";
      caminho = alternativo;
    }
  }
  auto log = std::make_unique<TLogSuporte>(
      caminho, std::vector<std::string>{pConfiguracoes.armazenamento.secretAccessKey,
                                        pConfiguracoes.senhaSysdba});
  log->DefinirAvisoDeLocal(aviso);
  return log;
}
