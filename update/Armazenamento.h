#pragma once
// The listings the operations need from the release bucket. The storage module serves them;
// tests may put a fake in its place.
#include <memory>
#include <string>
#include <vector>

#include "storage/StorageSettings.h"

class TdmAmazon;

class IArmazenamento {
 public:
  virtual ~IArmazenamento() = default;
  // The distinct top-level folders of the bucket, in listing order. Throws with the cause.
  virtual std::vector<std::string> FolderList() = 0;
  // Every listed key holding pDiretorio + "/" (every key when it is empty). Throws with the
  // cause.
  virtual std::vector<std::string> FileList(const std::string& pDiretorio) = 0;
};

// The release bucket through the storage module, created at the first listing.
class TArmazenamentoS3 : public IArmazenamento {
 public:
  explicit TArmazenamentoS3(TStorageSettings pSettings);
  ~TArmazenamentoS3() override;

  std::vector<std::string> FolderList() override;
  std::vector<std::string> FileList(const std::string& pDiretorio) override;

  // The storage module, created at the first use.
  TdmAmazon& Modulo();

 private:

  TStorageSettings FSettings;
  std::unique_ptr<TdmAmazon> FModulo;
};
