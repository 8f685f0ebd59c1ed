#include "update/Banco.h"

#include <filesystem>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "update/ArquivoLote.h"
#include "update/Executar.h"

namespace {

const char* const kArquivoLote = "instalacao.bat";
const char* const kBackup = "BANCO_FB2_5.FBK";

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
  const std::string conteudo = lote::ConteudoLote(pComandos, lote::EstiloDaPlataforma());
  lote::GravarArquivoLote(pCaminho, conteudo);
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

void ExecutarLote(TRelatores& pRelatores, const std::string& pOperacao,
                  const std::string& pArquivoLote, const platform::Environment& pAmbiente = {}) {
  const std::optional<int> status = ExecutarAguardar(pRelatores, pArquivoLote, false, pAmbiente);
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
  if (platform::FileResult movido = platform::RenameNoReplace(backup, destino); !movido) {
    throw std::runtime_error("Nao foi possivel mover o backup antigo " + backup + " para " +
                             destino + ": " + movido.Reason());
  }
}

// Removes files and folders when the operation ends, whatever its outcome.
class TRemoverAoSair {
 public:
  explicit TRemoverAoSair(std::vector<std::string> pCaminhos) : FCaminhos(std::move(pCaminhos)) {}
  ~TRemoverAoSair() {
    for (const std::string& caminho : FCaminhos) Remover(caminho);
  }
  TRemoverAoSair(const TRemoverAoSair&) = delete;
  TRemoverAoSair& operator=(const TRemoverAoSair&) = delete;

  static void Remover(const std::string& pCaminho) {
    std::error_code ignorado;
    std::filesystem::remove_all(
        std::filesystem::path(std::u8string(pCaminho.begin(), pCaminho.end())), ignorado);
  }

 private:
  std::vector<std::string> FCaminhos;
};

}  // namespace

TFerramentasBanco::TFerramentasBanco(const TConfiguracoes& pConfiguracoes,
                                     IArmazenamento& pArmazenamento, TRelatores& pRelatores)
    : FConfiguracoes(pConfiguracoes),
      FRelatores(pRelatores),
      FTransferencias(pConfiguracoes, pArmazenamento, pRelatores) {}

void TFerramentasBanco::MostrarConcluido(const std::string& pTexto) {
  FRelatores.mensagens.Mostrar(TDonoMensagem::Tela, "Atualizador", pTexto, TIconeMensagem::Nenhum);
}

// ---------------------------------------------------------------------------------------
// Firebird 3.0 installation

void TFerramentasBanco::InstalarFirebird(const std::string& pPastaInstalacao, bool p64Bits) {
  FTransferencias.IniciarOperacao();
  Instalar(pPastaInstalacao, p64Bits);
}

void TFerramentasBanco::Instalar(const std::string& pPastaInstalacao, bool p64Bits) {
  const lote::TEstilo estilo = lote::EstiloDaPlataforma();
  const std::string& pasta = pPastaInstalacao;
  platform::CreateFolders(pasta);
  const std::string instalador = lote::NomeInstaladorFirebird(p64Bits);
  GravarLote(pasta + kArquivoLote,
             lote::ComandosInstalacaoFirebird(
                 pasta, p64Bits,
                 lote::DesinstaladoresFirebird25(platform::ProgramFiles(),
                                                 platform::ProgramFilesX86(), estilo),
                 platform::FileExists, estilo));
  FTransferencias.BaixarComProgresso("instalacao/firebird", pasta + instalador);
  TornarExecutavel(pasta + instalador);
  ExecutarLote(FRelatores, "Falha na instalacao do Firebird 3.0", pasta + kArquivoLote);
}

void TFerramentasBanco::InstalarFirebirdEAvisar(const std::string& pPastaInstalacao, bool p64Bits) {
  InstalarFirebird(pPastaInstalacao, p64Bits);
  MostrarConcluido("Firebird 3.0 baixado e configurado com sucesso!");
}

// ---------------------------------------------------------------------------------------
// Database migration

void TFerramentasBanco::MigrarBanco(const std::string& pCaminhoBanco, bool pInstalarFB,
                                    const std::string& pPastaInstalacao, bool p64Bits) {
  const std::string senha = FConfiguracoes.senhaSysdba;
  if (senha.empty()) {
    throw std::runtime_error(
        "Senha do SYSDBA nao configurada: informe sysdba_password na secao [firebird] do "
        "arquivo de configuracao");
  }
  FTransferencias.IniciarOperacao();
  if (pInstalarFB) Instalar(pPastaInstalacao, p64Bits);

  const lote::TEstilo estilo = lote::EstiloDaPlataforma();
  const std::string pastaBanco = PastaDoArquivo(pCaminhoBanco);
  const std::vector<std::string> comandos = lote::ComandosMigracao(
      pastaBanco, pCaminhoBanco,
      lote::Gbak30(platform::ProgramFiles(), platform::ProgramFilesX86(), p64Bits, estilo), estilo);

  AfastarBackupAntigo(pastaBanco);
  const std::string arquivoLote = pastaBanco + kArquivoLote;
  // The package unpacks into a clean folder, and nothing the run brought stays behind: a
  // failed run can be run again.
  TRemoverAoSair::Remover(pastaBanco + "migra_fb");
  TRemoverAoSair removerAoSair(
      {arquivoLote, pastaBanco + "7za.exe", pastaBanco + "migra_fb.zip", pastaBanco + "migra_fb"});
  GravarLote(arquivoLote, comandos);

  const std::string& site = FConfiguracoes.siteDownload;
  FTransferencias.BaixarArquivo(site + "/release/instalacao/7za.exe", pastaBanco + "7za.exe");
  TornarExecutavel(pastaBanco + "7za.exe");
  FTransferencias.BaixarArquivo(
      site + "/release/instalacao//firebird/" + lote::NomePacoteMigracao(p64Bits),
      pastaBanco + "migra_fb.zip");
  // gbak reads the password from its environment: it never reaches a file or a command line.
  ExecutarLote(FRelatores, "Falha na migracao do banco de dados", arquivoLote,
               {{"ISC_PASSWORD", senha}});
}

void TFerramentasBanco::MigrarBancoEAvisar(const std::string& pCaminhoBanco, bool pInstalarFB,
                                           const std::string& pPastaInstalacao, bool p64Bits) {
  MigrarBanco(pCaminhoBanco, pInstalarFB, pPastaInstalacao, p64Bits);
  MostrarConcluido("FIREBIRD Migrado com sucesso!");
}

// ---------------------------------------------------------------------------------------
// IBExpert download

void TFerramentasBanco::BaixarIBExpert(const std::string& pPastaInstalacao) {
  FTransferencias.IniciarOperacao();
  const lote::TEstilo estilo = lote::EstiloDaPlataforma();
  const std::string& pasta = pPastaInstalacao;
  platform::CreateFolders(pasta);
  GravarLote(pasta + kArquivoLote, lote::ComandosIBExpert(pasta, estilo));
  FTransferencias.BaixarComProgresso("instalacao/firebird", pasta + "ibexpert.zip");
  FTransferencias.BaixarComProgresso("instalacao", pasta + "7za.exe");
  TornarExecutavel(pasta + "7za.exe");
  ExecutarLote(FRelatores, "Falha na descompactacao do IBExpert", pasta + kArquivoLote);
  MostrarConcluido("Ibexpert Baixado com sucesso!\r\n" + pasta + platform::kSeparator + "ibexpert");
}
