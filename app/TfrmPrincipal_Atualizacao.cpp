// Update run of the main window: the chosen option, the replacement of program files with
// dated backups, the packages, and the move from VEK.exe to the new executable.
#include <filesystem>
#include <stdexcept>

#include "app/ArquivoConfiguracao.h"
#include "app/ErroLista.h"
#include "app/Pacote.h"
#include "app/TfrmPrincipal.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "storage/TdmAmazon.h"
#include "transfer/TIdHTTPProgress.h"

namespace {

constexpr char kSep = platform::kSeparator;
const char* const kPastaPacotes = "instalacao";

bool Contem(const std::string& pTexto, const std::string& pTrecho) {
  return pTexto.find(pTrecho) != std::string::npos;
}

std::string MaiusculasAscii(std::string pTexto) {
  for (char& c : pTexto) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return pTexto;
}

void RemoverTodas(std::string& pTexto, const std::string& pTrecho) {
  for (size_t pos = pTexto.find(pTrecho); pos != std::string::npos;
       pos = pTexto.find(pTrecho, pos)) {
    pTexto.erase(pos, pTrecho.size());
  }
}

std::string ParaUtf8(const QString& pTexto) { return pTexto.toUtf8().toStdString(); }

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
  TArquivoNovo(TfrmPrincipal& pJanela, const std::string& pPastaVersao, const std::string& pPasta,
               const std::string& pNome)
      : FPastaTemporaria(pPasta + ".atualizando"),
        FTemporario(FPastaTemporaria + kSep + pNome),
        FDestino(pPasta + pNome) {
    // The folder holds only downloads in progress: what is there now was left by a run
    // that was killed, and would otherwise stay for ever.
    std::error_code ignorado;
    std::filesystem::remove_all(
        std::filesystem::path(std::u8string(FPastaTemporaria.begin(), FPastaTemporaria.end())),
        ignorado);
    platform::CreateFolders(PastaDe(FTemporario));
    try {
      pJanela.BaixarComProgresso(pPastaVersao, FTemporario);
    } catch (const std::exception& erro) {
      Limpar();
      // The operator reads the program file's own name, not the temporary one.
      std::string mensagem = erro.what();
      const size_t pos = mensagem.find(FTemporario);
      if (pos != std::string::npos) mensagem.replace(pos, FTemporario.size(), FDestino);
      throw std::runtime_error(mensagem);
    }
  }

  ~TArquivoNovo() { Limpar(); }

  TArquivoNovo(const TArquivoNovo&) = delete;
  TArquivoNovo& operator=(const TArquivoNovo&) = delete;

  // Puts the new file under the program file's name and the old one under the day's
  // backup; when that fails, the program file keeps its old content.
  void ColocarNoLugar(const std::string& pBackupDoDia) {
    if (platform::ReplaceKeepingBackup(FTemporario, FDestino, pBackupDoDia)) return;
    throw std::runtime_error("Nao foi possivel colocar o arquivo novo em " + FDestino);
  }

 private:
  void Limpar() {
    platform::DeleteFile(FTemporario);
    std::error_code ignorado;
    for (std::string pasta = PastaDe(FTemporario); pasta.size() >= FPastaTemporaria.size();
         pasta = PastaDe(pasta)) {
      std::filesystem::remove(std::filesystem::path(std::u8string(pasta.begin(), pasta.end())),
                              ignorado);  // only when empty
    }
  }

  std::string FPastaTemporaria;
  std::string FTemporario;
  std::string FDestino;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The run

void TfrmPrincipal::ExecutarOpcao(const std::string& pOpcao) {
  TBloqueio bloqueio(*this);
  const std::string pasta = PastaVersao();
  try {
    if (Contem(MaiusculasAscii(pOpcao), "ORVANTAERP")) {
      const std::string logo = PastaPrograma() + "logo_pinpad.png";
      if (!platform::FileExists(logo)) {
        const std::string url = Configuracoes().enderecoRelease + "/instalacao/logo_pinpad.png";
        platform::DropUrlFromCache(url);
        try {
          TIdHTTPProgress cliente;
          cliente.IOHndl.SSLOptions.RootCertFile = Configuracoes().armazenamento.caFile;
          cliente.ProxyHost = Configuracoes().armazenamento.proxyHost;
          cliente.ProxyPort = Configuracoes().armazenamento.proxyPort;
          cliente.DownloadFile(url, logo);
        } catch (const std::exception&) {
          // A missing logo never stops the run.
        }
      }
      ProcessarAtualizacao("schemas", pasta, false);
      ProcessarAtualizacao(pOpcao, pasta, true);
    } else {
      ProcessarAtualizacao(pOpcao, pasta, true);
    }
  } catch (const std::exception& erro) {
    Mensagens().Mostrar(this, "Erro ao baixar arquivos...", QString::fromUtf8(erro.what()),
                        TIconeMensagem::Aviso);
  }
}

void TfrmPrincipal::ProcessarAtualizacao(const std::string& pArquivo, const std::string& pPasta,
                                         bool pMostrarMensagem) {
  const std::string programa = PastaPrograma();
  const bool pacote = pArquivo == "dll" || pArquivo == "schemas" || pArquivo == "relatorios";
  try {
    if (pArquivo.empty()) {
      FListaArquivos = ComErroDeLista([&] { return dmAmazon->FileList(pPasta); });
      FTamanhoArquivo = static_cast<int>(FListaArquivos.size());
      // The menu may reload the window's list while the run lets the window breathe.
      const std::vector<std::string> chaves = FListaArquivos;
      for (size_t i = 0; i < chaves.size(); ++i) {
        MostrarProgressoArquivos(static_cast<int>(i + 1));
        const std::string& chave = chaves[i];
        if (!Contem(chave, ".exe") && !Contem(chave, ".zip") && !Contem(chave, ".rar") &&
            !Contem(chave, ".txt")) {
          continue;
        }
        const std::string nome = chave.substr(chave.find('/') + 1);
        if (SaiDaPastaPrograma(nome)) {
          FNomeArquivo = nome;
          VerificarNome(nome);
        }
        if (platform::FileExists(programa + nome)) {
          FNomeArquivo = nome;
          SubstituirArquivoVersao(pPasta);
        }
      }
      LimparProgresso();
    } else if (!pacote) {
      FNomeArquivo = pArquivo;
      VerificarNome(pArquivo);
      SubstituirArquivo(pPasta);
    }

    struct TPacote {
      const char* palavra;
      const char* arquivo;
      std::string pasta;
      bool preparar;  // create the folder and delete an old archive first
    };
    const TPacote pacotes[] = {{"dll", "dll.zip", FPastaSchemas, true},
                               {"schemas", "schemas.zip", FPastaSchemas, true},
                               {"relatorios", "relatorios.zip", FPastaRelatorios, false}};
    for (const TPacote& p : pacotes) {
      if (!pArquivo.empty() && pArquivo != p.palavra) continue;
      if (p.preparar && p.pasta.empty()) continue;
      if (p.preparar) platform::CreateFolders(p.pasta);
      FNomeArquivo = p.arquivo;
      const std::string arquivo = p.pasta + p.arquivo;
      if (p.preparar && platform::FileExists(arquivo)) platform::DeleteFile(arquivo);
      BaixarComProgresso(kPastaPacotes, arquivo);
      ExtrairPacote(arquivo, p.pasta);
    }

    if (pMostrarMensagem) {
      Mensagens().Mostrar(this, "Mensagem do Atualizador", "Arquivos atualizados com sucesso!",
                          TIconeMensagem::Informacao);
    }
  } catch (const std::exception& erro) {
    if (!SaiDaPastaPrograma(FNomeArquivo)) {
      platform::RenameNoReplace(BackupDoDia(programa, FNomeArquivo), programa + FNomeArquivo);
    }
    LimparProgresso();
    throw std::runtime_error("Erro ao baixar " + FNomeArquivo + " = " + erro.what());
  }
}

void TfrmPrincipal::MostrarProgressoArquivos(int pIndice) {
  pbDownload->setMaximum(FTamanhoArquivo);
  lblDownload->setText("Baixando Arquivos : " + QString::number(pIndice) + " de " +
                       QString::number(FTamanhoArquivo));
  pbDownload->setValue(0);
  lblDownload->setVisible(true);
  pbDownload->setVisible(true);
  ProcessarMensagens();
}

void TfrmPrincipal::LimparProgresso() {
  FTamanhoArquivo = 0;
  lblDownload->setText(QString());
  pbDownload->setValue(0);
  lblDownload->setVisible(false);
  pbDownload->setVisible(false);
  ProcessarMensagens();
}

// ---------------------------------------------------------------------------------------
// Program file replacement

namespace {

// Retires VEK.exe when a file of the new product arrives while it is still present.
void AposentarVEK(TfrmPrincipal& pJanela, const std::string& pPasta, const std::string& pNome) {
  if (!platform::NameExists(pPasta + "VEK.exe") || !Contem(pNome, "ERP")) return;
  platform::RenameNoReplace(pPasta + "VEK.exe", BackupDoDia(pPasta, "VEK.exe"));
  pJanela.MigrarConfiguracaoERP();
}

// Refreshes the copy under util only when there is one and the download succeeded.
void AtualizarCopiaUtil(bool pAtualizado, const std::string& pPasta, const std::string& pNome) {
  const std::string copia = pPasta + "util" + kSep + pNome;
  if (!pAtualizado || !platform::FileExists(copia)) return;
  platform::DeleteFile(copia);
  platform::CopyNoReplace(pPasta + pNome, copia);
}

}  // namespace

void TfrmPrincipal::SubstituirArquivo(const std::string& pPasta) {
  const std::string programa = PastaPrograma();
  const std::string nome = FNomeArquivo;
  FAtualizado = false;
  try {
    TArquivoNovo novo(*this, pPasta, programa, nome);
    LiberarBackupDoDia(programa, nome);
    novo.ColocarNoLugar(BackupDoDia(programa, nome));
    FAtualizado = true;
    AposentarVEK(*this, programa, nome);
  } catch (...) {
    FAtualizado = false;
    AtualizarCopiaUtil(FAtualizado, programa, nome);
    throw;
  }
  AtualizarCopiaUtil(FAtualizado, programa, nome);
}

void TfrmPrincipal::SubstituirArquivoVersao(const std::string& pPasta) {
  const std::string programa = PastaPrograma();
  const std::string nome = FNomeArquivo;
  FAtualizado = false;
  try {
    AposentarVEK(*this, programa, nome);
    TArquivoNovo novo(*this, pPasta, programa, nome);
    LiberarBackupDoDia(programa, nome);
    novo.ColocarNoLugar(BackupDoDia(programa, nome));
    FAtualizado = true;
  } catch (...) {
    AtualizarCopiaUtil(FAtualizado, programa, nome);
    throw;
  }
  AtualizarCopiaUtil(FAtualizado, programa, nome);
}

// ---------------------------------------------------------------------------------------
// Move to the new executable

namespace {

// The installation folder upper-cased without any "EXE" folder. Windows ignores letter
// case; on other systems the upper-cased paths are matched to the real names.
std::string BaseInstalacao(const QString& pCaminho) {
  std::string base = ParaUtf8(pCaminho.toUpper());
  RemoverTodas(base, std::string("EXE") + kSep);
  return base;
}

}  // namespace

void TfrmPrincipal::MigrarConfiguracaoERP() {
  const std::string base = BaseInstalacao(edtCaminhoInstalacao->text());
  const std::string antigo = platform::ResolveCase(base + "Exe" + kSep + "VEK.ini");
  if (!platform::FileExists(antigo)) return;
  const std::string novo = platform::ResolveCase(base + "Exe" + kSep + "OrvantaERP.ini");
  CopiarArquivoConfiguracao(antigo, novo);
  CriarAtalhoERP();
}

void TfrmPrincipal::CriarAtalhoERP() {
  const std::string areaDeTrabalho = platform::DesktopFolder();
  const std::string antigo = areaDeTrabalho + kSep + "VEK.lnk";
  if (!platform::FileExists(antigo)) return;
  platform::DeleteFile(antigo);
  const std::string base = BaseInstalacao(edtCaminhoInstalacao->text());
  platform::ShellLink atalho;
  atalho.description = "ORVANTA ERP";
  atalho.target = platform::ResolveCase(base + "EXE" + kSep + "OrvantaERP.exe");
  atalho.arguments = "";
  atalho.workingDirectory = platform::ResolveCase(base + "EXE" + kSep);
  platform::SaveShellLink(atalho, areaDeTrabalho + kSep + "ORVANTA ERP.lnk");
}
