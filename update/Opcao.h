#pragma once
// What the operator chose to update: one program file, the whole version, or one of the
// three packages. Read once from the menu entry or the command line; the update run never
// looks at a caption.
#include <string>

enum class TPacote { DLL, Schemas, Relatorios };

// "dll", "schemas", "relatorios": the word of a package on the command line.
const char* PalavraDoPacote(TPacote pPacote);
// The archive of a package in the folder "instalacao": "dll.zip", "schemas.zip", ...
std::string ArquivoDoPacote(TPacote pPacote);

class TOpcao {
 public:
  enum class TTipo { Arquivo, VersaoInteira, Pacote };

  // A program file, by its name relative to the program folder. Throws for an empty name.
  static TOpcao Arquivo(std::string pNome);
  static TOpcao VersaoInteira();
  static TOpcao DoPacote(TPacote pPacote);
  // The command line's OPCAO: "dll", "schemas" or "relatorios" (exact, case-sensitive) is
  // that package, "" the whole version, any other text the file of that name.
  static TOpcao DoArgumento(const std::string& pArgumento);

  TTipo Tipo() const { return FTipo; }
  // The file's name; only for TTipo::Arquivo.
  const std::string& NomeArquivo() const { return FNome; }
  // The package; only for TTipo::Pacote.
  TPacote Pacote() const { return FPacote; }
  // Whether the run installs `pPacote`: the whole version installs all three.
  bool InstalaPacote(TPacote pPacote) const;
  // A file of the new product (its upper-cased name holds "ORVANTAERP"): the logo and the
  // schemas package come before it.
  bool DoNovoProduto() const;
  // The option as the command line writes it.
  std::string Argumento() const;

  bool operator==(const TOpcao& pOutra) const = default;

 private:
  TOpcao(TTipo pTipo, std::string pNome, TPacote pPacote)
      : FTipo(pTipo), FNome(std::move(pNome)), FPacote(pPacote) {}
  TTipo FTipo;
  std::string FNome;
  TPacote FPacote;
};
