#pragma once
// The settings file's format, read as Windows' own INI reader takes it.
//
//   [section]          a section: "[", the name, "]" (spaces and tabs around it allowed)
//   key=value          the key is the text before the first "="; the value is the text after
//                      it. Spaces and tabs around the key, around "=" and at the end of the
//                      line are not part of either; everything else stays as written (";",
//                      "#", "\", quotes, "=" inside a value)
//   ; or # at column 0 a comment line
//
// Lines end in LF or CR LF. A file starting with a UTF-16 LE or BE byte-order mark is read
// as UTF-16; otherwise as UTF-8 (its mark optional), and a file that is not valid UTF-8 as
// Windows-1252 (what Notepad saves as "ANSI"). Values come out as UTF-8. Section and key
// names ignore ASCII letter case. Blank lines and comments are ignored; of a key given twice
// in one section, the last counts. A key before any section, a line that is neither a
// section, a key nor a comment, and a section header without its "]" are errors that name
// the file and the line; so are a NUL character, a lone UTF-16 surrogate and a UTF-16 file
// cut or shifted by a byte.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/Erro.h"

// A settings file that cannot be taken as written; the message names the file and the line.
class EConfiguracao : public EOperacao {
 public:
  explicit EConfiguracao(const std::string& pMensagem)
      : EOperacao(TCodigoErro::Configuracao, pMensagem) {}
};

class TArquivoIni {
 public:
  // `pArquivo` names the file in error messages.
  static TArquivoIni DeTexto(const std::string& pConteudo, const std::string& pArquivo = "");
  // An empty file when there is none (or a folder stands in its place).
  static TArquivoIni DeArquivo(const std::string& pCaminho);

  std::optional<std::string> Valor(const std::string& pSecao, const std::string& pChave) const;
  // The error "<file>, linha N: <texto>" for the line where the key was read.
  EConfiguracao Erro(const std::string& pSecao, const std::string& pChave,
                     const std::string& pTexto) const;

  // A key the program reads: its section and its name, in lower case.
  struct TChaveConhecida {
    std::string secao;
    std::string chave;
  };
  // What the file holds besides `pConhecidas`, a text for each, in the file's order, naming
  // the file and the line: a section none of them is in, a key its section does not have
  // (or has elsewhere), with the known name it is closest to when there is one. Keys inside
  // an unknown section are named only when they resemble a known one: a newer program's
  // section is one line.
  std::vector<std::string> Desconhecidas(const std::vector<TChaveConhecida>& pConhecidas) const;

  // The file's bytes as UTF-8 text, decoded as above. A NUL, a lone UTF-16 surrogate and a
  // UTF-16 text cut or shifted by a byte throw EConfiguracao naming `pArquivo` and the line.
  static std::string DecodificarTexto(const std::string& pBytes, const std::string& pArquivo = "");

 private:
  struct TEntrada {
    std::string valor;
    int linha = 0;
  };
  // A section header (`chave` empty) or a key line, as written.
  struct TLinhaLida {
    std::string secao;  // lower case
    std::string chave;  // lower case
    std::string escrita;
    int linha = 0;
  };
  EConfiguracao ErroNaLinha(int pLinha, const std::string& pTexto) const;
  static EConfiguracao ErroEm(const std::string& pArquivo, int pLinha, const std::string& pTexto);
  static std::string NomeDoArquivo(const std::string& pArquivo);
  static std::string Utf16ParaUtf8(const std::string& pBytes, bool pMaiorPrimeiro,
                                   const std::string& pArquivo);

  std::string FArquivo;
  std::map<std::pair<std::string, std::string>, TEntrada> FValores;
  std::vector<TLinhaLida> FLinhas;
};
