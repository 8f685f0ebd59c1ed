#pragma once
// The listings the operations need from the release bucket. The storage module serves them;
// tests may put a fake in its place.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Erro.h"
#include "http/Retry.h"
#include "release/ArmazenamentoRelease.h"
#include "storage/StorageSettings.h"

class TdmAmazon;

// A listing's keys, each once in listing order, with the store's record (size and ETag) of
// each key's latest version where the listing gave one.
struct TListagemArquivos {
  std::vector<std::string> chaves;
  std::map<std::string, release::TRegistroPublicado> registros;
};

class IArmazenamento {
 public:
  virtual ~IArmazenamento() = default;
  // The distinct top-level folders of the bucket, in listing order. Throws with the cause.
  virtual std::vector<std::string> FolderList() = 0;
  // Every listed key holding pDiretorio + "/" (every key when it is empty). Throws with the
  // cause.
  virtual std::vector<std::string> FileList(const std::string& pDiretorio) = 0;
  // As FileList, each key once, with the records of the latest versions. Without records
  // here, each download asks the store for its key's record.
  virtual TListagemArquivos FileRecords(const std::string& pDiretorio);
  // The store's records and the signed manifest, against which every download is checked.
  // Throws with the cause when there is no store to ask: nothing is fetched unchecked.
  virtual release::IArmazenamentoRelease& Release() {
    throw std::runtime_error("Armazenamento sem conferência de arquivos publicados");
  }
  // The pump, cancel, retry notices and records of the requests from now on.
  virtual void DefinirGanchos(const http::THooks& /*pGanchos*/,
                              const http::TRetryPolicy& /*pTentativas*/) {}
};

// The settings lack what the store needs to be asked at all: the text says which keys to fill
// and in which file.
class EChavesAusentes : public EOperacao {
 public:
  explicit EChavesAusentes(const std::string& pMensagem)
      : EOperacao(TCodigoErro::Configuracao, pMensagem) {}
};

// The release bucket through the storage module, created at the first listing.
class TArmazenamentoS3 : public IArmazenamento {
 public:
  // `pArquivoConfiguracao`: where the settings came from, named when a key is missing.
  explicit TArmazenamentoS3(TStorageSettings pSettings, std::string pArquivoConfiguracao = {});
  ~TArmazenamentoS3() override;

  std::vector<std::string> FolderList() override;
  std::vector<std::string> FileList(const std::string& pDiretorio) override;
  TListagemArquivos FileRecords(const std::string& pDiretorio) override;
  release::IArmazenamentoRelease& Release() override;
  void DefinirGanchos(const http::THooks& pGanchos, const http::TRetryPolicy& pTentativas) override;

  // The storage module, created at the first use.
  TdmAmazon& Modulo();

 private:
  void AplicarGanchos();
  std::string FArquivoConfiguracao;

  TStorageSettings FSettings;
  http::THooks FGanchos;
  http::TRetryPolicy FTentativas;
  std::unique_ptr<TdmAmazon> FModulo;
  std::unique_ptr<release::IArmazenamentoRelease> FRelease;
};
