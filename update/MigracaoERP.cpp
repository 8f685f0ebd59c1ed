#include "update/MigracaoERP.h"

#include <stdexcept>
#include <vector>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "update/ArquivoConfiguracao.h"
#include "update/Arquivos.h"
#include "update/Texto.h"

namespace {

constexpr char kSep = platform::kSeparator;

void Detalhe(const TRelatores* pRelatores, const std::string& pEvento) {
  if (pRelatores) pRelatores->Detalhe(pEvento);
}

// Where a folder name ends: the separator, and on Windows "/" as well.
bool EhSeparador(char pCaractere) {
#ifdef _WIN32
  return pCaractere == '\\' || pCaractere == '/';
#else
  return pCaractere == '/';
#endif
}

void SubstituirAtalho(const std::string& pAreaDeTrabalho, const std::string& pBase,
                      const TRelatores* pRelatores) {
  const std::string antigo = pAreaDeTrabalho + kSep + "VEK.lnk";
  if (!platform::FileExists(antigo)) return;
  const std::string novo = pAreaDeTrabalho + kSep + "ORVANTA ERP.lnk";
  platform::ShellLink atalho;
  atalho.description = "ORVANTA ERP";
  atalho.target = platform::ResolveCase(pBase + "EXE" + kSep + "OrvantaERP.exe");
  atalho.arguments = "";
  atalho.workingDirectory = platform::ResolveCase(pBase + "EXE" + kSep);
  try {
    platform::SaveShellLink(atalho, novo);
  } catch (const std::exception& erro) {
    throw std::runtime_error("Nao foi possivel criar o atalho " + novo + ": " + erro.what());
  }
  if (platform::FileResult removido = platform::DeleteFile(antigo); !removido) {
    throw std::runtime_error("Nao foi possivel remover o atalho " + antigo + ": " +
                             removido.Reason());
  }
  Detalhe(pRelatores, "ATALHO SUBSTITUIDO: " + antigo + " POR " + novo);
}

}  // namespace

std::string BaseInstalacao(const std::string& pPastaInstalacao) {
  // Only a whole folder named EXE goes: "C:\Orvanta exe\" keeps its name.
  const std::string maiusculas = texto::MaiusculasAscii(pPastaInstalacao);
  std::string base;
  size_t inicio = 0;
  while (inicio < maiusculas.size()) {
    size_t fim = inicio;
    while (fim < maiusculas.size() && !EhSeparador(maiusculas[fim])) ++fim;
    const bool comSeparador = fim < maiusculas.size();
    if (!(comSeparador && maiusculas.compare(inicio, fim - inicio, "EXE") == 0)) {
      base += maiusculas.substr(inicio, fim - inicio + (comSeparador ? 1 : 0));
    }
    inicio = fim + 1;
  }
  return base;
}

void MigrarConfiguracaoERP(const std::string& pPastaInstalacao, const TRelatores* pRelatores) {
  const std::string base = BaseInstalacao(pPastaInstalacao);
  const std::string antigo = platform::ResolveCase(base + "Exe" + kSep + "VEK.ini");
  const std::string novo = platform::ResolveCase(base + "Exe" + kSep + "OrvantaERP.ini");
  // An OrvantaERP.ini that exists already may hold what the operator changed since.
  if (platform::FileExists(antigo) && !platform::FileExists(novo)) {
    CopiarArquivoConfiguracao(antigo, novo);
    Detalhe(pRelatores, "CONFIGURACAO COPIADA: " + antigo + " PARA " + novo);
  }
  CriarAtalhoERP(pPastaInstalacao, pRelatores);
}

void CriarAtalhoERP(const std::string& pPastaInstalacao, const TRelatores* pRelatores) {
  const std::string base = BaseInstalacao(pPastaInstalacao);
  const std::string doUsuario = platform::DesktopFolder();
  const std::string publica = platform::PublicDesktopFolder();
  if (!doUsuario.empty()) SubstituirAtalho(doUsuario, base, pRelatores);
  if (!publica.empty() && publica != doUsuario) SubstituirAtalho(publica, base, pRelatores);
}

void AposentarVEK(const std::string& pPastaPrograma, const std::string& pPastaInstalacao,
                  const std::string& pNome, const TRelatores& pRelatores) {
  if (!texto::Contem(pNome, "ERP")) return;
  if (!platform::FileExists(platform::ResolveCase(pPastaPrograma + "OrvantaERP.exe"))) return;
  MigrarConfiguracaoERP(pPastaInstalacao, &pRelatores);
  const std::string vek = pPastaPrograma + "VEK.exe";
  if (!platform::NameExists(vek)) return;
  const std::string aposentado = pPastaPrograma + NomeDoBackup(pPastaPrograma, "VEK.exe");
  if (platform::FileResult movido = platform::RenameNoReplace(vek, aposentado); !movido) {
    throw std::runtime_error("Nao foi possivel aposentar " + vek + " como " + aposentado + ": " +
                             movido.Reason());
  }
  pRelatores.Detalhe("VEK.exe APOSENTADO: " + vek + " COMO " + aposentado);
}
