#include "update/Atualizacao.h"

#include <filesystem>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "update/ArquivoConfiguracao.h"
#include "update/Catalogo.h"
#include "update/Pacote.h"
#include "update/Texto.h"

namespace {

constexpr char kSep = platform::kSeparator;
const char* const kPastaPacotes = "instalacao";

using texto::Contem;

// Names come from the bucket listing and the menu; Windows reads "\" and "/" alike.
bool SaiDaPastaPrograma(const std::string& pNome) {
  if (!pNome.empty() && (pNome[0] == '/' || pNome[0] == '\\')) return true;
  if (Contem(pNome, ":")) return true;  // a drive
  size_t inicio = 0;
  for (;;) {
    size_t fim = pNome.find_first_of("/\\", inicio);
    if (pNome.substr(inicio, fim == std::string::npos ? fim : fim - inicio) == "..") return true;
    if (fim == std::string::npos) return false;
    inicio = fim + 1;
  }
}

void VerificarNome(const std::string& pNome) {
  if (SaiDaPastaPrograma(pNome)) {
    throw std::runtime_error("Nome de arquivo recusado: \"" + pNome +
                             "\" fica fora da pasta do programa");
  }
}

std::string BackupDoDia(const std::string& pPasta, const std::string& pNome) {
  return pPasta + platform::clock::FormatLocal("%Y%m%d") + "_" + pNome;
}

std::string BackupDoMinuto(const std::string& pPasta, const std::string& pNome) {
  return pPasta + platform::clock::FormatLocal("%Y%m%d%H%M") + "_" + pNome;
}

std::string PastaDe(const std::string& pCaminho) {
  const size_t barra = pCaminho.find_last_of(kSep == '\\' ? "\\/" : "/");
  return barra == std::string::npos ? std::string() : pCaminho.substr(0, barra);
}

std::filesystem::path Caminho(const std::string& pUtf8) {
  return std::filesystem::path(std::u8string(pUtf8.begin(), pUtf8.end()));
}

// Frees the day's backup name for the current file. An old backup of the day that cannot
// be deleted moves aside to the minute backup. The current file is never touched here: when
// the name stays taken, the replacement stops with the file in place.
void LiberarBackupDoDia(const std::string& pPasta, const std::string& pNome) {
  const std::string dia = BackupDoDia(pPasta, pNome);
  platform::DeleteFile(dia);
  if (platform::NameExists(dia)) platform::RenameNoReplace(dia, BackupDoMinuto(pPasta, pNome));
  if (platform::NameExists(dia)) {
    throw std::runtime_error("Nao foi possivel mover " + pPasta + pNome + " para " + dia);
  }
}

// The new program file, downloaded whole beside the program folder before the current file
// is touched. The server takes the name from the destination's last component, so the
// download goes to a folder of its own under the same name.
class TArquivoNovo {
 public:
  TArquivoNovo(TTransferencias& pTransferencias, const std::string& pPastaVersao,
               const std::string& pPasta, const std::string& pNome)
      : FPastaTemporaria(pPasta + ".atualizando"),
        FTemporario(FPastaTemporaria + kSep + pNome),
        FDestino(pPasta + pNome) {
    // The folder holds only downloads in progress: what is there now was left by a run
    // that was killed, and would otherwise stay for ever.
    std::error_code ignorado;
    std::filesystem::remove_all(Caminho(FPastaTemporaria), ignorado);
    platform::CreateFolders(PastaDe(FTemporario));
    try {
      pTransferencias.BaixarComProgresso(pPastaVersao, FTemporario);
    } catch (const std::exception& erro) {
      Limpar();
      // The operator reads the program file's own name, not the temporary one.
      throw std::runtime_error(texto::SubstituirTodas(erro.what(), FTemporario, FDestino));
    }
  }

  ~TArquivoNovo() { Limpar(); }

  TArquivoNovo(const TArquivoNovo&) = delete;
  TArquivoNovo& operator=(const TArquivoNovo&) = delete;

  // Puts the new file under the program file's name and the old one under the day's
  // backup; when that fails, the program file keeps its old content.
  void ColocarNoLugar(const std::string& pBackupDoDia) {
    if (platform::FileResult colocado =
            platform::ReplaceKeepingBackup(FTemporario, FDestino, pBackupDoDia);
        !colocado) {
      throw std::runtime_error("Nao foi possivel colocar o arquivo novo em " + FDestino + ": " +
                               colocado.Reason());
    }
  }

 private:
  void Limpar() {
    platform::DeleteFile(FTemporario);
    std::error_code ignorado;
    for (std::string pasta = PastaDe(FTemporario); pasta.size() >= FPastaTemporaria.size();
         pasta = PastaDe(pasta)) {
      std::filesystem::remove(Caminho(pasta), ignorado);  // only when empty
    }
  }

  std::string FPastaTemporaria;
  std::string FTemporario;
  std::string FDestino;
};

// The installation folder upper-cased without any "EXE" folder. Windows ignores letter
// case; on other systems the upper-cased paths are matched to the real names.
std::string BaseInstalacao(const std::string& pPastaInstalacao) {
  return texto::SubstituirTodas(texto::MaiusculasAscii(pPastaInstalacao), std::string("EXE") + kSep,
                                "");
}

}  // namespace

struct TAtualizacao::TPacote {
  const char* palavra;
  const char* arquivo;
  std::string pasta;
  bool preparar;  // create the folder and delete an old archive first
};

TAtualizacao::TAtualizacao(const TConfiguracoes& pConfiguracoes, IArmazenamento& pArmazenamento,
                           TRelatores& pRelatores, TPastasAtualizacao pPastas)
    : FConfiguracoes(pConfiguracoes),
      FArmazenamento(pArmazenamento),
      FRelatores(pRelatores),
      FPastas(std::move(pPastas)),
      FTransferencias(pConfiguracoes, pRelatores) {}

// ---------------------------------------------------------------------------------------
// The run

void TAtualizacao::ExecutarOpcao(const std::string& pOpcao, const std::string& pTextoVersao) {
  const std::string pasta = PastaVersao(pTextoVersao);
  try {
    if (Contem(texto::MaiusculasAscii(pOpcao), "ORVANTAERP")) {
      const std::string logo = FPastas.programa + "logo_pinpad.png";
      if (!platform::FileExists(logo)) {
        const std::string url = FConfiguracoes.enderecoRelease + "/instalacao/logo_pinpad.png";
        platform::DropUrlFromCache(url);
        try {
          FTransferencias.Baixar(url, logo);
        } catch (const std::exception&) {
          // A missing logo never stops the run.
        }
      }
      ProcessarAtualizacao("schemas", pasta, false);
    }
    ProcessarAtualizacao(pOpcao, pasta, true);
  } catch (const std::exception& erro) {
    FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, "Erro ao baixar arquivos...", erro.what(),
                                 TIconeMensagem::Aviso);
  }
}

void TAtualizacao::ProcessarAtualizacao(const std::string& pArquivo, const std::string& pPasta,
                                        bool pMostrarMensagem) {
  const std::string& programa = FPastas.programa;
  const bool pacote = pArquivo == "dll" || pArquivo == "schemas" || pArquivo == "relatorios";
  try {
    if (pArquivo.empty()) {
      FListaArquivos = ListarChaves(FArmazenamento, pPasta);
      const int total = static_cast<int>(FListaArquivos.size());
      for (int i = 0; i < total; ++i) {
        FRelatores.progresso.MostrarProgressoArquivos(i + 1, total);
        FRelatores.ManterVivo();
        const std::string& chave = FListaArquivos[static_cast<size_t>(i)];
        if (!Contem(chave, ".exe") && !Contem(chave, ".zip") && !Contem(chave, ".rar") &&
            !Contem(chave, ".txt")) {
          continue;
        }
        const std::string nome = chave.substr(chave.find('/') + 1);
        if (SaiDaPastaPrograma(nome)) {
          FNomeEmMaos = nome;
          VerificarNome(nome);
        }
        if (platform::FileExists(programa + nome)) {
          FNomeEmMaos = nome;
          SubstituirArquivoVersao(pPasta, nome);
        }
      }
      FRelatores.progresso.LimparProgresso();
      FRelatores.ManterVivo();
    } else if (!pacote) {
      FNomeEmMaos = pArquivo;
      VerificarNome(pArquivo);
      SubstituirArquivo(pPasta, pArquivo);
    }

    const TPacote pacotes[] = {{"dll", "dll.zip", FPastas.schemas, true},
                               {"schemas", "schemas.zip", FPastas.schemas, true},
                               {"relatorios", "relatorios.zip", FPastas.relatorios, false}};
    for (const TPacote& p : pacotes) {
      if (!pArquivo.empty() && pArquivo != p.palavra) continue;
      if (p.preparar && p.pasta.empty()) continue;
      InstalarPacote(p);
    }

    if (pMostrarMensagem) {
      FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, "Mensagem do Atualizador",
                                   "Arquivos atualizados com sucesso!", TIconeMensagem::Informacao);
    }
  } catch (const std::exception& erro) {
    if (!SaiDaPastaPrograma(FNomeEmMaos)) {
      platform::RenameNoReplace(BackupDoDia(programa, FNomeEmMaos), programa + FNomeEmMaos);
    }
    FRelatores.progresso.LimparProgresso();
    FRelatores.ManterVivo();
    throw std::runtime_error("Erro ao baixar " + FNomeEmMaos + " = " + erro.what());
  }
}

void TAtualizacao::InstalarPacote(const TPacote& pPacote) {
  if (pPacote.preparar) platform::CreateFolders(pPacote.pasta);
  FNomeEmMaos = pPacote.arquivo;
  const std::string arquivo = pPacote.pasta + pPacote.arquivo;
  if (pPacote.preparar && platform::FileExists(arquivo)) platform::DeleteFile(arquivo);
  FTransferencias.BaixarComProgresso(kPastaPacotes, arquivo);
  ExtrairPacote(arquivo, pPacote.pasta);
}

// ---------------------------------------------------------------------------------------
// Program file replacement

// Retires VEK.exe when a file of the new product arrives while it is still present.
void TAtualizacao::AposentarVEK(const std::string& pNome) {
  const std::string& programa = FPastas.programa;
  if (!platform::NameExists(programa + "VEK.exe") || !Contem(pNome, "ERP")) return;
  platform::RenameNoReplace(programa + "VEK.exe", BackupDoDia(programa, "VEK.exe"));
  MigrarConfiguracaoERP(FPastas.instalacao);
}

// Refreshes the copy under util only when there is one and the download succeeded.
void TAtualizacao::AtualizarCopiaUtil(bool pAtualizado, const std::string& pNome) {
  const std::string copia = FPastas.programa + "util" + kSep + pNome;
  if (!pAtualizado || !platform::FileExists(copia)) return;
  platform::DeleteFile(copia);
  platform::CopyNoReplace(FPastas.programa + pNome, copia);
}

void TAtualizacao::SubstituirArquivo(const std::string& pPasta, const std::string& pNome) {
  const std::string& programa = FPastas.programa;
  bool atualizado = false;
  try {
    TArquivoNovo novo(FTransferencias, pPasta, programa, pNome);
    LiberarBackupDoDia(programa, pNome);
    novo.ColocarNoLugar(BackupDoDia(programa, pNome));
    atualizado = true;
    AposentarVEK(pNome);
  } catch (...) {
    AtualizarCopiaUtil(false, pNome);
    throw;
  }
  AtualizarCopiaUtil(atualizado, pNome);
}

void TAtualizacao::SubstituirArquivoVersao(const std::string& pPasta, const std::string& pNome) {
  const std::string& programa = FPastas.programa;
  bool atualizado = false;
  try {
    AposentarVEK(pNome);
    TArquivoNovo novo(FTransferencias, pPasta, programa, pNome);
    LiberarBackupDoDia(programa, pNome);
    novo.ColocarNoLugar(BackupDoDia(programa, pNome));
    atualizado = true;
  } catch (...) {
    AtualizarCopiaUtil(atualizado, pNome);
    throw;
  }
  AtualizarCopiaUtil(atualizado, pNome);
}

// ---------------------------------------------------------------------------------------
// Move to the new executable

void MigrarConfiguracaoERP(const std::string& pPastaInstalacao) {
  const std::string base = BaseInstalacao(pPastaInstalacao);
  const std::string antigo = platform::ResolveCase(base + "Exe" + kSep + "VEK.ini");
  if (!platform::FileExists(antigo)) return;
  const std::string novo = platform::ResolveCase(base + "Exe" + kSep + "OrvantaERP.ini");
  CopiarArquivoConfiguracao(antigo, novo);
  CriarAtalhoERP(pPastaInstalacao);
}

void CriarAtalhoERP(const std::string& pPastaInstalacao) {
  const std::string areaDeTrabalho = platform::DesktopFolder();
  const std::string antigo = areaDeTrabalho + kSep + "VEK.lnk";
  if (!platform::FileExists(antigo)) return;
  platform::DeleteFile(antigo);
  const std::string base = BaseInstalacao(pPastaInstalacao);
  platform::ShellLink atalho;
  atalho.description = "ORVANTA ERP";
  atalho.target = platform::ResolveCase(base + "EXE" + kSep + "OrvantaERP.exe");
  atalho.arguments = "";
  atalho.workingDirectory = platform::ResolveCase(base + "EXE" + kSep);
  platform::SaveShellLink(atalho, areaDeTrabalho + kSep + "ORVANTA ERP.lnk");
}
