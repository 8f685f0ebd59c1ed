// Database server tools: Firebird 3.0 installation, migration of a 2.5 database, IBExpert.
// Each writes its commands into the install batch file and runs it; a batch that cannot be
// started or that ends with a failing line ends the operation with a failure.
#include <QDir>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/ArquivoLote.h"
#include "app/TfrmPrincipal.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

namespace {

const char* const kArquivoLote = "instalacao.bat";
const char* const kBackup = "BANCO_FB2_5.FBK";

std::string Texto(const QLineEdit* pEdit) { return pEdit->text().toStdString(); }

// The folder part of a path, with its trailing separator.
std::string PastaDoArquivo(const std::string& pCaminho) {
#ifdef _WIN32
  const auto fim = pCaminho.find_last_of("\\/:");
#else
  const auto fim = pCaminho.find_last_of('/');
#endif
  return fim == std::string::npos ? std::string() : pCaminho.substr(0, fim + 1);
}

void GravarLote(const std::string& pCaminho, const std::vector<std::string>& pComandos) {
  lote::GravarArquivoLote(pCaminho, lote::ConteudoLote(pComandos, lote::EstiloDaPlataforma()));
}

// Downloaded programs that a batch line starts need the execute bit outside Windows.
void TornarExecutavel([[maybe_unused]] const std::string& pCaminho) {
#ifndef _WIN32
  namespace fs = std::filesystem;
  std::error_code erro;
  fs::permissions(pCaminho, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, erro);
#endif
}

void ExecutarLote(TfrmPrincipal& pJanela, const std::string& pOperacao,
                  const std::string& pArquivoLote, const platform::Environment& pAmbiente = {}) {
  const std::optional<int> status = pJanela.ExecutarAguardar(pArquivoLote, false, pAmbiente);
  if (!status) {
    throw std::runtime_error(pOperacao + ": nao foi possivel executar " + pArquivoLote);
  }
  if (*status != 0) {
    throw std::runtime_error(pOperacao + ": o arquivo " + pArquivoLote + " terminou com o codigo " +
                             std::to_string(*status));
  }
}

// A restore must never read a backup left by an earlier run, so that one goes aside first.
void AfastarBackupAntigo(const std::string& pPastaBanco) {
  const std::string backup = pPastaBanco + kBackup;
  if (!platform::NameExists(backup)) return;
  const std::string destino =
      pPastaBanco + platform::clock::FormatLocal("%Y%m%d%H%M") + "_" + kBackup;
  if (!platform::RenameNoReplace(backup, destino)) {
    throw std::runtime_error("Nao foi possivel mover o backup antigo " + backup + " para " +
                             destino);
  }
}

class TRemoverAoSair {
 public:
  explicit TRemoverAoSair(std::string pCaminho) : FCaminho(std::move(pCaminho)) {}
  ~TRemoverAoSair() { platform::DeleteFile(FCaminho); }
  TRemoverAoSair(const TRemoverAoSair&) = delete;
  TRemoverAoSair& operator=(const TRemoverAoSair&) = delete;

 private:
  std::string FCaminho;
};

void MostrarConcluido(IMensagens& pMensagens, const QString& pTexto) {
  pMensagens.Mostrar(nullptr, "Atualizador", pTexto, TIconeMensagem::Nenhum);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Firebird 3.0 installation

void TfrmPrincipal::InstalarFirebird() {
  const lote::TEstilo estilo = lote::EstiloDaPlataforma();
  const std::string pasta = Texto(edtCaminhoInstalacao);
  const bool x64 = rdgSistemaOperacional->ItemIndex() == 1;
  platform::CreateFolders(pasta);
  const std::string instalador = lote::NomeInstaladorFirebird(x64);
  GravarLote(pasta + kArquivoLote,
             lote::ComandosInstalacaoFirebird(
                 pasta, x64,
                 lote::DesinstaladoresFirebird25(platform::ProgramFiles(),
                                                 platform::ProgramFilesX86(), estilo),
                 platform::FileExists, estilo));
  BaixarComProgresso("instalacao/firebird", pasta + instalador);
  TornarExecutavel(pasta + instalador);
  ExecutarLote(*this, "Falha na instalacao do Firebird 3.0", pasta + kArquivoLote);
}

void TfrmPrincipal::btnBaixarFBClick() {
  TBloqueio bloqueio(*this);
  InstalarFirebird();
  MostrarConcluido(Mensagens(), "Firebird 3.0 baixado e configurado com sucesso!");
}

void TfrmPrincipal::edtCaminhoInstalacaoRightButtonClick() {
  SaveDialog->selectFile("Caminho da Insatalacao");
  if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty()) return;
  const std::string escolhido =
      QDir::toNativeSeparators(SaveDialog->selectedFiles().first()).toStdString();
  edtCaminhoInstalacao->setText(QString::fromStdString(PastaDoArquivo(escolhido)));
}

// ---------------------------------------------------------------------------------------
// Database migration

void TfrmPrincipal::MigrarBanco() {
  const std::string senha = Configuracoes().senhaSysdba;
  if (senha.empty()) {
    throw std::runtime_error(
        "Senha do SYSDBA nao configurada: informe sysdba_password na secao [firebird] do "
        "arquivo de configuracao");
  }
  if (chkInstalarFB->isChecked()) InstalarFirebird();

  const lote::TEstilo estilo = lote::EstiloDaPlataforma();
  const std::string caminhoBanco = Texto(edtCaminhoBD);
  const std::string pastaBanco = PastaDoArquivo(caminhoBanco);
  const bool x64 = rdgSistemaOperacional->ItemIndex() == 1;
  const std::vector<std::string> comandos = lote::ComandosMigracao(
      pastaBanco, caminhoBanco,
      lote::Gbak30(platform::ProgramFiles(), platform::ProgramFilesX86(), x64, estilo), estilo);

  AfastarBackupAntigo(pastaBanco);
  const std::string arquivoLote = pastaBanco + kArquivoLote;
  GravarLote(arquivoLote, comandos);
  TRemoverAoSair removerLote(arquivoLote);

  const std::string site = Configuracoes().siteDownload;
  BaixarArquivo(site + "/release/instalacao/7za.exe", pastaBanco + "7za.exe", false);
  TornarExecutavel(pastaBanco + "7za.exe");
  BaixarArquivo(site + "/release/instalacao//firebird/" + lote::NomePacoteMigracao(x64),
                pastaBanco + "migra_fb.zip", false);
  // gbak reads the password from its environment: it never reaches a file or a command line.
  ExecutarLote(*this, "Falha na migracao do banco de dados", arquivoLote,
               {{"ISC_PASSWORD", senha}});
}

void TfrmPrincipal::Button2Click() {
  TBloqueio bloqueio(*this);
  MigrarBanco();
  MostrarConcluido(Mensagens(), "FIREBIRD Migrado com sucesso!");
}

void TfrmPrincipal::edtCaminhoBDRightButtonClick() {
  OpenDialog->setNameFilter("BANCO (*.fdb)");
  if (OpenDialog->exec() != QDialog::Accepted || OpenDialog->selectedFiles().isEmpty()) return;
  edtCaminhoBD->setText(QDir::toNativeSeparators(OpenDialog->selectedFiles().first()));
}

// ---------------------------------------------------------------------------------------
// IBExpert download

void TfrmPrincipal::btnBaixarIBExpertClick() {
  TBloqueio bloqueio(*this);
  const lote::TEstilo estilo = lote::EstiloDaPlataforma();
  const std::string pasta = Texto(edtCaminhoInstalacao);
  platform::CreateFolders(pasta);
  GravarLote(pasta + kArquivoLote, lote::ComandosIBExpert(pasta, estilo));
  BaixarComProgresso("instalacao/firebird", pasta + "ibexpert.zip");
  BaixarComProgresso("instalacao", pasta + "7za.exe");
  TornarExecutavel(pasta + "7za.exe");
  ExecutarLote(*this, "Falha na descompactacao do IBExpert", pasta + kArquivoLote);
  MostrarConcluido(Mensagens(), QString::fromStdString("Ibexpert Baixado com sucesso!\r\n" + pasta +
                                                       platform::kSeparator + "ibexpert"));
}
