/*
 * Downloads release files and checks them against the signed manifest or, unsigned, the store's
 * records, before they count as arrived. A file is first tried as a patch over the installed copy,
 * then from the mirror, then from the release web address; a failed attempt falls to the next,
 * while a cancel ends the operation. IniciarOperacao builds the shared checker and mirror and
 * forgets the listed records, so records are handed over after it; the first use of the checker
 * starts an operation if none is open. In a batch, worker threads only transfer bytes, and checks,
 * logs and progress run on the calling thread through a queue.
 */
#include "update/Transferencias.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/Path.h"
#include "platform/PathParts.h"
#include "platform/Platform.h"
#include "release/Arquivos.h"
#include "release/Delta.h"
#include "release/SequenciaVista.h"
#include "release/Transporte.h"
#include "transfer/ReleaseUrl.h"
#include "transfer/TIdHTTPProgress.h"
#include "update/Ganchos.h"
#include "update/Pastas.h"
#include "update/Texto.h"

namespace {

// Made while the cause is handled, it keeps it nested.
EOperacao ErroDownload(const std::string& pArquivo, const std::string& pCausa) {
  return EOperacao(std::nullopt, "Erro ao baixar \"" + pArquivo + "\".\r\n" + pCausa, pArquivo);
}

const std::string& Mostrado(const TPedidoDownload& pPedido) {
  return pPedido.mostrado.empty() ? pPedido.destino : pPedido.mostrado;
}

// What a killed download of the same file left beside it ("dll.zip.0a1b2c3d.part") would
// stay for ever: it goes before the next download of that file.
void VarrerParciais(const std::string& pDestino) {
  const std::string pasta = platform::FolderOf(pDestino);
  if (pasta.empty()) return;  // destinations are full paths
  const std::string nome = platform::FileNameOf(pDestino);
  // For "dll.zip" this is 7 + 1 + 8 + 5 = 21 characters.
  const size_t tamanho = nome.size() + 1 + 8 + 5;  // name "." 8 hex digits ".part"
  for (const std::string& outro : platform::ListFolder(pasta)) {
    // The length is tested first: only a name of exactly that size makes the positions read after
    // it valid.
    if (outro.size() != tamanho || outro.compare(0, nome.size(), nome) != 0 ||
        outro[nome.size()] != '.' || outro.compare(tamanho - 5, 5, ".part") != 0) {
      continue;
    }
    // Only lower-case hex digits match, so a user's file such as "dll.zip.original.part" is left
    // alone.
    const std::string meio = outro.substr(nome.size() + 1, 8);
    if (meio.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    platform::DeleteLeftover(pasta + outro);
  }
}

using TConferir = std::function<void(const release::TConteudo&)>;

// pConferirTudo: pConferir compares every body with a published size, so an empty body
// of a file published empty is that file.
// A client with the settings' network, retries and checks; the caller adds the bar and hooks.
void Preparar(TIdHTTPProgress& pHttp, const TConfiguracoes& pConfiguracoes,
              std::shared_ptr<http::ITransport> pTransporte, TDigestKinds pResumos,
              bool pConferirTudo, TConferir pConferir) {
  pHttp.Transport = std::move(pTransporte);
  pHttp.Retry = pConfiguracoes.tentativas;
  pHttp.ReadTimeout = pConfiguracoes.esperaSemDadosMs;
  pHttp.Digests = pResumos;
  // Set from the caller because an unsigned download-site file has no published size that could
  // vouch for an empty body.
  pHttp.CheckCoversEmptyBody = pConferirTudo;
  // The checker refuses a body by throwing. The digests given here are of the kinds chosen in
  // pResumos, so pConferir must look at the same kind.
  pHttp.CheckBeforeCommit = [pConferir = std::move(pConferir)](const TDownloadDigests& pDigests) {
    pConferir({static_cast<std::uint64_t>(pDigests.bytes), pDigests.md5, pDigests.sha256});
  };
  pHttp.IOHndl.SSLOptions.RootCertFile = pConfiguracoes.armazenamento.caFile;
  pHttp.ProxyHost = pConfiguracoes.armazenamento.proxyHost;
  pHttp.ProxyPort = pConfiguracoes.armazenamento.proxyPort;
}

// Fetches one address into pDestino on the calling thread. Without pGanchos the hooks report
// straight to the window and logs, so a worker thread must pass its own.
void Buscar(const TConfiguracoes& pConfiguracoes, std::shared_ptr<http::ITransport> pTransporte,
            const TRelatores& pRelatores, const std::string& pURL, const std::string& pDestino,
            TProgressBarSink pBarra, TDigestKinds pResumos, bool pConferirTudo, TConferir pConferir,
            int64_t pMaximo = -1, const http::THooks* pGanchos = nullptr) {
  VarrerParciais(pDestino);
  TIdHTTPProgress http;
  Preparar(http, pConfiguracoes, std::move(pTransporte), pResumos, pConferirTudo,
           std::move(pConferir));
  http.MaxBytes = pMaximo;
  http.ProgressBar = std::move(pBarra);
  http.Hooks = pGanchos ? *pGanchos : GanchosDownload(pRelatores, platform::FileNameOf(pDestino));
  http.DownloadFile(pURL, pDestino);
}

// Work the transfer threads hand to the thread that reports: the window, the logs and the
// store are used from that one thread only.
class TFilaDoCoordenador {
 public:
  // Callable from any thread. The lock is released before the notice, so the woken thread does not
  // have to wait for it.
  void Postar(std::function<void()> pTarefa) {
    {
      std::lock_guard<std::mutex> trava(FMutex);
      FTarefas.push_back(std::move(pTarefa));
    }
    FAviso.notify_one();
  }
  // Runs `pTarefa` on the reporting thread and waits for it; its failure comes back here.
  void Executar(const std::function<void()>& pTarefa) {
    // The promise and the captured references live on this stack frame, which is sound because
    // get() does not return before the task has run. Calling this on the reporting thread would
    // hang it, as it would wait for work only it can do.
    std::promise<void> feito;
    std::future<void> resultado = feito.get_future();
    Postar([&] {
      try {
        pTarefa();
        feito.set_value();
      } catch (...) {
        // Caught here, the failure does not break the reporting loop; get() throws it again in the
        // transfer thread that asked.
        feito.set_exception(std::current_exception());
      }
    });
    resultado.get();
  }
  // Each transfer thread calls this once, after its last Postar: the end of the queue is judged
  // from this count, so a task posted later could be left unrun.
  void Terminou() {
    {
      std::lock_guard<std::mutex> trava(FMutex);
      ++FTerminados;
    }
    FAviso.notify_one();
  }
  // On the reporting thread: runs what is pending, waiting up to `pEspera` for something.
  // False once every transfer thread has ended and nothing is left.
  bool Atender(size_t pThreads, std::chrono::milliseconds pEspera) {
    std::deque<std::function<void()>> tarefas;
    bool fim = false;
    {
      std::unique_lock<std::mutex> trava(FMutex);
      // The condition is tested under the lock, so a task posted just before the wait is not
      // missed. When the time runs out the call goes on with no tasks, which lets the caller
      // redraw and poll for a cancel.
      FAviso.wait_for(trava, pEspera, [&] { return !FTarefas.empty() || FTerminados == pThreads; });
      // The tasks are taken out under the lock and run without it, so threads can go on posting
      // meanwhile and a task may itself post.
      tarefas.swap(FTarefas);
      // The end needs an empty batch too: if the last thread posted a log line and then ended,
      // this call runs the line and returns true, and the next one returns false.
      fim = FTerminados == pThreads && tarefas.empty();
    }
    for (std::function<void()>& tarefa : tarefas) tarefa();
    return !fim;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FAviso;
  std::deque<std::function<void()>> FTarefas;
  // Only grows, so one queue serves one batch of threads.
  size_t FTerminados = 0;
};

// The store's records carry an MD5; the signed manifest, a SHA-256 that decides alone.
TDigestKinds ResumosDoBalde(const release::TConferenciaRelease& pConferencia) {
  return pConferencia.Assinada() ? TDigestKinds::Sha256 : TDigestKinds::Md5;
}

// The key of a release file: the folder of the release web address and the file's name.
std::string ChaveNoBalde(const std::string& pPasta, const std::string& pNome) {
  return pPasta.empty() ? pNome : pPasta + "/" + pNome;
}

void Remover(const std::string& pCaminho) {
  // With an error code the removal does not throw on a file in use or missing. That matters in the
  // handlers that call it, where a new exception would take the place of the one being handled.
  std::error_code ignorado;
  std::filesystem::remove(base::PathFromUtf8(pCaminho), ignorado);
}

// How each release file came, patch or whole, and the bytes it cost: in the operation log
// for the operator, exact in the support log.
void RegistrarTrazido(const TRelatores& pRelatores, const std::string& pChave, bool pPatch,
                      std::uint64_t pBaixados, std::uint64_t pTamanho) {
  const double baixados = static_cast<double>(pBaixados), tamanho = static_cast<double>(pTamanho);
  if (pPatch) {
    // For a file of 1000 bytes made from a patch of 250 this is 100 * 750 / 1000 = 75. A size of
    // zero is answered apart to avoid dividing by it.
    const int economia =
        pTamanho == 0 ? 0 : static_cast<int>(100.0 * (tamanho - baixados) / tamanho);
    pRelatores.log.AdicionarLog(pChave + " veio por patch: " + texto::Tamanho(baixados) +
                                " baixados em vez de " + texto::Tamanho(tamanho) +
                                " (economia de " + std::to_string(economia) + "%)");
  } else {
    pRelatores.log.AdicionarLog(pChave + " veio completo: " + texto::Tamanho(baixados) +
                                " baixados");
  }
  // The sizes are unsigned, so the difference is taken only when it is positive; a file that came
  // whole, with both numbers equal, shows a saving of 0.
  pRelatores.Detalhe("ARQUIVO " + pChave + (pPatch ? " POR PATCH: " : " COMPLETO: ") +
                     std::to_string(pBaixados) + " bytes baixados de " + std::to_string(pTamanho) +
                     ", economia de " +
                     std::to_string(pTamanho > pBaixados ? pTamanho - pBaixados : 0) + " bytes");
}

// With the signed manifest listing a patch from the installed file's content (the smallest
// of those it lists for that base), the new build is made from the installed file and the
// patch, and checked, into `pDestino`. False when the whole file must come instead; the log
// says why, and nothing is left behind.
// What fetches a key (the mirror first, then the web address) into a file, checked.
bool ViaPatch(const TRelatores& pRelatores, const release::TConferenciaRelease& pConferencia,
              const std::string& pChave, const std::string& pBase, const std::string& pDestino,
              TProgressBarSink pBarra, const TTransferencias::TBuscaChave& pBuscar) {
  const release::TManifesto* manifesto = pConferencia.ManifestoAssinado();
  const release::TEntradaManifesto* entrada = pConferencia.EntradaAssinada(pChave);
  // These are the ordinary cases with no patch to try: no signed manifest, a file without patches,
  // or nothing installed to start from. They return without a log line.
  if (!manifesto || !entrada || !release::TemPatches(*manifesto, pChave) || pBase.empty() ||
      !platform::FileExists(pBase)) {
    return false;
  }
  const auto recusar = [&](const std::string& pMotivo) {
    pRelatores.log.AdicionarLog("PATCH DE " + pChave + " NÃO USADO (" + pMotivo +
                                "): BAIXANDO O ARQUIVO COMPLETO");
    return false;
  };
  // Asked before anything is read or fetched, with the new size standing for both sizes, since the
  // installed file has not been opened yet.
  if (release::JanelaDoPatch(entrada->size, entrada->size) == 0) {
    return recusar("arquivo grande demais para um patch");
  }
  // Both working files lie beside the destination, so the finished one takes its name within the
  // same folder.
  const std::string arquivoPatch = pDestino + ".patch";
  const std::string aplicado = pDestino + ".aplicado";
  const auto limpar = [&] {
    Remover(arquivoPatch);
    Remover(aplicado);
  };
  std::optional<release::TPatchListado> patch;
  try {
    // The patch is applied to the very bytes hashed here: a file changed after its hash
    // cannot reach the patch.
    const std::string base = release::LerArquivo(pBase);
    // Patches are looked up by the hash of the installed content, so a file the user altered finds
    // none and is fetched whole.
    const std::vector<release::TPatchListado> daBase =
        release::PatchesDaBase(*manifesto, pChave, release::Sha256DosBytes(base).sha256hex);
    if (daBase.empty()) return recusar("o arquivo instalado não é a base do patch");
    patch = daBase.front();
    // Tested before the key is used to fetch anything.
    if (!release::PatchDaChave(pChave, patch->chave)) {
      return recusar("o patch " + patch->chave + " está fora da pasta de patches do arquivo");
    }
    // A patch of 900 bytes for a file of 900 saves nothing, so equal sizes are refused too. Past
    // this point the saving logged at the end is above zero bytes.
    if (patch->size >= entrada->size) return recusar("o patch não é menor que o arquivo");
    // The patch is itself checked by size and SHA-256 before it is applied; its listed size is
    // also the limit given to the mirror.
    pBuscar(
        patch->chave, arquivoPatch, std::move(pBarra),
        [&](const release::TConteudo& pConteudo) {
          release::ConferirComEsperado(patch->chave, pConteudo, patch->size, patch->sha256hex);
        },
        patch->size);
    // Applying can take long on a large file, so the callback keeps the window alive and turns the
    // operator's cancel into an exception that ends the work.
    const release::TConteudo resultado = release::AplicarPatch(
        patch->formato, base, arquivoPatch, aplicado, entrada->size, [&](std::uint64_t) {
          pRelatores.ManterVivo();
          if (pRelatores.Cancelado()) throw http::ECancelled();
        });
    // The result is checked under its working name, so a wrong one does not touch the file already
    // at pDestino.
    release::ConferirComEsperado(pChave, resultado, entrada->size, entrada->sha256hex);
    if (const platform::FileResult trocado = platform::ReplaceFile(aplicado, pDestino); !trocado) {
      throw std::runtime_error("Não foi possível gravar " + pDestino + ": " + trocado.Reason());
    }
  } catch (const http::ECancelled&) {
    // A cancel must leave here as a cancel: treated as a refusal, it would start the download of
    // the whole file.
    limpar();
    throw;
  } catch (const std::exception& erro) {
    // Any other failure, from the network, a check or the disk, only costs the patch: the caller
    // gets false and brings the whole file.
    limpar();
    return recusar(erro.what());
  }
  limpar();
  RegistrarTrazido(pRelatores, pChave, true, patch->size, entrada->size);
  return true;
}

}  // namespace

TTransferencias::TTransferencias(const TConfiguracoes& pConfiguracoes,
                                 IArmazenamento& pArmazenamento, TRelatores& pRelatores,
                                 std::shared_ptr<http::ITransport> pTransporte)
    : FConfiguracoes(pConfiguracoes),
      FArmazenamento(pArmazenamento),
      FRelatores(pRelatores),
      FTransporte(std::move(pTransporte)) {}

TTransferencias::~TTransferencias() = default;

void TTransferencias::IniciarOperacao() {
  // The checker holds a pointer to the mirror's release side, which in turn is built on the
  // mirror. They are therefore released in that order, checker first, and built below in the
  // reverse one.
  FConferencia.reset();
  FRegistros.clear();
  // Runs before a new checker exists: if it throws, FConferencia stays empty and the next call to
  // Conferencia() starts the operation again instead of using a half-built one.
  release::ConferirTransporte({FConfiguracoes.enderecoRelease, FConfiguracoes.siteDownload,
                               FConfiguracoes.armazenamento.protocol,
                               FConfiguracoes.armazenamento.serviceDomain});
  FEspelhoRelease.reset();
  FEspelho.reset();
  // With no mirror set both pointers stay null, which the rest of the code reads as "no mirror".
  if (!FConfiguracoes.espelho.empty()) {
    FEspelho = std::make_unique<TEspelho>(FConfiguracoes.espelho, FConfiguracoes, FTransporte);
    FEspelhoRelease = std::make_unique<TEspelhoRelease>(*FEspelho);
  }
  FConferencia = std::make_unique<release::TConferenciaRelease>(
      FArmazenamento.Release(), FConfiguracoes.chavePublica, ArquivoSequencia(FConfiguracoes),
      [this](const std::string& pLinha) { FRelatores.log.AdicionarLog(pLinha); },
      FEspelhoRelease.get(), FEspelho ? FEspelho->Nome() : std::string());
}

const release::TManifesto* TTransferencias::ManifestoAssinado() {
  return Conferencia().ManifestoAssinado();
}

// The size that bounds a copy from the mirror, from the first source that has it: the signed
// manifest, the records of the listing, then a query to the store. None means the mirror is not
// asked. It may use the store and the log, so it belongs on the reporting thread.
std::optional<std::uint64_t> TTransferencias::TamanhoPublicado(const std::string& pChave) {
  if (const release::TEntradaManifesto* entrada = Conferencia().EntradaAssinada(pChave)) {
    return entrada->size;
  }
  if (Conferencia().Assinada()) return std::nullopt;  // not listed: it will be refused
  if (const release::TRegistroPublicado* registro = RegistroListado(pChave)) return registro->size;
  try {
    if (const auto registro = FArmazenamento.Release().Cabecalho(pChave)) return registro->size;
  } catch (const http::ECancelled&) {
    throw;
  } catch (const std::exception& erro) {
    // Unsigned, only the store's record vouches for a file: without it the mirror is not used.
    FRelatores.log.AdicionarLog("ESPELHO NÃO USADO PARA " + pChave +
                                ": sem [release] public_key, somente o registro do "
                                "armazenamento confere o arquivo, e ele não respondeu (" +
                                erro.what() + ")");
  }
  return std::nullopt;
}

// True when the mirror delivered the file and it passed pConferir; false sends the caller to the
// web address. It can run on a transfer thread, so it logs, checks and polls only through what the
// caller passed, and the checker must already exist by then.
bool TTransferencias::DoEspelho(const std::string& pChave, const std::string& pDestino,
                                const std::optional<std::uint64_t>& pMaximo,
                                TProgressBarSink pBarra, const TConferir& pConferir,
                                const std::function<void(const std::string&)>& pLogar,
                                const http::THooks& pGanchos) {
  if (!FEspelho || !pMaximo) return false;
  try {
    if (FEspelho->EhPasta()) {
      const std::string origem = CaminhoDaChave(FEspelho->Pasta(), pChave);
      // The bar counts in int, so large sizes are scaled: 5,000,000,000 / INT_MAX gives 2, the
      // divisor is 3 and the maximum 1,666,666,666. Below INT_MAX bytes the divisor is 1.
      const int64_t divisor = static_cast<int64_t>(*pMaximo / INT_MAX + 1);
      // Callers without a bar pass an empty sink, so each function is tested before it is called.
      if (pBarra.setBytes) pBarra.setBytes(static_cast<int64_t>(*pMaximo));
      if (pBarra.setMaximum) pBarra.setMaximum(static_cast<int>(*pMaximo / divisor));
      // The folder copy does not go through Buscar, which sweeps for the web mirror.
      VarrerParciais(pDestino);
      CopiarConferido(origem, pDestino, *pMaximo, !Conferencia().Assinada(), pConferir,
                      [&](std::uint64_t pCopiados) {
                        if (pBarra.setPosition)
                          pBarra.setPosition(static_cast<int>(pCopiados / divisor));
                        if (pBarra.processMessages) pBarra.processMessages();
                        // A throw from the progress callback is how a cancel gets out of the copy.
                        if (pGanchos.cancelled && pGanchos.cancelled()) throw http::ECancelled();
                      });
    } else {
      // Split at the last slash: "a/b/c.dll" gives the folder "a/b" and the name "c.dll"; a key
      // without a slash has an empty folder.
      const size_t barra = pChave.rfind('/');
      const std::string url = barra == std::string::npos
                                  ? ReleaseFileUrl(FEspelho->Endereco(), "", pChave)
                                  : ReleaseFileUrl(FEspelho->Endereco(), pChave.substr(0, barra),
                                                   pChave.substr(barra + 1));
      Buscar(FConfiguracoes, FTransporte, FRelatores, url, pDestino, std::move(pBarra),
             ResumosDoBalde(Conferencia()), true, pConferir, static_cast<int64_t>(*pMaximo),
             &pGanchos);
    }
  } catch (const http::ECancelled&) {
    throw;
  } catch (const std::exception& erro) {
    // A body that fails its check lands here as well, so a stale or damaged mirror copy leads to
    // the web address and not to a failed operation.
    pLogar("ESPELHO " + FEspelho->Nome() + " NÃO SERVIU " + pChave + " (" + erro.what() +
           "): BAIXANDO DO ARMAZENAMENTO");
    return false;
  }
  pLogar("ARQUIVO " + pChave + " VEIO DO ESPELHO " + FEspelho->Nome());
  return true;
}

void TTransferencias::BuscarDasFontes(const std::string& pChave, const std::string& pDestino,
                                      TProgressBarSink pBarra, TDigestKinds pResumos,
                                      const TConferir& pConferir,
                                      const std::optional<std::uint64_t>& pMaximo) {
  // The bar is copied here, not moved, because the download below still needs it when the mirror
  // does not serve the file.
  if (DoEspelho(
          pChave, pDestino, pMaximo, pBarra, pConferir,
          [this](const std::string& pLinha) { FRelatores.log.AdicionarLog(pLinha); },
          GanchosDownload(FRelatores, platform::FileNameOf(pDestino)))) {
    return;
  }
  const size_t barra = pChave.rfind('/');
  const std::string url = barra == std::string::npos
                              ? ReleaseFileUrl(FConfiguracoes.enderecoRelease, "", pChave)
                              : ReleaseFileUrl(FConfiguracoes.enderecoRelease,
                                               pChave.substr(0, barra), pChave.substr(barra + 1));
  platform::DropUrlFromCache(url);
  // pMaximo bounds only the mirror; here the check alone decides.
  Buscar(FConfiguracoes, FTransporte, FRelatores, url, pDestino, std::move(pBarra), pResumos, true,
         pConferir);
}

// Replaces the whole set. Call it after the operation has started, since IniciarOperacao clears
// the records.
void TTransferencias::LembrarRegistros(
    std::map<std::string, release::TRegistroPublicado> pRegistros) {
  FRegistros = std::move(pRegistros);
}

const release::TRegistroPublicado* TTransferencias::RegistroListado(
    const std::string& pChave) const {
  const auto registro = FRegistros.find(pChave);
  // Points into the map, so it holds only until the records are replaced or a new operation
  // starts.
  return registro == FRegistros.end() ? nullptr : &registro->second;
}

release::TConferenciaRelease& TTransferencias::Conferencia() {
  if (!FConferencia) IniciarOperacao();
  return *FConferencia;
}

void TTransferencias::BaixarComProgresso(const std::string& pPasta, const std::string& pDestino,
                                         const std::string& pBase, const std::string& pMostrado) {
  IProgresso& progresso = FRelatores.progresso;
  try {
    release::TConferenciaRelease& conferencia = Conferencia();
    const std::string nome = platform::FileNameOf(pDestino);
    const std::string url = ReleaseFileUrl(FConfiguracoes.enderecoRelease, pPasta, nome);
    progresso.InicioTransferencia(nome);
    FRelatores.ManterVivo();
    platform::DropUrlFromCache(url);
    TProgressBarSink barra{[&](int pMaximo) { progresso.MaximoTransferencia(pMaximo); },
                           [&](int pPosicao) { progresso.PosicaoTransferencia(pPosicao); },
                           [&] { return progresso.MaximoAtual(); },
                           [this] { FRelatores.ManterVivo(); },
                           [&](int64_t pBytes) { progresso.BytesTransferencia(pBytes); }};
    const std::string chave = ChaveNoBalde(pPasta, nome);
    // The bar is passed by copy, as the whole download takes it over when the patch is refused.
    if (!ViaPatch(FRelatores, conferencia, chave, pBase, pDestino, barra, BuscaDasFontes())) {
      std::uint64_t bytes = 0;
      // The size is looked up only when there is a mirror, which spares a query to the store
      // otherwise.
      BuscarDasFontes(
          chave, pDestino, std::move(barra), ResumosDoBalde(conferencia),
          [&](const release::TConteudo& pConteudo) {
            conferencia.ConferirDoBucket(chave, pConteudo, RegistroListado(chave));
            // Set only after the check passed, so the log shows the size of the accepted body.
            bytes = pConteudo.size;
          },
          FEspelho ? TamanhoPublicado(chave) : std::nullopt);
      RegistrarTrazido(FRelatores, chave, false, bytes, bytes);
    }
  } catch (const http::ECancelled&) {
    throw;
  } catch (const std::exception& e) {
    throw ErroDownload(pMostrado.empty() ? pDestino : pMostrado, e.what());
  }
  progresso.FimTransferencia();
}

// Runs in three stages: patches one by one on this thread, then the remaining files on up to
// kSimultaneas threads while this thread serves them, then the log of what came. The first failure
// stops the batch and is thrown with the index of its file.
void TTransferencias::BaixarVarios(const std::vector<TPedidoDownload>& pPedidos) {
  const size_t total = pPedidos.size();
  if (total == 0) return;
  IProgresso& progresso = FRelatores.progresso;
  // Built here, before any thread exists, so the threads never race to create it.
  release::TConferenciaRelease& conferencia = Conferencia();
  const TDigestKinds resumos = ResumosDoBalde(conferencia);

  // The atomic fields are written by a transfer thread and read by the bar. The plain ones need no
  // lock: they are set before the threads start, except `bytes`, which is written and read on the
  // reporting thread.
  struct TEstado {
    std::string url, chave, nome;
    int64_t tamanho = 0;                // published size, or 0 when unknown
    bool listado = false;               // the listing gave `tamanho`
    std::atomic<int64_t> anunciado{0};  // the size its download announced
    std::atomic<int> maximo{0}, posicao{0};
    std::atomic<bool> chegou{false};
    bool porPatch = false;
    std::optional<std::uint64_t> maximoEspelho;  // none: the mirror is not asked
    std::uint64_t bytes = 0;                     // of the whole file, once checked
  };
  // Sized once and never grown: atomics cannot be moved, and the threads keep references to the
  // elements.
  std::vector<TEstado> estados(total);
  for (size_t i = 0; i < total; ++i) {
    TEstado& e = estados[i];
    e.nome = platform::FileNameOf(pPedidos[i].destino);
    e.url = ReleaseFileUrl(FConfiguracoes.enderecoRelease, pPedidos[i].pasta, e.nome);
    e.chave = ChaveNoBalde(pPedidos[i].pasta, e.nome);
    if (const release::TRegistroPublicado* registro = RegistroListado(e.chave)) {
      e.tamanho = static_cast<int64_t>(registro->size);
      e.listado = true;
    }
    platform::DropUrlFromCache(e.url);
  }
  // Patches are small: they come first, one after the other; what they cannot make comes
  // whole below.
  for (size_t i = 0; i < total; ++i) {
    TEstado& e = estados[i];
    e.porPatch = ViaPatch(FRelatores, conferencia, e.chave, pPedidos[i].base, pPedidos[i].destino,
                          {}, BuscaDasFontes());
    // Asked now because it may query the store and write to the log, which the threads must not
    // do.
    if (!e.porPatch && FEspelho) e.maximoEspelho = TamanhoPublicado(e.chave);
    e.chegou = e.porPatch;
  }

  TFilaDoCoordenador fila;
  std::atomic<size_t> proximo{0};
  std::atomic<bool> parar{false};
  std::mutex mutexFalha;
  std::exception_ptr falha;

  auto baixarUm = [&](size_t i) {
    TEstado& e = estados[i];
    const std::string& destino = pPedidos[i].destino;
    VarrerParciais(destino);
    const TConferir conferir = [&](const release::TConteudo& pConteudo) {
      // The checker and the records are used on the reporting thread, while this thread waits. A
      // refusal comes back as an exception here and fails this download.
      fila.Executar([&] {
        conferencia.ConferirDoBucket(e.chave, pConteudo, RegistroListado(e.chave));
        e.bytes = pConteudo.size;
      });
    };
    // The bar's functions only store numbers; the reporting thread reads them on its next round.
    TProgressBarSink barra{[&e](int pMaximo) { e.maximo = pMaximo; },
                           [&e](int pPosicao) { e.posicao = pPosicao; },
                           [&e] { return e.maximo.load(); },
                           {},
                           [&e](int64_t pBytes) { e.anunciado = pBytes; }};
    const http::THooks daJanela = GanchosDownload(FRelatores, e.nome);
    http::THooks ganchos;
    ganchos.keepAlive = [] {};  // the reporting thread pumps
    // One flag serves both reasons to stop, a failure of another file and the operator's cancel.
    ganchos.cancelled = [&parar] { return parar.load(); };
    // The hooks and the notice are copied into the task, because it can run after this function
    // has returned.
    ganchos.onRetry = [&fila, daJanela](const http::TRetryNotice& pAviso) {
      fila.Postar([daJanela, pAviso] { daJanela.onRetry(pAviso); });
    };
    ganchos.onRecord = [&fila, daJanela](const http::TRequestRecord& pRegistro) {
      fila.Postar([daJanela, pRegistro] { daJanela.onRecord(pRegistro); });
    };
    if (DoEspelho(
            e.chave, destino, e.maximoEspelho, barra, conferir,
            [&fila, this](const std::string& pLinha) {
              fila.Postar([this, pLinha] { FRelatores.log.AdicionarLog(pLinha); });
            },
            ganchos)) {
      e.chegou = true;
      return;
    }
    TIdHTTPProgress http;
    Preparar(http, FConfiguracoes, FTransporte, resumos, true, conferir);
    http.ProgressBar = barra;
    http.Hooks = ganchos;
    http.DownloadFile(e.url, destino);
    e.chegou = true;
  };
  auto trabalhar = [&] {
    // The atomic increment gives each index to one thread only. Threads that pass the end get
    // indexes beyond `total` and just leave the loop.
    for (size_t i = proximo++; i < total && !parar; i = proximo++) {
      if (estados[i].porPatch) continue;
      try {
        baixarUm(i);
      } catch (const http::ECancelled&) {
        // Stopped because another file failed or the operator cancelled.
      } catch (const std::exception& erro) {
        std::lock_guard<std::mutex> trava(mutexFalha);
        // Only the first failure is kept; those that follow while the others wind down are
        // dropped.
        if (!falha) {
          const std::string& arquivo = Mostrado(pPedidos[i]);
          falha = std::make_exception_ptr(
              EFalhaDownload(i, ErroDownload(arquivo, erro.what()).what(), arquivo));
        }
        // Running downloads see this at their next poll, and no thread takes another file.
        parar = true;
      }
    }
    fila.Terminou();
  };

  // One bar over the bytes of every file; the label counts the files that arrived. A file
  // the listing lacks (a package's archive) weighs what its download announces, once it
  // starts; until every size is known the bar is no count of bytes.
  size_t mostrados = SIZE_MAX;
  // Like SIZE_MAX above, a value no real state has, so the first call sets the label and the
  // maximum.
  int64_t totalMostrado = -1;
  auto mostrar = [&] {
    std::vector<int64_t> pesos;
    int64_t bytesTotal = 0;
    bool conhecidos = true;
    for (const TEstado& e : estados) {
      const int64_t anunciado = e.anunciado;
      conhecidos = conhecidos && (e.listado || anunciado > 0);
      // A weight of at least 1 lets an empty or not yet announced file count, and keeps the total
      // above zero.
      pesos.push_back(std::max<int64_t>(e.listado ? e.tamanho : anunciado, 1));
      bytesTotal += pesos.back();
    }
    const int64_t divisor = bytesTotal / INT_MAX + 1;
    size_t chegaram = 0;
    int64_t bytes = 0;
    for (size_t i = 0; i < total; ++i) {
      const TEstado& e = estados[i];
      if (e.chegou) {
        ++chegaram;
        bytes += pesos[i];
      } else if (const int maximo = e.maximo; maximo > 0) {
        // A file of weight 1000 at position 30 of 120 adds 250. Position and maximum are read at
        // different moments, so the position is capped at the maximum; the product is made in
        // double, where a large size times an int cannot overflow.
        bytes += static_cast<int64_t>(static_cast<double>(pesos[i]) *
                                      std::min(e.posicao.load(), maximo) / maximo);
      }
    }
    // The label's change resets the window's bar: its maximum follows.
    if (chegaram != mostrados || bytesTotal != totalMostrado) {
      if (chegaram != mostrados) {
        // Shows the file being fetched: with 2 of 5 arrived it says 3, and the cap keeps it at 5
        // once all have come.
        progresso.MostrarProgressoArquivos(static_cast<int>(std::min(chegaram + 1, total)),
                                           static_cast<int>(total));
      }
      mostrados = chegaram;
      totalMostrado = bytesTotal;
      progresso.MaximoTransferencia(static_cast<int>(bytesTotal / divisor));
      progresso.BytesTransferencia(conhecidos ? bytesTotal : 0);
    }
    progresso.PosicaoTransferencia(static_cast<int>(bytes / divisor));
  };

  // Kept apart from `parar`, which a failed file sets too: only this one says the operator asked
  // to stop.
  bool cancelado = false;
  const size_t threads = std::min(total, kSimultaneas);
  std::vector<std::thread> trabalhadores;
  for (size_t t = 0; t < threads; ++t) trabalhadores.emplace_back(trabalhar);
  // Whatever happens here, the threads are served until they end, then joined.
  try {
    for (;;) {
      // The wait of at most 40 ms sets the pace of the bar and of the check for a cancel when no
      // task arrives.
      if (!fila.Atender(threads, std::chrono::milliseconds(40))) break;
      mostrar();
      FRelatores.ManterVivo();
      if (!cancelado && FRelatores.Cancelado()) {
        cancelado = true;
        parar = true;
      }
    }
  } catch (...) {
    // Set before the drain, so the threads wind down instead of fetching the files that are left.
    parar = true;
    // Joining at once could hang: a thread may be waiting in Executar for a check that only this
    // thread runs.
    while (fila.Atender(threads, std::chrono::milliseconds(40))) {
    }
    for (std::thread& t : trabalhadores) t.join();
    throw;
  }
  // After the join nothing else touches the states or `falha`, so they are read below without the
  // lock.
  for (std::thread& t : trabalhadores) t.join();
  // Comes before the failure: when the operator cancelled, an error from the same moment is not
  // reported.
  if (cancelado) throw http::ECancelled();
  if (falha) std::rethrow_exception(falha);
  for (const TEstado& e : estados) {
    // Files made from a patch were already logged by ViaPatch.
    if (!e.porPatch) RegistrarTrazido(FRelatores, e.chave, false, e.bytes, e.bytes);
  }
  // The loop ends without drawing its last round, so this call brings the bar to the full count.
  mostrar();
  progresso.FimTransferencia();
}

// Fetches a full address outside the release folder, with neither patch nor mirror. Signed, the
// body is checked against the manifest by its address.
void TTransferencias::BaixarArquivo(const std::string& pURL, const std::string& pDestino) {
  // A user and password in the address are never shown.
  const std::string endereco = http::RedactUrl(pURL);
  FRelatores.log.AdicionarLog("BAIXANDO ARQUIVO: " + endereco + " PARA " + pDestino);
  try {
    release::TConferenciaRelease& conferencia = Conferencia();
    // Unsigned, a download-site file has nothing to be checked against.
    Buscar(
        FConfiguracoes, FTransporte, FRelatores, pURL, pDestino, {},
        conferencia.Assinada() ? TDigestKinds::Sha256 : TDigestKinds::None, conferencia.Assinada(),
        [&](const release::TConteudo& pConteudo) { conferencia.ConferirDoSite(pURL, pConteudo); });
  } catch (const http::ECancelled&) {
    throw;
  } catch (const std::exception& e) {
    // The cause may quote the address as it was requested, so it is replaced by the redacted one
    // in the message.
    throw ErroDownload(pDestino, texto::SubstituirTodas(e.what(), pURL, endereco));
  }
  FRelatores.log.AdicionarLog("DOWNLOAD COMPLETO: " + endereco + " PARA " + pDestino);
}

// Fetches a release file with no bar and no patch attempt. Errors pass on as they are, without the
// text naming the destination that BaixarComProgresso adds.
void TTransferencias::Baixar(const std::string& pPasta, const std::string& pDestino) {
  release::TConferenciaRelease& conferencia = Conferencia();
  const std::string chave = ChaveNoBalde(pPasta, platform::FileNameOf(pDestino));
  BuscarDasFontes(
      chave, pDestino, {}, ResumosDoBalde(conferencia),
      [&](const release::TConteudo& pConteudo) {
        conferencia.ConferirDoBucket(chave, pConteudo, RegistroListado(chave));
      },
      FEspelho ? TamanhoPublicado(chave) : std::nullopt);
}

void TTransferencias::BaixarChave(const std::string& pChave, const std::string& pDestino) {
  IProgresso& progresso = FRelatores.progresso;
  release::TConferenciaRelease& conferencia = Conferencia();
  progresso.InicioTransferencia(platform::FileNameOf(pDestino));
  TProgressBarSink barra{[&](int pMaximo) { progresso.MaximoTransferencia(pMaximo); },
                         [&](int pPosicao) { progresso.PosicaoTransferencia(pPosicao); },
                         [&] { return progresso.MaximoAtual(); },
                         [this] { FRelatores.ManterVivo(); },
                         [&](int64_t pBytes) { progresso.BytesTransferencia(pBytes); }};
  BuscarDasFontes(
      pChave, pDestino, std::move(barra), ResumosDoBalde(conferencia),
      [&](const release::TConteudo& pConteudo) {
        conferencia.ConferirDoBucket(pChave, pConteudo, RegistroListado(pChave));
      },
      FEspelho ? TamanhoPublicado(pChave) : std::nullopt);
  // Reached only on success; on an exception the caller is left to settle the progress display.
  progresso.FimTransferencia();
}

// The function keeps `this`, so it must not outlive this object. It always asks for SHA-256,
// because patches are used only with a signed manifest, which lists that digest for them.
TTransferencias::TBuscaChave TTransferencias::BuscaDasFontes() {
  return [this](const std::string& pChave, const std::string& pDestino, TProgressBarSink pBarra,
                TConferir pConferir, std::uint64_t pMaximo) {
    BuscarDasFontes(pChave, pDestino, std::move(pBarra), TDigestKinds::Sha256, pConferir, pMaximo);
  };
}
