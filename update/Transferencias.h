#pragma once
// Downloads of the operations: release files with the progress display, and any URL with
// two log lines. Every file is checked against what the maker published before it takes its
// name.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/Http.h"
#include "release/ConferenciaRelease.h"
#include "transfer/TIdHTTPProgress.h"
#include "update/Armazenamento.h"
#include "update/Configuracoes.h"
#include "update/Espelho.h"
#include "update/Relatores.h"

// One release file of a run that fetches several.
struct TPedidoDownload {
  std::string pasta;    // its folder under the release web address
  std::string destino;  // where it goes; its name on the server is the last component
  // The installed file it replaces: when the signed manifest lists a patch from its
  // content, the patch comes instead of the whole file. Empty: none.
  std::string base = {};
  // The file a failure names, the one the operator knows; empty: `destino`.
  std::string mostrado = {};
};

// The file of BaixarVarios that failed (its index in the request), with the text
// BaixarComProgresso would have thrown; its nested cause is that download's failure.
class EFalhaDownload : public EOperacao {
 public:
  EFalhaDownload(size_t pIndice, const std::string& pTexto, std::string pArquivo)
      : EOperacao(std::nullopt, pTexto, std::move(pArquivo)), FIndice(pIndice) {}
  size_t Indice() const { return FIndice; }

 private:
  size_t FIndice;
};

class TTransferencias {
 public:
  // What fetches a key (the mirror first, then the web address) into a file, checked, at
  // most the size given.
  using TBuscaChave = std::function<void(
      const std::string& pChave, const std::string& pDestino, TProgressBarSink pBarra,
      std::function<void(const release::TConteudo&)> pConferir, std::uint64_t pMaximo)>;

  // Transfers that BaixarVarios runs at once.
  static constexpr size_t kSimultaneas = 4;

  // Every download and check goes through `pTransporte`; tests give an in-process fake.
  TTransferencias(const TConfiguracoes& pConfiguracoes, IArmazenamento& pArmazenamento,
                  TRelatores& pRelatores,
                  std::shared_ptr<http::ITransport> pTransporte = http::CurlTransport());
  ~TTransferencias();

  // Starts an operation that fetches: a setting that would fetch in clear is refused, then,
  // with [release] public_key, the signed manifest is fetched and verified. Throws with
  // the reason; nothing has changed then. A download before any start starts one.
  void IniciarOperacao();

  // Fetches the release file named by the last component of `pDestino` from `pPasta` under
  // the release web address, with the progress shown; through a signed patch from `pBase`
  // (the installed file) when the manifest lists one for its content, the whole file when
  // that fails. Throws "Erro ao baixar "<destino>".", CR LF and the cause, with `pMostrado`
  // named instead of the destination when given; the destination changes only on success.
  void BaixarComProgresso(const std::string& pPasta, const std::string& pDestino,
                          const std::string& pBase = "", const std::string& pMostrado = "");
  // Fetches every file as BaixarComProgresso, up to kSimultaneas at once, with one bar over
  // the bytes of them all and "Baixando Arquivos : i de n" counting the files. Everything is
  // reported, checked and pumped from the calling thread; the transfers run on threads of
  // their own. The first failure stops the others and leaves as EFalhaDownload; the
  // operator's cancel as http::ECancelled. A file that did not arrive leaves nothing.
  void BaixarVarios(const std::vector<TPedidoDownload>& pPedidos);
  // Fetches `pURL` of the download site between the log lines "BAIXANDO ARQUIVO: " and
  // "DOWNLOAD COMPLETO: ". Throws as above; the completion line is then never written.
  void BaixarArquivo(const std::string& pURL, const std::string& pDestino);
  // Fetches the release file as BaixarComProgresso, with nothing shown. Throws with the
  // cause.
  void Baixar(const std::string& pPasta, const std::string& pDestino);
  // Fetches the key whole (no patch) into `pDestino` with the progress shown, checked as
  // BaixarComProgresso checks. Throws with the cause.
  void BaixarChave(const std::string& pChave, const std::string& pDestino);
  // The signed manifest of this operation (IniciarOperacao); null at the unsigned level.
  const release::TManifesto* ManifestoAssinado();
  // The store's records of keys from a listing of this operation: a download of one of
  // them is checked against its record instead of asking the store again.
  void LembrarRegistros(std::map<std::string, release::TRegistroPublicado> pRegistros);

 private:
  release::TConferenciaRelease& Conferencia();
  const release::TRegistroPublicado* RegistroListado(const std::string& pChave) const;
  // The most a file of `pChave` may hold: the signed size, else the store's record; nothing
  // when it cannot be known (the mirror is then not asked).
  std::optional<std::uint64_t> TamanhoPublicado(const std::string& pChave);
  // From the mirror, when there is one and it holds the key's file as published: true when
  // `pDestino` now holds it; false, with a log line `pLogar` receives, when the store must
  // serve it. `pGanchos`: the cancel, retries and records of the thread it runs on.
  bool DoEspelho(const std::string& pChave, const std::string& pDestino,
                 const std::optional<std::uint64_t>& pMaximo, TProgressBarSink pBarra,
                 const std::function<void(const release::TConteudo&)>& pConferir,
                 const std::function<void(const std::string&)>& pLogar,
                 const http::THooks& pGanchos);
  TBuscaChave BuscaDasFontes();
  // The key from the mirror, else from the release web address; checked by `pConferir`.
  void BuscarDasFontes(const std::string& pChave, const std::string& pDestino,
                       TProgressBarSink pBarra, TDigestKinds pResumos,
                       const std::function<void(const release::TConteudo&)>& pConferir,
                       const std::optional<std::uint64_t>& pMaximo);

  const TConfiguracoes& FConfiguracoes;
  IArmazenamento& FArmazenamento;
  TRelatores& FRelatores;
  std::shared_ptr<http::ITransport> FTransporte;
  std::unique_ptr<TEspelho> FEspelho;
  std::unique_ptr<TEspelhoRelease> FEspelhoRelease;
  std::unique_ptr<release::TConferenciaRelease> FConferencia;
  std::map<std::string, release::TRegistroPublicado> FRegistros;
};
