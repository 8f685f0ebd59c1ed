#pragma once
// A fresh folder under the Windows temporary folder for one test, removed afterwards,
// and small file helpers in UTF-8 paths.
#include <string>

class TTestFolder {
 public:
  TTestFolder();
  ~TTestFolder();
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;

  // The folder with a trailing backslash.
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
