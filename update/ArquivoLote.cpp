/*
 * Builds the command lines of an install batch as strings and writes the finished file; nothing is
 * run here. The line builders escape each path for the target interpreter and then quote it, other
 * functions put those lines in running order, and ConteudoLote joins them into the text that
 * GravarArquivoLote encodes and saves. No state is kept, so the same TEstilo must be given to the
 * line builders and to ConteudoLote.
 */
#include "update/ArquivoLote.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/PartialFile.h"
#include "platform/Platform.h"

namespace lote {

namespace {

constexpr const char* kFimDeLinha = "\r\n";
// %errorlevel% is expanded when cmd reads the line, that is after the command before it.
constexpr const char* kVerificacaoCmd = "if %errorlevel% neq 0 exit /b %errorlevel%";

// Adds the quotes only: a path must go through CaminhoNoLote first, or a character in it could end
// the quoting.
std::string EntreAspas(const std::string& pTexto) { return "\"" + pTexto + "\""; }

}  // namespace

TEstilo EstiloDaPlataforma() {
#ifdef _WIN32
  return {platform::kSeparator, TInterpretador::Cmd};
#else
  return {platform::kSeparator, TInterpretador::Sh};
#endif
}

TEstilo EstiloWindows() { return {'\\', TInterpretador::Cmd}; }

std::string CaminhoNoLote(const std::string& pCaminho, TEstilo pEstilo) {
  // A quote would close the quoted path early and a line break would split the command, so both
  // are refused rather than escaped.
  if (pCaminho.find_first_of("\"\r\n") != std::string::npos) {
    throw std::runtime_error(
        "Caminho inválido para o arquivo de lote (aspas ou quebra de linha): " + pCaminho);
  }
  std::string resultado;
  for (char c : pCaminho) {
    // Quotes do not stop cmd from expanding % or sh from expanding $ and `. For cmd "C:\100%"
    // becomes "C:\100%%", its backslash untouched; for sh "a$b" becomes "a\$b".
    if (pEstilo.interpretador == TInterpretador::Cmd) {
      if (c == '%') resultado += '%';
    } else if (c == '$' || c == '`' || c == '\\') {
      resultado += '\\';
    }
    resultado += c;
  }
  return resultado;
}

std::string NomeInstaladorFirebird(bool p64Bits) {
  return p64Bits ? "firebird-3.0.64.exe" : "firebird-3.0.32.exe";
}

std::string NomePacoteMigracao(bool p64Bits) {
  return p64Bits ? "migra_fb_64.zip" : "migra_fb_32.zip";
}

std::string LinhaDesinstalador(const std::string& pDesinstalador, TEstilo pEstilo) {
  return EntreAspas(CaminhoNoLote(pDesinstalador, pEstilo)) +
         " /VERYSILENT /SUPPRESSMSGBOXES /NORESTART";
}

std::string LinhaInstaladorFirebird(const std::string& pPasta, const std::string& pInstalador,
                                    TEstilo pEstilo) {
  return EntreAspas(CaminhoNoLote(pPasta + pInstalador, pEstilo)) +
         "  /SP- /VERYSILENT /COPYFBCLIENT /NORESTART";
}

std::string LinhaArquivador(const std::string& pPasta, const std::string& pArquivo,
                            const std::string& pPastaSaida, TEstilo pEstilo) {
  // -y: no one is there to answer the archiver's questions (a file of a former run).
  return EntreAspas(CaminhoNoLote(pPasta + "7za.exe", pEstilo)) + " x " +
         EntreAspas(CaminhoNoLote(pPasta + pArquivo, pEstilo)) + " -o" +
         EntreAspas(CaminhoNoLote(pPastaSaida, pEstilo)) + " -y";
}

std::string LinhaBackupGbak(const std::string& pPastaPacote, const std::string& pPastaBanco,
                            const std::string& pCaminhoBanco, TEstilo pEstilo) {
  // "migra_fb" must match the output folder that ComandosMigracao gives the archiver. The line has
  // no backup switch because backup is gbak's default action.
  std::string gbak = pPastaPacote + "migra_fb" + pEstilo.separador + "gbak.exe";
  return EntreAspas(CaminhoNoLote(gbak, pEstilo)) + " -USER SYSDBA " +
         EntreAspas(CaminhoNoLote(pCaminhoBanco, pEstilo)) + " " +
         EntreAspas(CaminhoNoLote(pPastaBanco + "BANCO_FB2_5.FBK", pEstilo));
}

std::string LinhaRestauracaoGbak(const std::string& pGbak30, const std::string& pPastaBanco,
                                 const std::string& pCaminhoBanco, TEstilo pEstilo) {
  // Reads the FBK file that LinhaBackupGbak writes, so the name must change in both places. The
  // "o" after -r lets gbak overwrite a database that already exists.
  return EntreAspas(CaminhoNoLote(pGbak30, pEstilo)) + " -r o -USER SYSDBA " +
         EntreAspas(CaminhoNoLote(pPastaBanco + "BANCO_FB2_5.FBK", pEstilo)) + " " +
         EntreAspas(CaminhoNoLote(pCaminhoBanco, pEstilo));
}

std::vector<std::string> DesinstaladoresFirebird25(const std::string& pProgramFiles,
                                                   const std::string& pProgramFilesX86,
                                                   TEstilo pEstilo) {
  // Both folders are expected without a trailing separator, since one is added here;
  // `pPastaPacote` and `pPastaBanco` in the gbak lines must bring their own.
  const char s = pEstilo.separador;
  std::string resto = std::string("Firebird") + s + "Firebird_2_5" + s + "unins000.exe";
  return {pProgramFiles + s + resto, pProgramFilesX86 + s + resto};
}

std::string Gbak30(const std::string& pProgramFiles, const std::string& pProgramFilesX86,
                   bool p64Bits, TEstilo pEstilo) {
  const char s = pEstilo.separador;
  return (p64Bits ? pProgramFiles : pProgramFilesX86) + s + "Firebird" + s + "Firebird_3_0" + s +
         "gbak.exe";
}

std::vector<std::string> ComandosInstalacaoFirebird(
    const std::string& pPastaInstalacao, bool p64Bits,
    const std::vector<std::string>& pDesinstaladores,
    const std::function<bool(const std::string&)>& pExiste, TEstilo pEstilo) {
  std::vector<std::string> comandos;
  for (const std::string& desinstalador : pDesinstaladores) {
    // The test gets the raw path, as a doubled % would name another file; escaping waits until the
    // line is built. When none is found, the result is the installer alone.
    if (pExiste(desinstalador)) {
      comandos.push_back(LinhaDesinstalador(desinstalador, pEstilo));
      break;
    }
  }
  comandos.push_back(
      LinhaInstaladorFirebird(pPastaInstalacao, NomeInstaladorFirebird(p64Bits), pEstilo));
  return comandos;
}

TComandosMigracao ComandosMigracao(const std::string& pPastaTrabalho,
                                   const std::string& pPastaBanco, const std::string& pCaminhoBanco,
                                   const std::string& pGbak30, TEstilo pEstilo) {
  // The restore overwrites the database that the backup has just read, so it must come second and
  // must not run after a failed backup. For cmd, the status check that ConteudoLote puts between
  // the two ends the batch first.
  return {{LinhaArquivador(pPastaTrabalho, "migra_fb.zip", pPastaTrabalho + "migra_fb", pEstilo)},
          {LinhaBackupGbak(pPastaTrabalho, pPastaBanco, pCaminhoBanco, pEstilo),
           LinhaRestauracaoGbak(pGbak30, pPastaBanco, pCaminhoBanco, pEstilo)}};
}

std::vector<std::string> ComandosIBExpert(const std::string& pPastaInstalacao, TEstilo pEstilo) {
  return {LinhaArquivador(pPastaInstalacao, "ibexpert.zip",
                          pPastaInstalacao + pEstilo.separador + "ibexpert", pEstilo)};
}

std::string ConteudoLote(const std::vector<std::string>& pComandos, TEstilo pEstilo) {
  std::string conteudo;
  for (const std::string& comando : pComandos) {
    conteudo += comando + kFimDeLinha;
    if (pEstilo.interpretador == TInterpretador::Cmd) {
      conteudo += std::string(kVerificacaoCmd) + kFimDeLinha;
    }
  }
  return conteudo;
}

void GravarArquivoLote(const std::string& pCaminho, const std::string& pConteudo) {
  try {
    // The encoding runs inside the try too, so an exception from it also reaches the caller with
    // the batch file's path.
    base::WriteWholeFile(pCaminho, platform::EncodeForCommandInterpreter(pConteudo));
  } catch (const std::exception& erro) {
    throw std::runtime_error("Não foi possível gravar o arquivo de lote " + pCaminho + ": " +
                             erro.what());
  }
}

}  // namespace lote
