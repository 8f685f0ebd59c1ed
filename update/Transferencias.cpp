#include "update/Transferencias.h"

#include <stdexcept>

#include "transfer/ReleaseUrl.h"
#include "transfer/TIdHTTPProgress.h"

namespace {

std::runtime_error ErroDownload(const std::string& pDestino, const std::string& pCausa) {
  return std::runtime_error("Erro ao baixar \"" + pDestino + "\".\r\n" + pCausa);
}

void Buscar(const TConfiguracoes& pConfiguracoes, const std::string& pURL,
            const std::string& pDestino, TProgressBarSink pBarra) {
  TIdHTTPProgress http;
  http.ProgressBar = std::move(pBarra);
  http.IOHndl.SSLOptions.RootCertFile = pConfiguracoes.armazenamento.caFile;
  http.ProxyHost = pConfiguracoes.armazenamento.proxyHost;
  http.ProxyPort = pConfiguracoes.armazenamento.proxyPort;
  http.DownloadFile(pURL, pDestino);
}

}  // namespace

TTransferencias::TTransferencias(const TConfiguracoes& pConfiguracoes, TRelatores& pRelatores)
    : FConfiguracoes(pConfiguracoes), FRelatores(pRelatores) {}

void TTransferencias::BaixarComProgresso(const std::string& pPasta, const std::string& pDestino) {
  IProgresso& progresso = FRelatores.progresso;
  try {
    const std::string nome = FileNameOf(pDestino);
    const std::string url = ReleaseFileUrl(FConfiguracoes.enderecoRelease, pPasta, nome);
    progresso.InicioTransferencia(nome);
    FRelatores.ManterVivo();
    platform::DropUrlFromCache(url);
    TProgressBarSink barra{[&](int pMaximo) { progresso.MaximoTransferencia(pMaximo); },
                           [&](int pPosicao) { progresso.PosicaoTransferencia(pPosicao); },
                           [&] { return progresso.MaximoAtual(); },
                           [this] { FRelatores.ManterVivo(); }};
    Buscar(FConfiguracoes, url, pDestino, std::move(barra));
  } catch (const std::exception& e) {
    throw ErroDownload(pDestino, e.what());
  }
  progresso.FimTransferencia();
}

void TTransferencias::BaixarArquivo(const std::string& pURL, const std::string& pDestino) {
  FRelatores.log.AdicionarLog("BAIXANDO ARQUIVO: " + pURL + " PARA " + pDestino);
  try {
    Buscar(FConfiguracoes, pURL, pDestino, {});
  } catch (const std::exception& e) {
    throw ErroDownload(pDestino, e.what());
  }
  FRelatores.log.AdicionarLog("DOWNLOAD COMPLETO: " + pURL + " PARA " + pDestino);
}

void TTransferencias::Baixar(const std::string& pURL, const std::string& pDestino) {
  Buscar(FConfiguracoes, pURL, pDestino, {});
}
