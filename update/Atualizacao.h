#pragma once
// The update run: one option of a version (a program file, the whole version, or a package),
// the replacement of program files with dated backups, and the move from VEK.exe to the new
// executable.
#include <string>
#include <vector>

#include "update/Armazenamento.h"
#include "update/Configuracoes.h"
#include "update/Relatores.h"
#include "update/Transferencias.h"

struct TPastasAtualizacao {
  std::string programa;    // the updater's own folder, with a trailing separator
  std::string schemas;     // target of the DLL and schemas packages (system folder + "exe")
  std::string relatorios;  // target of the reports package (the system folder)
  std::string instalacao;  // installation folder: base of the configuration file and shortcut
};

class TAtualizacao {
 public:
  TAtualizacao(const TConfiguracoes& pConfiguracoes, IArmazenamento& pArmazenamento,
               TRelatores& pRelatores, TPastasAtualizacao pPastas);

  // Runs `pOpcao` for the version entry `pTextoVersao`; ends in the success box or in the
  // warning box "Erro ao baixar arquivos..." with the failure's text. Throws only
  // http::ECancelled, when the operator cancelled: nothing was replaced after that.
  void ExecutarOpcao(const std::string& pOpcao, const std::string& pTextoVersao);
  // The run for one option text and version folder. Throws "Erro ao baixar ", the name in
  // hand, " = " and the cause.
  void ProcessarAtualizacao(const std::string& pArquivo, const std::string& pPasta,
                            bool pMostrarMensagem);
  // One program file `pNome` (relative to the program folder) from the version folder: the
  // single file the operator chose, and each installed file of a whole version. Both keep
  // the program in place until the new file is whole, and retire VEK.exe only after.
  void SubstituirArquivo(const std::string& pPasta, const std::string& pNome);
  void SubstituirArquivoVersao(const std::string& pPasta, const std::string& pNome);

  // The keys of the last whole-version listing.
  const std::vector<std::string>& ListaArquivos() const { return FListaArquivos; }

 private:
  struct TPacote;
  void InstalarPacote(const TPacote& pPacote);
  void Substituir(const std::string& pPasta, const std::string& pNome);
  void AtualizarCopiaUtil(const std::string& pNome);

  const TConfiguracoes& FConfiguracoes;
  IArmazenamento& FArmazenamento;
  TRelatores& FRelatores;
  TPastasAtualizacao FPastas;
  TTransferencias FTransferencias;
  std::vector<std::string> FListaArquivos;
  std::string FNomeEmMaos;    // the file or package the failure text names
  std::string FBackupEmMaos;  // where this run put the current file, if it did
};
