#pragma once
// The update run: one option of a version (a program file, the whole version, or a package),
// the replacement of program files with dated backups, and the move from VEK.exe to the new
// executable.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "update/Armazenamento.h"
#include "update/Configuracoes.h"
#include "update/Opcao.h"
#include "update/Relatores.h"
#include "update/Transacao.h"
#include "update/Transferencias.h"
#include "update/TravaInstalacao.h"

struct TPastasAtualizacao {
  std::string programa;    // the updater's own folder, with a trailing separator
  std::string schemas;     // target of the DLL and schemas packages (system folder + "exe")
  std::string relatorios;  // target of the reports package (the system folder)
  std::string instalacao;  // installation folder: base of the configuration file and shortcut
};

// The steps of an update run, as the title of its failure box names them.
enum class TEtapaAtualizacao { Conferencia, Lista, Download, Troca, Pacote };
// "Erro ao baixar arquivos..." for a download; each other step's own title.
std::string TituloDaFalha(TEtapaAtualizacao pEtapa);
// The question before a whole version: the version folder, the installed program files it
// replaces (`pNomes`, the first ones when they are many) and the three packages.
std::string PerguntaVersaoInteira(const std::string& pPastaVersao,
                                  const std::vector<std::string>& pNomes);

class TAtualizacao {
 public:
  TAtualizacao(const TConfiguracoes& pConfiguracoes, IArmazenamento& pArmazenamento,
               TRelatores& pRelatores, TPastasAtualizacao pPastas,
               std::shared_ptr<http::ITransport> pTransporte = http::CurlTransport());

  // Runs `pOpcao` from the version folder `pPastaVersao` (PastaVersao of the version entry)
  // on the installation `pTrava` reserves; ends in the success box or in a warning box with
  // the failure's text, titled by the step that failed (TituloDaFalha). Throws only
  // http::ECancelled, when the operator cancelled: nothing was replaced after that.
  void ExecutarOpcao(const TTravaInstalacao& pTrava, const TOpcao& pOpcao,
                     const std::string& pPastaVersao);

  // Puts back what the last update changed (its program files, and the move to the new
  // executable with its shortcuts and configuration file) from their backups, as one swap of
  // the same kind: the files it takes away become backups, so a second run brings the update
  // back. Ends in the success box, which names what came back and what went, or the warning
  // box "Erro ao restaurar arquivos...".
  void RestaurarVersaoAnterior(const TTravaInstalacao& pTrava);
  // The question asked before RestaurarVersaoAnterior: what returns and what is removed, and
  // whether it undoes the update or brings it back; empty when there is nothing to put back.
  std::string PerguntaRestaurar() const;

  // Finishes the move to OrvantaERP.exe that an earlier run left pending (MudancaParaERPPendente)
  // on the installation `pTrava` reserves; ends in a box that says whether it is done, or
  // that nothing waited.
  void ConcluirMudanca(const TTravaInstalacao& pTrava);
  // The window's way: when a run leaves the move pending, the box asks whether to finish it
  // now with the administrator's rights; ConclusaoPedida tells the answer.
  void OferecerConclusaoDaMudanca(bool pOferecer) { FOferecerConclusao = pOferecer; }
  bool ConclusaoPedida() const { return FConclusaoPedida; }

  // The window's way: a whole-version run lists the version, then asks the operator, naming
  // what it will replace (PerguntaVersaoInteira); "Não" ends it as a cancel, nothing changed.
  void PerguntarAntesDaVersaoInteira(bool pPerguntar) { FPerguntarVersaoInteira = pPerguntar; }

  // Tests: called before each file's step of a swap (see transacao::Trocar).
  void DefinirAntesDoPasso(transacao::TAntesDoPasso pAntes) { FAntesDoPasso = std::move(pAntes); }

  // The keys of the last whole-version listing.
  const std::vector<std::string>& ListaArquivos() const { return FListaArquivos; }

 private:
  // The run for one option and version folder. Throws "Erro ao baixar ", the name in hand,
  // " = " and the cause.
  void ProcessarAtualizacao(const TOpcao& pOpcao, const std::string& pPasta, bool pMostrarMensagem);
  // One program file `pNome` (relative to the program folder) from the version folder: the
  // single file the operator chose, and each installed file of a whole version. Both keep
  // the program in place until the new file is whole, and retire VEK.exe only after.
  void SubstituirArquivo(const std::string& pPasta, const std::string& pNome);
  // Several program files as one: all are fetched and checked beside the installation
  // first, then swapped with the journal (update/Transacao.h); a failure leaves the old set.
  // `pPacotes` (archive name, local archive) are fetched with them, for InstalarPacote.
  void SubstituirArquivos(const std::string& pPasta, const std::vector<std::string>& pNomes,
                          const std::vector<std::pair<std::string, std::string>>& pPacotes = {});
  struct TPacoteLocal;
  // The swap that undoes the record of the last update.
  struct TRestauracao {
    transacao::TLugares lugares;
    std::vector<TTroca> trocas;
    bool refazer = false;  // the record is of an undo: this brings the update back
  };
  TRestauracao PlanejarRestauracao() const;
  void InstalarPacote(const TPacoteLocal& pPacote);
  std::vector<TPacoteLocal> Pacotes() const;
  void LimparPacotesPreparados();
  void AtualizarCopiaUtil(const std::string& pNome);
  // The move to OrvantaERP.exe after `pNome` was put in place. A move the user cannot make
  // (a Public desktop without rights) leaves the update done and the move pending:
  // FMudancaPendente says why. Throws only when a swap stays pending or on a cancel.
  void MudarParaERP(const std::string& pNome, transacao::TRegistro pRegistro);
  // Each run first retries a move an earlier run left pending, and says so.
  void TentarMudancaPendente();
  // After the success box: the box (or, in the window, the question) of a pending move.
  void AvisarMudancaPendente();

  const TConfiguracoes& FConfiguracoes;
  IArmazenamento& FArmazenamento;
  TRelatores& FRelatores;
  TPastasAtualizacao FPastas;
  TTransferencias FTransferencias;
  std::vector<std::string> FListaArquivos;
  std::string FNomeEmMaos;  // the file or package the failure text names
  bool FAlterou = false;    // the run changed the installation
  TEtapaAtualizacao FEtapa = TEtapaAtualizacao::Conferencia;  // the step a failure titles
  transacao::TAntesDoPasso FAntesDoPasso;
  bool FPerguntarVersaoInteira = false;
  bool FOferecerConclusao = false;
  bool FConclusaoPedida = false;
  std::string FMudancaPendente;  // why the move to OrvantaERP.exe waits; empty: it does not
  std::map<std::string, std::string> FPacotesPreparados;  // archive name -> staged archive
};

// Settles the installation that `pTrava` reserves: completes or undoes a swap that a killed
// run left, saying so in the log, and removes what such a run left half made. Throws, naming
// the file and why, while a swap stays pending: nothing may change until it is settled. The
// places outside the program folder are found from the installation folder in use.
void RecuperarTrocaInterrompida(const TTravaInstalacao& pTrava, const std::string& pPastaInstalacao,
                                ILog& pLog);
