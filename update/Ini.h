#pragma once
// The settings file's format, read without changing a value's characters.
//
//   [section]          a section: "[" at column 0, the name, "]" at the end of the line
//   key=value          the key is the text before the first "=" (spaces and tabs around it
//                      dropped); the value is everything after that "=" up to the end of the
//                      line, as written: ";", "#", "\", quotes, "=" and spaces stay
//   ; or # at column 0 a comment line
//
// Lines end in LF or CR LF; only the line end is removed. A UTF-8 byte-order mark at the
// start is skipped. Section and key names ignore ASCII letter case. Blank lines, lines
// without "=" and keys before the first section are ignored; of a key given twice in one
// section, the last counts.
#include <map>
#include <optional>
#include <string>
#include <utility>

class TArquivoIni {
 public:
  static TArquivoIni DeTexto(const std::string& pConteudo);
  // An empty file when it cannot be read.
  static TArquivoIni DeArquivo(const std::string& pCaminho);

  std::optional<std::string> Valor(const std::string& pSecao, const std::string& pChave) const;

 private:
  std::map<std::pair<std::string, std::string>, std::string> FValores;
};
