/*
 * Installs Firebird 3.0, migrates a database to it and unpacks IBExpert by writing batch files,
 * downloading the programs they need and running them. A batch that does not start or ends with a
 * status other than 0 becomes an exception, so the success boxes appear only after everything
 * worked. The installation and the migration work in a temporary folder that lives as long as the
 * operation; IBExpert goes straight into the installation folder. When the installation needs
 * administrator's rights, a second, elevated process can be started before the download; it waits
 * in ExecutarLoteLiberado until a signal file tells it to run the batch or give up.
 */
#include "update/Banco.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "base/PartialFile.h"
#include "base/Path.h"
#include "platform/Clock.h"
#include "platform/PathParts.h"
#include "platform/Platform.h"
#include "update/ArquivoLote.h"
#include "update/Arquivos.h"
#include "update/Executar.h"

namespace {

const char* const kArquivoLote = "instalacao.bat";
// File through which the unelevated process answers the waiting elevated one. Its first line is
// the whole message: "executar" runs the batch, other text ends the wait without running it.
const char* const kSinalLote = "liberar-instalacao";
const char* const kFalhaInstalacao = "Falha na instalação do Firebird 3.0";
const char* const kInstalacaoRecusada =
    "Instalação do Firebird cancelada: é preciso permissão de administrador.";
const char* const kBackup = "BANCO_FB2_5.FBK";

void GravarLote(const std::string& pCaminho, const std::vector<std::string>& pComandos) {
  const std::string conteudo = lote::ConteudoLote(pComandos, lote::EstiloDaPlataforma());
  lote::GravarArquivoLote(pCaminho, conteudo);
}

// Downloaded programs that a batch line starts need the execute bit outside Windows.
void TornarExecutavel([[maybe_unused]] const std::string& pCaminho) {
#ifndef _WIN32
  namespace fs = std::filesystem;
  // Receives the error so that permissions does not throw; it is then dropped, so a failure here
  // does not stop the operation by itself.
  std::error_code erro;
  fs::permissions(pCaminho, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, erro);
#endif
}

// A batch and how it runs: the operation's name starts its failure text.
struct TLote {
  std::string operacao;
  std::string arquivo;
  TExecucao execucao;
  std::string recusado;  // the text when the user refuses the administrator's rights
};

// Waits for the batch and turns its outcome into an exception, or returns when the status is 0.
// The tests go from the most specific to the most general: refused, no status at all, then a
// failing status.
void ExecutarLote(TRelatores& pRelatores, const TLote& pLote) {
  const platform::OpenOutcome resultado =
      ExecutarAguardar(pRelatores, pLote.arquivo, pLote.execucao);
  // Tested before the missing status, so a refused prompt is reported as Cancelado and not as a
  // program that could not run. With an empty `recusado` a refusal gets no text of its own and
  // falls through to the tests below.
  if (resultado.Declined() && !pLote.recusado.empty()) {
    throw EOperacao(TCodigoErro::Cancelado, pLote.recusado, pLote.arquivo);
  }
  if (!resultado.status) {
    throw EOperacao(
        TCodigoErro::ProgramaExterno,
        pLote.operacao + ": não foi possível executar " + pLote.arquivo + ": " + resultado.Reason(),
        pLote.arquivo);
  }
  if (*resultado.status != 0) {
    throw EOperacao(TCodigoErro::ProgramaExterno,
                    pLote.operacao + ": o arquivo " + pLote.arquivo + " terminou com o código " +
                        std::to_string(*resultado.status),
                    pLote.arquivo);
  }
}

// A restore must never read a backup left by an earlier run, so that one goes aside first.
void AfastarBackupAntigo(const std::string& pPastaBanco) {
  // The folder and the name are joined as they are, so the folder must come with its trailing
  // separator.
  const std::string backup = pPastaBanco + kBackup;
  if (!platform::NameExists(backup)) return;
  // The stamp goes down to the minute: a backup moved at 14:05 gets a name ending in
  // 1405_BANCO_FB2_5.FBK.
  const std::string destino =
      pPastaBanco + platform::clock::FormatLocal("%Y%m%d%H%M") + "_" + kBackup;
  if (platform::FileResult movido = platform::RenameNoReplace(backup, destino); !movido) {
    throw std::runtime_error("Não foi possível mover o backup antigo " + backup + " para " +
                             destino + ": " + movido.Reason());
  }
}

// Removes a file or a folder with everything in it; what cannot go stays.
void Remover(const std::string& pCaminho) {
  // No result is passed on: this runs in a destructor and in a catch block, where a new exception
  // would end the process or hide the first failure.
  if (platform::FileExists(pCaminho)) {
    platform::DeleteLeftover(pCaminho);
  } else {
    (void)platform::RemoveFolderTree(pCaminho);
  }
}

// A folder of its own under the user's temporary folder for what one operation downloads and
// runs, so nothing lands in the working folder (System32 for "Executar como administrador")
// and nothing stays: it goes, with everything in it, when the operation ends.
class TPastaTrabalho {
 public:
  TPastaTrabalho() {
    namespace fs = std::filesystem;
    const fs::path temporaria = fs::temp_directory_path();
    std::random_device aleatorio;
    for (int tentativa = 0; tentativa < 100 && FPasta.empty(); ++tentativa) {
      // The prefix has 12 characters, the 32-bit number at most 8 hexadecimal digits, plus the
      // terminator: 21 of the 32 bytes.
      char nome[32];
      std::snprintf(nome, sizeof nome, "atualizador-%08x", aleatorio());
      std::error_code erro;
      // create_directory returns false without an error when the folder already exists, so a taken
      // name just leads to the next attempt and another run's folder is never adopted. A real
      // error, such as no write permission, throws at once instead of being tried 100 times.
      if (fs::create_directory(temporaria / nome, erro)) {
        FPasta = base::Utf8FromPath(temporaria / nome) + platform::kSeparator;
      } else if (erro) {
        throw std::runtime_error("Não foi possível criar a pasta de trabalho em " +
                                 base::Utf8FromPath(temporaria) + ": " + erro.message());
      }
    }
    // Reached with an empty name only when all 100 attempts hit existing folders.
    if (FPasta.empty()) {
      throw std::runtime_error("Não foi possível criar a pasta de trabalho em " +
                               base::Utf8FromPath(temporaria));
    }
  }
  ~TPastaTrabalho() { Remover(FPasta); }
  TPastaTrabalho(const TPastaTrabalho&) = delete;
  TPastaTrabalho& operator=(const TPastaTrabalho&) = delete;

  // With its trailing separator.
  const std::string& Caminho() const { return FPasta; }

 private:
  // Empty until a folder has been created, which is also what keeps the constructor's loop going.
  std::string FPasta;
};

// A relative database path names a file of the working folder; the batch runs elsewhere.
std::string CaminhoAbsoluto(const std::string& pCaminho) {
  // When the path cannot be resolved it is returned unchanged. Otherwise "dados/../BANCO.FDB" seen
  // from /srv/app becomes "/srv/app/BANCO.FDB".
  std::error_code erro;
  const std::filesystem::path absoluto =
      std::filesystem::absolute(base::PathFromUtf8(pCaminho), erro);
  return erro ? pCaminho : base::Utf8FromPath(absoluto.lexically_normal());
}

}  // namespace

TFerramentasBanco::TFerramentasBanco(const TConfiguracoes& pConfiguracoes,
                                     IArmazenamento& pArmazenamento, TRelatores& pRelatores,
                                     std::string pAtualizador,
                                     std::shared_ptr<http::ITransport> pTransporte)
    : FConfiguracoes(pConfiguracoes),
      FRelatores(pRelatores),
      FAtualizador(std::move(pAtualizador)),
      FTransferencias(pConfiguracoes, pArmazenamento, pRelatores, std::move(pTransporte)) {}

void TFerramentasBanco::MostrarConcluido(const std::string& pTexto) {
  FRelatores.mensagens.Mostrar(TDonoMensagem::Tela, "Atualizador", pTexto, TIconeMensagem::Nenhum);
}

// ---------------------------------------------------------------------------------------
// Firebird 3.0 installation

void TFerramentasBanco::InstalarFirebird(bool p64Bits) {
  // Started here and not in Instalar, because MigrarBanco also calls Instalar inside an operation
  // it has already started.
  FTransferencias.IniciarOperacao();
  Instalar(p64Bits);
}

void TFerramentasBanco::Instalar(bool p64Bits) {
  const lote::TEstilo estilo = lote::EstiloDaPlataforma();
  // Must outlive the batch: its destructor deletes the folder, on return as on an exception, with
  // the installer and the batch in it.
  const TPastaTrabalho trabalho;
  const std::string& pasta = trabalho.Caminho();
  const std::string instalador = lote::NomeInstaladorFirebird(p64Bits);
  // Written before the download because the elevated process receives the path of this batch while
  // the installer is still on its way.
  GravarLote(pasta + kArquivoLote,
             lote::ComandosInstalacaoFirebird(
                 pasta, p64Bits,
                 lote::DesinstaladoresFirebird25(platform::ProgramFiles(),
                                                 platform::ProgramFilesX86(), estilo),
                 platform::FileExists, estilo));
  // A non-empty verb means the rights must still be asked for. With a program to elevate, the
  // prompt comes before the download; without one, the code below downloads first and the prompt
  // comes when the batch starts.
  if (!VerboParaAbrir(true, platform::IsElevated()).empty() && !FAtualizador.empty()) {
    InstalarComPermissaoAntes(pasta, instalador);
    return;
  }
  FTransferencias.BaixarComProgresso("instalacao/firebird", pasta + instalador);
  TornarExecutavel(pasta + instalador);
  // Uninstall and install need the administrator: one prompt covers the whole batch.
  ExecutarLote(FRelatores, {kFalhaInstalacao, pasta + kArquivoLote,
                            TExecucao{false, {}, true, pasta}, kInstalacaoRecusada});
}

// Order of the steps: prompt, download, signal, wait. A refused prompt therefore ends the
// installation before anything was downloaded.
void TFerramentasBanco::InstalarComPermissaoAntes(const std::string& pPasta,
                                                  const std::string& pInstalador) {
  const std::string lote = pPasta + kArquivoLote;
  const std::string sinal = pPasta + kSinalLote;
  // Last chance to stop on a cancel before the prompt appears and a second process exists.
  FRelatores.PararSeCancelado();
  FRelatores.log.AdicionarLog("Executando: " + lote);
  FRelatores.Detalhe("PEDIDA PERMISSÃO DE ADMINISTRADOR ANTES DO DOWNLOAD: " + lote);
  platform::OpenOptions opcoes;
  opcoes.verb = platform::kVerbRunAs;
  opcoes.workingFolder = pPasta;
  opcoes.arguments = {kModoLoteLiberado, lote, sinal};
  // Does not wait for the program to end: the elevated process polls for the signal while the
  // download runs here.
  platform::RunningProgram elevado = platform::Open(FAtualizador, opcoes);
  if (!elevado.Started()) {
    const platform::OpenOutcome resultado = elevado.Wait({});
    if (resultado.Declined()) throw EOperacao(TCodigoErro::Cancelado, kInstalacaoRecusada, lote);
    throw EOperacao(TCodigoErro::ProgramaExterno,
                    std::string(kFalhaInstalacao) + ": não foi possível executar " + FAtualizador +
                        ": " + resultado.Reason(),
                    FAtualizador);
  }
  // From here on the elevated process is waiting, so each way out has to write the signal; without
  // it that process would stay for up to an hour.
  try {
    FTransferencias.BaixarComProgresso("instalacao/firebird", pPasta + pInstalador);
    TornarExecutavel(pPasta + pInstalador);
  } catch (...) {
    // The elevated side runs nothing and ends; its folder goes with this one.
    base::WriteWholeFile(sinal, "desistir");
    (void)elevado.Wait(FRelatores.manterVivo);
    // Rethrows the original exception, so a cancel remains a cancel for the caller.
    throw;
  }
  // Only after the installer is complete and executable, since the other side starts the batch as
  // soon as it reads this word.
  base::WriteWholeFile(sinal, "executar");
  const platform::OpenOutcome resultado = elevado.Wait(FRelatores.manterVivo);
  FRelatores.Detalhe("PROGRAMA EXTERNO: " + lote +
                     (resultado.status ? " TERMINOU COM STATUS " + std::to_string(*resultado.status)
                                       : " NÃO PODE SER INICIADO: " + resultado.Reason()));
  // Status 1 may come from the batch or from ExecutarLoteLiberado, which returns it when it ran
  // nothing or got no status.
  if (!resultado.status || *resultado.status != 0) {
    throw std::runtime_error(
        std::string(kFalhaInstalacao) + ": o arquivo " + lote + " terminou com o código " +
        (resultado.status ? std::to_string(*resultado.status) : resultado.Reason()));
  }
}

// The elevated side of InstalarComPermissaoAntes. Its return value is the batch's status, or 1
// when the batch was not run or gave none.
int ExecutarLoteLiberado(const std::string& pLote, const std::string& pSinal) {
  // Both in the one work folder the unelevated side made: nothing else is run.
  if (platform::FolderOf(pLote) != platform::FolderOf(pSinal) || platform::FolderOf(pLote).empty())
    return 1;
  // A steady clock keeps the one-hour limit right even when the system time is changed meanwhile.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::hours(1);
  std::string sinal;
  // A file that does not exist yet and one that is still empty both leave `sinal` empty, so both
  // mean another 200 ms of waiting.
  while (sinal.empty() && std::chrono::steady_clock::now() < limite) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::ifstream arquivo(base::PathFromUtf8(pSinal), std::ios::binary);
    std::getline(arquivo, sinal);
  }
  // Covers the limit too: when the hour passes, `sinal` is still empty and the batch is not run.
  if (sinal != "executar") return 1;
  platform::OpenOptions opcoes;
  opcoes.workingFolder = platform::FolderOf(pLote);
  const platform::OpenOutcome resultado = platform::OpenAndWait(pLote, opcoes, {});
  return resultado.status ? *resultado.status : 1;
}

// The lock is not read; asking for it obliges the caller to have the installation reserved.
void TFerramentasBanco::InstalarFirebirdEAvisar(const TTravaInstalacao&, bool p64Bits) {
  InstalarFirebird(p64Bits);
  MostrarConcluido("Firebird 3.0 baixado e configurado com sucesso!");
}

// ---------------------------------------------------------------------------------------
// Database migration

void TFerramentasBanco::MigrarBanco(const std::string& pCaminhoBanco, bool pInstalarFB,
                                    bool p64Bits) {
  // Checked before the installation and the downloads, so a missing password stops the migration
  // with nothing changed.
  const std::string senha = FConfiguracoes.senhaSysdba;
  if (senha.empty()) {
    throw std::runtime_error(
        "Senha do SYSDBA não configurada: informe sysdba_password na seção [firebird] do "
        "arquivo de configuração");
  }
  FTransferencias.IniciarOperacao();
  // Uses and removes a work folder of its own; the migration creates another one below.
  if (pInstalarFB) Instalar(p64Bits);

  const lote::TEstilo estilo = lote::EstiloDaPlataforma();
  const std::string caminhoBanco = CaminhoAbsoluto(pCaminhoBanco);
  const std::string pastaBanco = platform::FolderOf(caminhoBanco);
  const TPastaTrabalho trabalho;
  const std::string& pasta = trabalho.Caminho();
  const lote::TComandosMigracao comandos = lote::ComandosMigracao(
      pasta, pastaBanco, caminhoBanco,
      lote::Gbak30(platform::ProgramFiles(), platform::ProgramFilesX86(), p64Bits, estilo), estilo);

  // After the optional installation, so a failure there leaves the old backup under its own name.
  AfastarBackupAntigo(pastaBanco);
  const std::string arquivoLote = pasta + kArquivoLote;
  GravarLote(arquivoLote, comandos.descompactar);
  const std::string& site = FConfiguracoes.siteDownload;
  FTransferencias.BaixarArquivo(site + "/release/instalacao/7za.exe", pasta + "7za.exe");
  TornarExecutavel(pasta + "7za.exe");
  FTransferencias.BaixarArquivo(
      site + "/release/instalacao//firebird/" + lote::NomePacoteMigracao(p64Bits),
      pasta + "migra_fb.zip");
  const std::string operacao = "Falha na migração do banco de dados";
  // Has to end with status 0 before the next step, which writes the second batch over the same
  // file. No environment is passed, so this batch runs without the password.
  ExecutarLote(FRelatores, {operacao, arquivoLote, TExecucao{false, {}, false, pasta}, {}});
  // gbak reads the password from its environment: it never reaches a file or a command line,
  // and only the batch that runs the backup tool gets it.
  GravarLote(arquivoLote, comandos.backupERestauracao);
  ExecutarLote(
      FRelatores,
      {operacao, arquivoLote, TExecucao{false, {{"ISC_PASSWORD", senha}}, false, pasta}, {}});
}

void TFerramentasBanco::MigrarBancoEAvisar(const TTravaInstalacao&,
                                           const std::string& pCaminhoBanco, bool pInstalarFB,
                                           bool p64Bits) {
  MigrarBanco(pCaminhoBanco, pInstalarFB, p64Bits);
  MostrarConcluido("FIREBIRD Migrado com sucesso!");
}

// ---------------------------------------------------------------------------------------
// IBExpert download

void TFerramentasBanco::BaixarIBExpert(const TTravaInstalacao&,
                                       const std::string& pPastaInstalacao) {
  FTransferencias.IniciarOperacao();
  const lote::TEstilo estilo = lote::EstiloDaPlataforma();
  const std::string& pasta = pPastaInstalacao;
  // The batch and both downloads are written into this folder, so it has to exist first.
  ExigirPasso(platform::CreateFolders(pasta), "Não foi possível criar a pasta " + pasta);
  const std::string arquivoLote = pasta + kArquivoLote;
  GravarLote(arquivoLote, lote::ComandosIBExpert(pasta, estilo));
  try {
    FTransferencias.BaixarComProgresso("instalacao/firebird", pasta + "ibexpert.zip");
    FTransferencias.BaixarComProgresso("instalacao", pasta + "7za.exe");
  } catch (...) {
    // A batch that never ran has nothing to tell.
    Remover(arquivoLote);
    // The failure goes on to the caller; only the batch is removed, and the folder stays because
    // it is the installation itself.
    throw;
  }
  TornarExecutavel(pasta + "7za.exe");
  ExecutarLote(FRelatores, {"Falha na descompactação do IBExpert", arquivoLote, {}, {}});
  MostrarConcluido("Ibexpert Baixado com sucesso!\r\n" + pasta + platform::kSeparator + "ibexpert");
}
