/*
 * Lists the release bucket's folders and files and gives access to its published records. The S3
 * listings and Release's first call go through Modulo, which refuses incomplete settings and
 * creates the storage module on first use. Hooks and retry policy are kept here as well, so they
 * may be set before or after that moment.
 */
#include "update/Armazenamento.h"

#include <algorithm>
#include <stdexcept>

#include "release/ArmazenamentoTdmAmazon.h"
#include "storage/AmazonStorageService.h"
#include "storage/TdmAmazon.h"

namespace {

// Each key once, in listing order: a key stored in several versions is listed once per
// version, and the release address always serves the latest.
void AcrescentarDistinta(std::vector<std::string>& pChaves, const std::string& pChave) {
  // A linear search keeps the first position of each key, which a sorted set would lose.
  if (std::find(pChaves.begin(), pChaves.end(), pChave) == pChaves.end()) {
    pChaves.push_back(pChave);
  }
}

}  // namespace

TListagemArquivos IArmazenamento::FileRecords(const std::string& pDiretorio) {
  TListagemArquivos listagem;
  for (const std::string& chave : FileList(pDiretorio)) AcrescentarDistinta(listagem.chaves, chave);
  return listagem;
}

TArmazenamentoS3::TArmazenamentoS3(TStorageSettings pSettings, std::string pArquivoConfiguracao)
    : FSettings(std::move(pSettings)), FArquivoConfiguracao(std::move(pArquivoConfiguracao)) {}

// Defaulted here because the header only forward-declares TdmAmazon, and unique_ptr needs the
// complete type to delete it.
TArmazenamentoS3::~TArmazenamentoS3() = default;

TdmAmazon& TArmazenamentoS3::Modulo() {
  // Unsigned requests would only be refused, which says nothing about the missing keys.
  std::vector<std::string> vazias;
  if (FSettings.bucket.empty()) vazias.push_back("bucket");
  if (FSettings.accessKeyId.empty()) vazias.push_back("access_key_id");
  if (FSettings.secretAccessKey.empty()) vazias.push_back("secret_access_key");
  if (!vazias.empty()) {
    std::string chaves;
    for (size_t i = 0; i < vazias.size(); ++i) {
      // Joins the names as a Portuguese list: three give "bucket, access_key_id e
      // secret_access_key", one stands alone.
      chaves += (i == 0 ? "" : i + 1 == vazias.size() ? " e " : ", ") + vazias[i];
    }
    throw std::runtime_error(
        "Chaves de acesso não configuradas: preencha " + chaves + " na seção [storage] de " +
        (FArquivoConfiguracao.empty() ? std::string("atualizador.ini") : FArquivoConfiguracao) +
        " (as chaves também podem vir de AWS_ACCESS_KEY_ID e AWS_SECRET_ACCESS_KEY)");
  }
  if (!FModulo) {
    FModulo = std::make_unique<TdmAmazon>(FSettings);
    // Hands over whatever DefinirGanchos stored before the module existed.
    AplicarGanchos();
  }
  return *FModulo;
}

void TArmazenamentoS3::DefinirGanchos(const http::THooks& pGanchos,
                                      const http::TRetryPolicy& pTentativas) {
  FGanchos = pGanchos;
  FTentativas = pTentativas;
  if (FModulo) AplicarGanchos();
}

// Needs FModulo to exist; both callers make sure of it.
void TArmazenamentoS3::AplicarGanchos() {
  FModulo->S3->Hooks = FGanchos;
  FModulo->S3->Retry = FTentativas;
}

std::vector<std::string> TArmazenamentoS3::FolderList() { return Modulo().FolderList(); }

std::vector<std::string> TArmazenamentoS3::FileList(const std::string& pDiretorio) {
  return Modulo().FileList(pDiretorio);
}

TListagemArquivos TArmazenamentoS3::FileRecords(const std::string& pDiretorio) {
  const std::string pasta = pDiretorio + "/";
  TListagemArquivos listagem;
  for (const TAmazonObjectResult& versao : Modulo().ListarVersoes()) {
    // The folder may stand anywhere in the key: "app" matches "app/a.exe" and also
    // "old/app/a.exe".
    if (!pDiretorio.empty() && versao.Name.find(pasta) == std::string::npos) continue;
    AcrescentarDistinta(listagem.chaves, versao.Name);
    // Older versions add their key but no record. A negative size gives none either, as the
    // unsigned cast would turn it into a huge one.
    if (versao.IsLatest && versao.Size >= 0) {
      listagem.registros[versao.Name] = {static_cast<std::uint64_t>(versao.Size), versao.ETag};
    }
  }
  return listagem;
}

release::IArmazenamentoRelease& TArmazenamentoS3::Release() {
  // If Modulo throws, FRelease stays empty and the next call tries again. It is declared after
  // FModulo, so it is destroyed before the module it was built from.
  if (!FRelease) FRelease = std::make_unique<release::TArmazenamentoTdmAmazon>(Modulo());
  return *FRelease;
}
