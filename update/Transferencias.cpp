#include "update/Transferencias.h"

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "platform/Platform.h"
#include "release/SequenciaVista.h"
#include "release/Transporte.h"
#include "transfer/ReleaseUrl.h"
#include "transfer/TIdHTTPProgress.h"
#include "update/Ganchos.h"
#include "update/Texto.h"

namespace {

std::runtime_error ErroDownload(const std::string& pDestino, const std::string& pCausa) {
  return std::runtime_error("Erro ao baixar \"" + pDestino + "\".\r\n" + pCausa);
}

std::filesystem::path Caminho(const std::string& pUtf8) {
  return std::filesystem::path(std::u8string(pUtf8.begin(), pUtf8.end()));
}

// What a killed download of the same file left beside it ("dll.zip.0a1b2c3d.part") would
// stay for ever: it goes before the next download of that file.
void VarrerParciais(const std::string& pDestino) {
  const std::filesystem::path destino = Caminho(pDestino);
  const std::u8string nome = destino.filename().u8string();
  std::error_code erro;
  const std::filesystem::path pasta =
      destino.has_parent_path() ? destino.parent_path() : std::filesystem::path(".");
  for (std::filesystem::directory_iterator item(pasta, erro), fim; !erro && item != fim;
       item.increment(erro)) {
    const std::u8string outro = item->path().filename().u8string();
    const size_t tamanho = nome.size() + 1 + 8 + 5;  // name "." 8 hex digits ".part"
    if (outro.size() != tamanho || outro.compare(0, nome.size(), nome) != 0 ||
        outro[nome.size()] != u8'.' || outro.compare(tamanho - 5, 5, u8".part") != 0) {
      continue;
    }
    const std::u8string meio = outro.substr(nome.size() + 1, 8);
    if (meio.find_first_not_of(u8"0123456789abcdef") != std::u8string::npos) continue;
    std::error_code ignorado;
    std::filesystem::remove(item->path(), ignorado);
  }
}

using TConferir = std::function<void(const release::TConteudo&)>;

// pConferirTudo: pConferir compares every body with a published size, so an empty body
// of a file published empty is that file.
void Buscar(const TConfiguracoes& pConfiguracoes, const TRelatores& pRelatores,
            const std::string& pURL, const std::string& pDestino, TProgressBarSink pBarra,
            TDigestKinds pResumos, bool pConferirTudo, TConferir pConferir) {
  VarrerParciais(pDestino);
  TIdHTTPProgress http;
  http.ProgressBar = std::move(pBarra);
  http.Hooks = GanchosDownload(pRelatores, FileNameOf(pDestino));
  http.Retry = pConfiguracoes.tentativas;
  http.ReadTimeout = pConfiguracoes.esperaSemDadosMs;
  http.Digests = pResumos;
  http.CheckCoversEmptyBody = pConferirTudo;
  http.CheckBeforeCommit = [&](const TDownloadDigests& pDigests) {
    pConferir({static_cast<std::uint64_t>(pDigests.bytes), pDigests.md5, pDigests.sha256});
  };
  http.IOHndl.SSLOptions.RootCertFile = pConfiguracoes.armazenamento.caFile;
  http.ProxyHost = pConfiguracoes.armazenamento.proxyHost;
  http.ProxyPort = pConfiguracoes.armazenamento.proxyPort;
  http.DownloadFile(pURL, pDestino);
}

// The store's records carry an MD5; only the signed manifest asks for the SHA-256.
TDigestKinds ResumosDoBalde(const release::TConferenciaRelease& pConferencia) {
  return pConferencia.Assinada() ? TDigestKinds::Md5AndSha256 : TDigestKinds::Md5;
}

// The key of a release file: the folder of the release web address and the file's name.
std::string ChaveNoBalde(const std::string& pPasta, const std::string& pNome) {
  return pPasta.empty() ? pNome : pPasta + "/" + pNome;
}

std::string ArquivoSequencia(const TConfiguracoes& pConfiguracoes) {
  if (!pConfiguracoes.arquivoSequencia.empty()) return pConfiguracoes.arquivoSequencia;
  const std::string executavel = platform::ExecutablePath();
  const size_t barra = executavel.find_last_of(platform::kSeparator);
  return (barra == std::string::npos ? std::string() : executavel.substr(0, barra + 1)) +
         release::kArquivoSequencia;
}

}  // namespace

TTransferencias::TTransferencias(const TConfiguracoes& pConfiguracoes,
                                 IArmazenamento& pArmazenamento, TRelatores& pRelatores)
    : FConfiguracoes(pConfiguracoes), FArmazenamento(pArmazenamento), FRelatores(pRelatores) {}

TTransferencias::~TTransferencias() = default;

void TTransferencias::IniciarOperacao() {
  FConferencia.reset();
  FRegistros.clear();
  release::ConferirTransporte({FConfiguracoes.enderecoRelease, FConfiguracoes.siteDownload,
                               FConfiguracoes.armazenamento.protocol,
                               FConfiguracoes.armazenamento.serviceDomain});
  FConferencia = std::make_unique<release::TConferenciaRelease>(
      FArmazenamento.Release(), FConfiguracoes.chavePublica, ArquivoSequencia(FConfiguracoes),
      [this](const std::string& pLinha) { FRelatores.log.AdicionarLog(pLinha); });
}

void TTransferencias::LembrarRegistros(
    std::map<std::string, release::TRegistroPublicado> pRegistros) {
  FRegistros = std::move(pRegistros);
}

const release::TRegistroPublicado* TTransferencias::RegistroListado(
    const std::string& pChave) const {
  const auto registro = FRegistros.find(pChave);
  return registro == FRegistros.end() ? nullptr : &registro->second;
}

release::TConferenciaRelease& TTransferencias::Conferencia() {
  if (!FConferencia) IniciarOperacao();
  return *FConferencia;
}

void TTransferencias::BaixarComProgresso(const std::string& pPasta, const std::string& pDestino) {
  IProgresso& progresso = FRelatores.progresso;
  try {
    release::TConferenciaRelease& conferencia = Conferencia();
    const std::string nome = FileNameOf(pDestino);
    const std::string url = ReleaseFileUrl(FConfiguracoes.enderecoRelease, pPasta, nome);
    progresso.InicioTransferencia(nome);
    FRelatores.ManterVivo();
    platform::DropUrlFromCache(url);
    TProgressBarSink barra{[&](int pMaximo) { progresso.MaximoTransferencia(pMaximo); },
                           [&](int pPosicao) { progresso.PosicaoTransferencia(pPosicao); },
                           [&] { return progresso.MaximoAtual(); },
                           [this] { FRelatores.ManterVivo(); }};
    Buscar(FConfiguracoes, FRelatores, url, pDestino, std::move(barra), ResumosDoBalde(conferencia),
           true, [&](const release::TConteudo& pConteudo) {
             const std::string chave = ChaveNoBalde(pPasta, nome);
             conferencia.ConferirDoBucket(chave, pConteudo, RegistroListado(chave));
           });
  } catch (const http::ECancelled&) {
    throw;
  } catch (const std::exception& e) {
    throw ErroDownload(pDestino, e.what());
  }
  progresso.FimTransferencia();
}

void TTransferencias::BaixarArquivo(const std::string& pURL, const std::string& pDestino) {
  // A user and password in the address are never shown.
  const std::string endereco = http::RedactUrl(pURL);
  FRelatores.log.AdicionarLog("BAIXANDO ARQUIVO: " + endereco + " PARA " + pDestino);
  try {
    release::TConferenciaRelease& conferencia = Conferencia();
    // Unsigned, a download-site file has nothing to be checked against.
    Buscar(FConfiguracoes, FRelatores, pURL, pDestino, {},
           conferencia.Assinada() ? TDigestKinds::Md5AndSha256 : TDigestKinds::None,
           conferencia.Assinada(), [&](const release::TConteudo& pConteudo) {
             conferencia.ConferirDoSite(pURL, pConteudo);
           });
  } catch (const http::ECancelled&) {
    throw;
  } catch (const std::exception& e) {
    throw ErroDownload(pDestino, texto::SubstituirTodas(e.what(), pURL, endereco));
  }
  FRelatores.log.AdicionarLog("DOWNLOAD COMPLETO: " + endereco + " PARA " + pDestino);
}

void TTransferencias::Baixar(const std::string& pPasta, const std::string& pDestino) {
  release::TConferenciaRelease& conferencia = Conferencia();
  const std::string nome = FileNameOf(pDestino);
  const std::string url = ReleaseFileUrl(FConfiguracoes.enderecoRelease, pPasta, nome);
  platform::DropUrlFromCache(url);
  Buscar(FConfiguracoes, FRelatores, url, pDestino, {}, ResumosDoBalde(conferencia), true,
         [&](const release::TConteudo& pConteudo) {
           const std::string chave = ChaveNoBalde(pPasta, nome);
           conferencia.ConferirDoBucket(chave, pConteudo, RegistroListado(chave));
         });
}
