// Downloads with progress: release files through the release web address, and any URL.
#include <QApplication>
#include <QPointer>
#include <stdexcept>
#include <thread>

#include "app/TfrmPrincipal.h"
#include "platform/Platform.h"
#include "transfer/ReleaseUrl.h"
#include "transfer/TIdHTTPProgress.h"

namespace {

QString DeUtf8(const std::string& pTexto) { return QString::fromUtf8(pTexto); }

std::string TextoErroDownload(const std::string& pDestino, const std::string& pCausa) {
  return "Erro ao baixar \"" + pDestino + "\".\r\n" + pCausa;
}

// Fetches the URL with the network settings; the destination changes only on success.
void Baixar(const TConfiguracoes& pConfiguracoes, const std::string& pURL,
            const std::string& pDestino, TProgressBarSink pBarra) {
  // DownloadFile returns only when the transfer has ended, so the sink, the certificate file and
  // the proxy must be set before it.
  TIdHTTPProgress http;
  http.ProgressBar = std::move(pBarra);
  http.IOHndl.SSLOptions.RootCertFile = pConfiguracoes.armazenamento.caFile;
  http.ProxyHost = pConfiguracoes.armazenamento.proxyHost;
  http.ProxyPort = pConfiguracoes.armazenamento.proxyPort;
  http.DownloadFile(pURL, pDestino);
}

}  // namespace

// The file name in the address comes from pDestino, so the server must hold the file in pPasta
// under the name it gets on disk.
void TfrmPrincipal::BaixarComProgresso(const std::string& pPasta, const std::string& pDestino) {
  try {
    const std::string nome = FileNameOf(pDestino);
    const std::string url = ReleaseFileUrl(Configuracoes().enderecoRelease, pPasta, nome);
    lblDownload->setText("Baixando " + DeUtf8(nome) + "...");
    pbDownload->setVisible(true);
    lblDownload->setVisible(true);
    // The transfer runs on this thread: pending events are handled now so that the label and the
    // bar can appear before it starts.
    ProcessarMensagens();
    platform::DropUrlFromCache(url);
    // These functions capture this and live in Baixar's local object, so they are gone when that
    // call returns.
    TProgressBarSink barra{[this](int pMaximo) { pbDownload->setMaximum(pMaximo); },
                           [this](int pPosicao) { pbDownload->setValue(pPosicao); },
                           [this] { return pbDownload->maximum(); },
                           [this] { ProcessarMensagens(); }};
    Baixar(Configuracoes(), url, pDestino, std::move(barra));
  } catch (const std::exception& e) {
    throw std::runtime_error(TextoErroDownload(pDestino, e.what()));
  }
  pbDownload->setVisible(false);
  lblDownload->setVisible(false);
}

// In the foreground it blocks and throws on failure; with pSegundoPlano it returns at once and a
// failure reaches only the log.
void TfrmPrincipal::BaixarArquivo(const std::string& pURL, const std::string& pDestino,
                                  bool pSegundoPlano) {
  const QString concluido = "DOWNLOAD COMPLETO: " + DeUtf8(pURL) + " PARA " + DeUtf8(pDestino);
  AdicionarLog("BAIXANDO ARQUIVO: " + DeUtf8(pURL) + " PARA " + DeUtf8(pDestino));
  if (!pSegundoPlano) {
    try {
      Baixar(Configuracoes(), pURL, pDestino, {});
    } catch (const std::exception& e) {
      throw std::runtime_error(TextoErroDownload(pDestino, e.what()));
    }
    AdicionarLog(concluido);
    return;
  }
  // The worker never touches the window: its line travels to the GUI thread, and is
  // dropped there if the window has gone meanwhile.
  QPointer<TfrmPrincipal> janela(this);
  // The thread is detached and may outlive this call and the window, so it takes its own copies of
  // the settings and texts.
  std::thread([janela, concluido, configuracoes = Configuracoes(), pURL, pDestino] {
    QString linha = concluido;
    try {
      Baixar(configuracoes, pURL, pDestino, {});
    } catch (const std::exception& e) {
      // An exception leaving a thread's function would end the program, so the failure text
      // replaces the completion line.
      linha = DeUtf8(TextoErroDownload(pDestino, e.what()));
    }
    // janela is tested on the thread that owns the window, so the window cannot vanish between the
    // test and the emit.
    QMetaObject::invokeMethod(qApp, [janela, linha] {
      if (janela) emit janela->LogDeOutraThread(linha);
    });
  }).detach();
}
