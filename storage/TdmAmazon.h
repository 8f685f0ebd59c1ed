#pragma once
// The storage module: the program's access to the release bucket.
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "storage/AmazonStorageService.h"
#include "storage/CloudConnectionInfo.h"
#include "storage/StorageSettings.h"

class TdmAmazon {
 public:
  // Creating the module loads its settings and creates the storage service.
  explicit TdmAmazon(const TStorageSettings& settings);
  ~TdmAmazon();
  TdmAmazon(const TdmAmazon&) = delete;
  TdmAmazon& operator=(const TdmAmazon&) = delete;

  // The distinct top-level folders of the bucket, in listing order.
  std::vector<std::string> FolderList();
  // Every listed key holding pDiretorio + "/" (every key when pDiretorio is empty).
  std::vector<std::string> FileList(const std::string& pDiretorio);
  // As FileList, with every pDiretorio + "/" taken out of the keys.
  std::vector<std::string> FileListSemPath(const std::string& pDiretorio);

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

 private:
  void DataModuleCreate();
  void CarregarConfiguracoes();
  // Every object version of the bucket, page after page, in the service's order; empty when
  // the service refuses the listing.
  std::vector<TAmazonObjectResult> ListarVersoes();
  bool Enviar(const std::string& pKey, const std::string& pConteudo);

  TStorageSettings FSettings;
};
