/*
 * Moves an installation from the VEK names to the ORVANTA ERP ones: settings file, desktop
 * shortcuts and the old executable. The work has two phases: the functions that return TTroca
 * lists write new files only to the staging folder and describe each replacement, then
 * AposentarVEK hands the whole list to transacao::Trocar. Nothing is reported until that call has
 * succeeded. A separate marker file in the program folder records that the move is still pending.
 */
#include "update/MigracaoERP.h"

#include <stdexcept>
#include <vector>

#include "base/PartialFile.h"
#include "platform/Platform.h"
#include "update/ArquivoConfiguracao.h"
#include "update/Arquivos.h"
#include "update/Texto.h"

namespace {

constexpr char kSep = platform::kSeparator;

// Where a folder name ends: the separator, and on Windows "/" as well.
bool EhSeparador(char pCaractere) {
#ifdef _WIN32
  return pCaractere == '\\' || pCaractere == '/';
#else
  return pCaractere == '/';
#endif
}

std::string ComSeparador(const std::string& pPasta) {
  // An empty folder stays empty instead of becoming a lone separator, so CriarAtalhoERP can still
  // tell that there is no such desktop.
  if (pPasta.empty() || EhSeparador(pPasta.back())) return pPasta;
  return pPasta + kSep;
}

// The name a file from outside takes in the program folder, staged or as a backup: the
// Public desktop's shortcut is told apart from the user's.
std::string NomeNaPastaDoPrograma(const TTroca& pTroca) {
  if (pTroca.lugar != TLugar::AreaDeTrabalhoPublica) return pTroca.destino;
  // "VEK.lnk" becomes "VEK (Público).lnk". The name must have a dot: without one, the second
  // substr would throw.
  const size_t ponto = pTroca.destino.rfind('.');
  return pTroca.destino.substr(0, ponto) + " (Público)" + pTroca.destino.substr(ponto);
}

// Relative to the program folder, which callers put in front when they write the file.
std::string Preparado(const TTroca& pTroca) {
  return std::string(transacao::kPreparo) + kSep + NomeNaPastaDoPrograma(pTroca);
}

// A folder under the name of a file the move writes: said before anything moves.
void ExigirNenhumaPasta(const std::string& pCaminho, const std::string& pPasso) {
  // A name that exists without being a file is taken for a folder.
  if (platform::NameExists(pCaminho) && !platform::FileExists(pCaminho)) {
    throw std::runtime_error(pPasso + ": há uma pasta com esse nome");
  }
}

void SubstituirAtalho(const std::string& pPrograma, const std::string& pBase,
                      const transacao::TLugares& pLugares, TLugar pLugar,
                      std::vector<TTroca>& pPassos) {
  TTroca antigo{"VEK.lnk", "", "", pLugar};
  // Only a desktop that has the old shortcut gets the new one, so a user who removed it does not
  // see it return.
  if (!platform::FileExists(transacao::Caminho(pPrograma, pLugares, antigo))) return;
  TTroca novo{"ORVANTA ERP.lnk", "", "", pLugar};
  const std::string caminhoNovo = transacao::Caminho(pPrograma, pLugares, novo);
  ExigirNenhumaPasta(caminhoNovo, "Não foi possível criar o atalho " + caminhoNovo);
  platform::ShellLink atalho;
  atalho.description = "ORVANTA ERP";
  atalho.target = platform::ResolveCase(pBase + "EXE" + kSep + "OrvantaERP.exe");
  atalho.arguments = "";
  atalho.workingDirectory = platform::ResolveCase(pBase + "EXE" + kSep);
  // The shortcut is saved in the staging folder, which AposentarVEK creates beforehand; the
  // desktop stays as it is until the swap.
  novo.origem = Preparado(novo);
  try {
    platform::SaveShellLink(atalho, pPrograma + novo.origem);
  } catch (const std::exception& erro) {
    throw std::runtime_error("Não foi possível criar o atalho " + caminhoNovo + ": " + erro.what());
  }
  // A backup name is given only when a shortcut with the new name is already there to be replaced.
  // The old one gets a backup and no `origem`, since nothing takes its place under that name.
  if (platform::FileExists(caminhoNovo)) novo.backup = NomeDoBackupDe(pPrograma, novo);
  antigo.backup = NomeDoBackupDe(pPrograma, antigo);
  pPassos.push_back(novo);
  pPassos.push_back(antigo);
}

// What the operation log says of a step of the move, once it is done; empty: nothing.
std::string Relato(const std::string& pPrograma, const transacao::TLugares& pLugares,
                   const TTroca& pPasso) {
  const std::string caminho = transacao::Caminho(pPrograma, pLugares, pPasso);
  switch (pPasso.lugar) {
    case TLugar::Programa:
      return "VEK.exe APOSENTADO: " + caminho + " COMO " + pPrograma + pPasso.backup;
    case TLugar::Configuracao:
      return "CONFIGURAÇÃO COPIADA: " + pLugares.configuracao + "VEK.ini PARA " + caminho;
    case TLugar::AreaDeTrabalho:
    case TLugar::AreaDeTrabalhoPublica:
      // Each desktop has two steps, the new shortcut and the old. Only the old one's is reported,
      // and its text names both.
      if (pPasso.destino != "VEK.lnk") return {};
      return "ATALHO SUBSTITUÍDO: " + caminho + " POR " +
             transacao::Caminho(pPrograma, pLugares, {"ORVANTA ERP.lnk", "", "", pPasso.lugar}) +
             "; O ANTIGO FICOU EM " + pPrograma + pPasso.backup;
  }
  return {};
}

}  // namespace

// Expects a trailing separator and returns the path in upper case, so callers pass what they build
// on it through platform::ResolveCase. "C:\Orvanta\Exe\" gives the pieces "C:\", "ORVANTA\" and
// "EXE\", and the last is dropped: "C:\ORVANTA\".
std::string BaseInstalacao(const std::string& pPastaInstalacao) {
  // Only a whole folder named EXE goes: "C:\Orvanta exe\" keeps its name.
  const std::string maiusculas = texto::MaiusculasAscii(pPastaInstalacao);
  std::string base;
  size_t inicio = 0;
  while (inicio < maiusculas.size()) {
    size_t fim = inicio;
    while (fim < maiusculas.size() && !EhSeparador(maiusculas[fim])) ++fim;
    // A last piece without a separator is kept even when it is "EXE", because it is not known to
    // be a whole folder.
    const bool comSeparador = fim < maiusculas.size();
    if (!(comSeparador && maiusculas.compare(inicio, fim - inicio, "EXE") == 0)) {
      base += maiusculas.substr(inicio, fim - inicio + (comSeparador ? 1 : 0));
    }
    inicio = fim + 1;
  }
  return base;
}

transacao::TLugares LugaresDaMudanca(const std::string& pPastaInstalacao) {
  transacao::TLugares lugares;
  // The base has lost its EXE folders, so adding one back gives the same settings folder whether
  // the installation path pointed at it or at its parent.
  lugares.configuracao = platform::ResolveCase(BaseInstalacao(pPastaInstalacao) + "Exe" + kSep);
  lugares.areaDeTrabalho = ComSeparador(platform::DesktopFolder());
  const std::string publica = ComSeparador(platform::PublicDesktopFolder());
  // When both desktops are the same folder, the public one is left unset, so one shortcut is not
  // moved twice.
  if (publica != lugares.areaDeTrabalho) lugares.areaDeTrabalhoPublica = publica;
  return lugares;
}

// Goes through the same renaming as the staged files, so the backups of the user's and the public
// shortcut have different names.
std::string NomeDoBackupDe(const std::string& pPastaPrograma, const TTroca& pTroca) {
  return NomeDoBackup(pPastaPrograma, NomeNaPastaDoPrograma(pTroca));
}

// The marker's existence is the whole answer; the reason written inside it is not read here.
bool MudancaParaERPPendente(const std::string& pPastaPrograma) {
  return platform::FileExists(pPastaPrograma + transacao::kMudancaPendente);
}

void RegistrarMudancaPendente(const std::string& pPastaPrograma, const std::string& pMotivo) {
  base::WriteWholeFile(pPastaPrograma + transacao::kMudancaPendente, pMotivo + "\n");
}

void EsquecerMudancaPendente(const std::string& pPastaPrograma) {
  // Without a marker there is nothing to delete, and calling this again is not an error.
  if (MudancaParaERPPendente(pPastaPrograma)) {
    ExigirPasso(platform::DeleteFile(pPastaPrograma + transacao::kMudancaPendente),
                "Não foi possível apagar " + pPastaPrograma + transacao::kMudancaPendente);
  }
}

// Stages the files and returns the steps, leaving the real places untouched; the caller must pass
// the steps to the swap. The settings step comes first, then those of the shortcuts.
std::vector<TTroca> MigrarConfiguracaoERP(const std::string& pPastaPrograma,
                                          const std::string& pPastaInstalacao) {
  const transacao::TLugares lugares = LugaresDaMudanca(pPastaInstalacao);
  std::vector<TTroca> passos;
  TTroca ini{"OrvantaERP.ini", "", "", TLugar::Configuracao};
  const std::string novo = transacao::Caminho(pPastaPrograma, lugares, ini);
  // An OrvantaERP.ini that exists already may hold what the operator changed since.
  if (platform::FileExists(platform::ResolveCase(lugares.configuracao + "VEK.ini")) &&
      !platform::FileExists(novo)) {
    ExigirNenhumaPasta(novo, "Não foi possível gravar " + novo);
    ini.origem = Preparado(ini);
    // Copied into staging, so VEK.ini itself stays where it is and no step removes it.
    CopiarArquivoConfiguracao(platform::ResolveCase(lugares.configuracao + "VEK.ini"),
                              pPastaPrograma + ini.origem);
    passos.push_back(ini);
  }
  for (TTroca& passo : CriarAtalhoERP(pPastaPrograma, pPastaInstalacao)) passos.push_back(passo);
  return passos;
}

std::vector<TTroca> CriarAtalhoERP(const std::string& pPastaPrograma,
                                   const std::string& pPastaInstalacao) {
  const transacao::TLugares lugares = LugaresDaMudanca(pPastaInstalacao);
  const std::string base = BaseInstalacao(pPastaInstalacao);
  std::vector<TTroca> passos;
  if (!lugares.areaDeTrabalho.empty()) {
    SubstituirAtalho(pPastaPrograma, base, lugares, TLugar::AreaDeTrabalho, passos);
  }
  if (!lugares.areaDeTrabalhoPublica.empty()) {
    SubstituirAtalho(pPastaPrograma, base, lugares, TLugar::AreaDeTrabalhoPublica, passos);
  }
  return passos;
}

// Returns false, with nothing changed, when the move does not apply, and true when it went
// through, even if there was no step to take. A failure cleans up and reaches the caller as the
// original exception.
bool AposentarVEK(const std::string& pPastaPrograma, const std::string& pPastaInstalacao,
                  const std::string& pNome, const TRelatores& pRelatores,
                  transacao::TRegistro pRegistro, const transacao::TAntesDoPasso& pAntesDoPasso) {
  if (!texto::Contem(pNome, "ERP")) return false;
  // The new executable must already be in place, or VEK.exe would be retired with no successor.
  if (!platform::FileExists(platform::ResolveCase(pPastaPrograma + "OrvantaERP.exe"))) return false;
  const std::string preparo = pPastaPrograma + transacao::kPreparo;
  // The staged files of a swap still pending are that swap's to put back.
  const auto limpar = [&] {
    // The journal file marks a swap still pending. The check is made at each call, so after a
    // failed Trocar the staged files go only if no journal was left behind.
    if (!platform::NameExists(pPastaPrograma + transacao::kDiario)) {
      (void)platform::RemoveFolderTree(preparo);  // best effort
    }
  };
  // Clears what an earlier run left, so that the staging folder holds only this move's files.
  limpar();
  const transacao::TLugares lugares = LugaresDaMudanca(pPastaInstalacao);
  std::vector<TTroca> passos;
  try {
    ExigirPasso(platform::CreateFolders(preparo), "Não foi possível criar a pasta " + preparo);
    passos = MigrarConfiguracaoERP(pPastaPrograma, pPastaInstalacao);
    if (platform::NameExists(pPastaPrograma + "VEK.exe")) {
      // Retired last, after the settings and shortcuts are prepared. The step has a backup name
      // and no `origem`, because OrvantaERP.exe is a file of its own.
      passos.push_back({"VEK.exe", "", NomeDoBackup(pPastaPrograma, "VEK.exe")});
    }
    // Up to here only the staging folder has been written, so a failure in the preparation has
    // nothing to put back.
    transacao::Trocar(pPastaPrograma, passos, pAntesDoPasso, lugares, pRegistro);
  } catch (const std::exception&) {
    limpar();
    throw;
  }
  limpar();
  // Reports come after the swap as a whole, so the log does not announce a step of a move that
  // failed.
  for (const TTroca& passo : passos) {
    if (const std::string relato = Relato(pPastaPrograma, lugares, passo); !relato.empty()) {
      pRelatores.Detalhe(relato);
    }
  }
  return true;
}
