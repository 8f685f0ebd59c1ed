#pragma once
// The storage module: the program's access to the release bucket.
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "storage/AmazonStorageService.h"
#include "storage/CloudConnectionInfo.h"
#include "storage/StorageErrors.h"
#include "storage/StorageSettings.h"

// Size and identity of one stored object, as a HEAD request tells them.
struct TMetadadosObjeto {
  int64_t Tamanho = 0;  // -1 when the store did not say
  std::string ETag;     // as sent, quotes included
  std::string VersionId;
  std::string LastModified;
};

class TdmAmazon {
 public:
  // Creating the module loads its settings and creates the storage service.
  explicit TdmAmazon(const TStorageSettings& settings);
  ~TdmAmazon();
  TdmAmazon(const TdmAmazon&) = delete;
  TdmAmazon& operator=(const TdmAmazon&) = delete;

  // Every object version of the bucket, page after page, in the service's order, with
  // size, ETag and IsLatest. A refused or unreadable listing raises EStorageError (its
  // subclass EIncompleteListing when a later page fails or the pages never end); a
  // cancel through S3->Hooks raises http::ECancelled.
  std::vector<TAmazonObjectResult> ListarVersoes();
  // Every version of exactly pChave, delete markers included (IsDeleted), newest first as
  // the service lists them; empty when the key never existed. Raises as ListarVersoes.
  std::vector<TAmazonObjectResult> VersoesDaChave(const std::string& pChave);
  // The distinct top-level folders of the bucket, in listing order. Raises as ListarVersoes.
  std::vector<std::string> FolderList();
  // Every listed key holding pDiretorio + "/" (every key when pDiretorio is empty).
  std::vector<std::string> FileList(const std::string& pDiretorio);
  // As FileList, with every pDiretorio + "/" taken out of the keys.
  std::vector<std::string> FileListSemPath(const std::string& pDiretorio);
  // The latest version of every key starting with pPrefixo, in key order, page after page.
  // Raises as ListarVersoes (EIncompleteListing for a truncated empty page, pages that go
  // round or never end).
  std::vector<TAmazonObjectResult> ListarObjetos(const std::string& pPrefixo);
  // A signed HEAD of the key: its size and ETag. A key that is not there, or any other
  // refusal, raises EStorageError ("404 Not Found").
  TMetadadosObjeto ObterMetadados(const std::string& pChave);

  // The object into the file, whole, or the file stays as it was: a refusal raises
  // EStorageError with the status and the store's code ("Error Message404 Not Found
  // (NoSuchKey)").
  void DownloadObject(const std::string& pFolder, const std::string& pFileName);
  void DownloadObjectV2(const std::string& pFolder, const std::string& pFileName,
                        const std::string& pDestino);
  bool UploadObject(const std::string& pFolder, const std::string& pFileName);
  bool UploadObjectArquivo(const std::string& pFolder, const std::string& pFileName,
                           const std::string& pContaId);
  bool UploadTodasImagens(const std::string& pFolder, const std::string& pFileName,
                          const std::string& pContaId, std::istream& pFile);
  void DeleteObject(const std::string& pFolder, const std::string& pFileName);
  std::string getFileName() const { return std::string(); }
  // MD5 of the text's bytes as 32 upper-case hexadecimal digits.
  static std::string CalcularMD5(const std::string& pTexto);

  // The connection settings component and the service, for the module's lifetime.
  TAmazonConnectionInfo Amc;
  std::unique_ptr<TAmazonStorageService> S3;
  TAmazonRegion S3Region = TAmazonRegion::amzrSAEast1;
  std::string FAcountName;
  std::string FAcountKey;
  std::string FBucketName;
  std::string sNmContaArquivo;
  std::string FStorageEndpoint;
  std::string FRegion;
  // More pages than this is a listing that never ends; no real bucket comes near it.
  int LimitePaginasListagem = kMaxListingPages;

 private:
  void DataModuleCreate();
  void CarregarConfiguracoes();
  bool Enviar(const std::string& pKey, const std::string& pConteudo);
  void BaixarParaArquivo(const std::string& pChave, const std::string& pDestino);
  // One page of the version listing (or of the latest keys) after the markers in pParametros;
  // its body in pXml.
  enum class TListagem { Versoes, Objetos };
  std::unique_ptr<TAmazonBucketResult> LerPagina(TNameValueList& pParametros, int pPagina,
                                                 std::string& pXml,
                                                 TListagem pListagem = TListagem::Versoes);

  TStorageSettings FSettings;
};
