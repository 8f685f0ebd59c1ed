#pragma once
// The storage module: the program's access to the release bucket.
// (The storage helper fills in the fields and the other operations of this class.)
#include <string>
#include <vector>

#include "storage/StorageSettings.h"

class TdmAmazon {
 public:
  // Creating the module loads its settings and creates the storage service.
  explicit TdmAmazon(const TStorageSettings& settings);
  ~TdmAmazon();

  // The distinct top-level folders of the bucket, in listing order.
  std::vector<std::string> FolderList();
  // Every listed key holding pDiretorio + "/" (every key when pDiretorio is empty).
  std::vector<std::string> FileList(const std::string& pDiretorio);
};
