#pragma once
// A copy of the release bucket's keys outside the store: a folder (a USB stick, a share, a
// bundle made by --exportar) or an https address on the local network. It keeps the bucket's
// layout (FOLDER/manifest.json, FOLDER/manifest.json.sig, FOLDER/<key>). It is outside input:
// every byte it gives is checked against the signed manifest, or the store's record, exactly
// as a byte from the store.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/Http.h"
#include "release/ArmazenamentoRelease.h"
#include "release/Conteudo.h"
#include "update/Armazenamento.h"
#include "update/Configuracoes.h"

// Where a bundle keeps the updater that made it, under its folder.
inline const char kUpdaterNoPacote[] = "atualizador/atualizador.exe";

// Why `pOrigem` cannot be a mirror (an address in clear to another computer, an address
// without a host): empty when it can.
std::string PorQueNaoEspelho(const std::string& pOrigem);

// The highest manifest sequence seen by this installation: where it is kept.
std::string ArquivoSequencia(const TConfiguracoes& pConfiguracoes);

// The path of `pChave` under `pPasta`; raises EOperacao (conteudo-recusado) naming the key
// when it would leave the folder.
std::string CaminhoDaChave(const std::string& pPasta, const std::string& pChave);

class TEspelho {
 public:
  // `pOrigem`: a folder or an http(s) address (as [release] mirror or --origem give it).
  TEspelho(std::string pOrigem, const TConfiguracoes& pConfiguracoes,
           std::shared_ptr<http::ITransport> pTransporte);

  bool EhPasta() const { return FPasta; }
  // As the log shows it: no user or password of an address.
  std::string Nome() const;
  // The address under which its keys lie, ReleaseFileUrl's way; only for an address.
  const std::string& Endereco() const { return FOrigem; }
  // The folder; only for a folder.
  const std::string& Pasta() const { return FOrigem; }

  // A small document (the manifest, its signature), at most 16 MiB; nothing when the mirror
  // does not hold it. Other failures raise with the reason.
  std::optional<std::string> Documento(const std::string& pChave) const;

 private:
  std::string FOrigem;
  bool FPasta = true;
  const TConfiguracoes& FConfiguracoes;
  std::shared_ptr<http::ITransport> FTransporte;
};

// Copies the file `pOrigem` into `pDestino` through a temporary name, at most `pMaximo`
// bytes, computing `pResumos`; `pConferir` sees its content before it takes the name (a
// throw leaves the destination as it was). `pAndamento` is told the bytes copied;
// http::ECancelled from it stops the copy.
release::TConteudo CopiarConferido(const std::string& pOrigem, const std::string& pDestino,
                                   std::uint64_t pMaximo, bool pMd5,
                                   const std::function<void(const release::TConteudo&)>& pConferir,
                                   const std::function<void(std::uint64_t)>& pAndamento);

// The mirror's manifest and signature, for the one verification (TVerificadorRelease); it
// serves nothing else.
class TEspelhoRelease : public release::IArmazenamentoRelease {
 public:
  explicit TEspelhoRelease(const TEspelho& pEspelho) : FEspelho(pEspelho) {}
  std::vector<release::TObjetoListado> Listar(const std::string&) override;
  std::optional<release::TRegistroPublicado> Cabecalho(const std::string&) override;
  std::string Enviar(const std::string&, const std::string&) override;
  void EnviarArquivo(const std::string&, const std::string&) override;
  std::optional<std::string> Baixar(const std::string& pChave) override;
  std::vector<release::TVersaoObjeto> Versoes(const std::string&) override;
  std::optional<std::string> BaixarVersao(const std::string&, const std::string&) override;
  bool BaixarVersaoParaArquivo(const std::string&, const std::string&, const std::string&,
                               std::uint64_t) override;

 private:
  const TEspelho& FEspelho;
};

// The store's listings, and when the store cannot be reached, the version folders and keys
// of the mirror's signed manifest (verified with the installation's key and sequence), so
// the operator can still pick a version.
class TArmazenamentoComEspelho : public IArmazenamento {
 public:
  using TLog = std::function<void(const std::string&)>;
  TArmazenamentoComEspelho(std::unique_ptr<IArmazenamento> pArmazenamento,
                           const TConfiguracoes& pConfiguracoes, TLog pLog);
  ~TArmazenamentoComEspelho() override;

  std::vector<std::string> FolderList() override;
  std::vector<std::string> FileList(const std::string& pDiretorio) override;
  TListagemArquivos FileRecords(const std::string& pDiretorio) override;
  release::IArmazenamentoRelease& Release() override { return FArmazenamento->Release(); }
  void DefinirGanchos(const http::THooks& pGanchos,
                      const http::TRetryPolicy& pTentativas) override {
    FArmazenamento->DefinirGanchos(pGanchos, pTentativas);
  }

 private:
  template <typename TResultado>
  TResultado OuDoManifesto(const std::function<TResultado()>& pDoArmazenamento,
                           const std::function<TResultado()>& pDoManifesto);
  std::vector<std::string> ChavesDoManifesto(const std::string& pDiretorio);

  std::unique_ptr<IArmazenamento> FArmazenamento;
  const TConfiguracoes& FConfiguracoes;
  TLog FLog;
  std::unique_ptr<TEspelho> FEspelho;
  std::optional<std::vector<std::string>> FChaves;  // of the verified manifest
  bool FArmazenamentoInalcancavel = false;
};
