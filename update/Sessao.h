#pragma once
// One run of the program, built once from the settings and the environment: the folders, the
// support log, the numbered operation log, the reporters, the storage with its hooks, and the
// operations over them. The window and the command line are views over it: they show what it
// reports and hand it what the operator chose; start-up, the log's numbering and the
// catalogue's rules live here.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/Armazenamento.h"
#include "update/Atualizacao.h"
#include "update/Banco.h"
#include "update/Catalogo.h"
#include "update/Configuracoes.h"
#include "update/LogSuporte.h"
#include "update/Opcao.h"
#include "update/Pastas.h"
#include "update/Relatores.h"

// What the program takes from the system at start. Tests put the executable in a temporary
// folder.
struct TAmbiente {
  std::string caminhoExecutavel;  // full path of the updater's executable
  std::string pastaTrabalho;      // working folder, no trailing separator
  bool sistema64Bits = false;
  static TAmbiente DoSistema();
};

// Where a view shows the numbered entries of the operation log.
class ISaidaLog {
 public:
  virtual ~ISaidaLog() = default;
  virtual void MostrarEntrada(const std::string& pEntrada) = 0;
  // What the run changed, as the session's ILog receives it.
  virtual void ArquivoSubstituido(const std::string& /*pArquivo*/, const std::string& /*pBackup*/) {
  }
  virtual void NadaAFazer() {}
};

// What a view gives the session: its boxes, its log, its progress display, the pump that keeps
// it alive, and whether the operator asked the running operation to stop.
struct TVisao {
  IMensagens& mensagens;
  ISaidaLog& saida;
  IProgresso& progresso;
  platform::MessagePump manterVivo;
  std::function<bool()> cancelado;
};

class TTravaInstalacao;

class TSessao : public ILog {
 public:
  TSessao(TConfiguracoes pConfiguracoes, TAmbiente pAmbiente, TVisao pVisao);
  ~TSessao() override;
  TSessao(const TSessao&) = delete;
  TSessao& operator=(const TSessao&) = delete;

  // Numbers the entry (from 1 since the start), shows it and keeps it in the support log.
  void AdicionarLog(const std::string& pTexto) override;
  void ArquivoSubstituido(const std::string& pArquivo, const std::string& pBackup) override {
    FSaida.ArquivoSubstituido(pArquivo, pBackup);
  }
  void NadaAFazer() override { FSaida.NadaAFazer(); }

  // Start-up, the same for every view: the numbering starts again, the support log's first
  // line, "SETADO A PASTA PADRAO DE SCRIPT: ...", "VERIFICADO O SISTEMA OPERACIONAL 64 / 32
  // BITS", a line for each key or section of the settings file that the program does not
  // know, then, for the installation folder the command line names (empty: the program
  // folder), "PASTA DE INSTALAÇÃO: ...", and where the support log went when it could not be
  // written beside the program. Throws, after those lines, when the named folder does not
  // exist. The window names no installation folder: its box shows it.
  void Iniciar(const std::optional<std::string>& pInstalacaoNomeada = std::nullopt);
  // Completes or undoes a swap that a killed run left, and removes what it left half made,
  // when the installation's lock is free at once. While another run holds it, that run's swap
  // is its own: nothing changes, and the log says why (so does a lock that cannot be used).
  void RecuperarTrocaInterrompida();
  // How long an operation waits for another run that holds the installation; none (the
  // default, the window's way) refuses at once.
  void DefinirEsperaInstalacao(std::chrono::milliseconds pEspera) { FEspera = pEspera; }

  // ---- Folders ----
  const std::string& PastaPrograma() const { return FPastaPrograma; }
  // The system folder at start: the parent of the program folder.
  std::string PastaSistemaInicial() const;
  const TPastasSistema& Pastas() const { return FPastas; }
  // The system folder the operator typed, used as typed.
  void DefinirPastaSistema(const std::string& pPastaSistema);
  // The installation folder in use: the program folder, or the one the command line named.
  const std::string& PastaInstalacao() const { return FPastaInstalacao; }
  // The folder the window's box names; throws when it does not exist.
  void DefinirPastaInstalacao(const std::string& pPedida);

  // ---- Catalogue ----
  // The entries of the version box. Throws "Erro ao Carregar Lista!" and the cause, the
  // store's error kept (EFalhaListagem).
  std::vector<std::string> CarregarVersoes();
  // The version as the operator chooses it: one of the entries, or any text when the folder
  // listing fails (the window's box then turns editable). Throws "Versão não encontrada: ".
  void EscolherVersao(const std::string& pEntradaVersao);
  // The options menu of a version entry; its keys stay in ListaArquivos. Throws as above;
  // the keys of the last menu then stay.
  std::vector<TItemMenu> CarregarOpcoes(const std::string& pEntradaVersao);
  const std::vector<std::string>& ListaArquivos() const { return FListaArquivos; }

  // ---- Operations ----
  // Each one reserves the installation for itself, settles what a killed run left, and only
  // then changes anything. Throws, saying why, when the installation cannot be reserved (in
  // use, a lock that cannot be used, a swap still pending): nothing changed then.
  // Runs the option from the folder of the version entry (Catalogo's PastaVersao).
  // `pPerguntar`: a whole version asks the operator first, naming what it replaces.
  void ExecutarOpcao(const std::string& pEntradaVersao, const TOpcao& pOpcao,
                     bool pPerguntar = false);
  // `pPerguntar`: asks the operator first, naming the files, and does nothing on "Não".
  void RestaurarVersaoAnterior(bool pPerguntar);
  // Finishes the move to OrvantaERP.exe that a run left pending (the command line's
  // --concluir-mudanca, run with the administrator's rights).
  void ConcluirMudanca();
  // The window's way: when an update leaves the move pending, the operator is asked whether
  // to finish it now; on "Sim" this updater runs ConcluirMudanca with the administrator's
  // rights (one consent prompt) once the update has let the installation go.
  void OferecerConclusaoElevada(bool pOferecer) { FOferecerConclusaoElevada = pOferecer; }
  void InstalarFirebird(bool p64Bits);
  void MigrarBanco(const std::string& pCaminhoBanco, bool pInstalarFB, bool p64Bits);
  // Into the installation folder in use.
  void BaixarIBExpert();
  TAtualizacao Atualizacao();
  TFerramentasBanco Banco();

  // ---- What the operations share ----
  const TConfiguracoes& Configuracoes() const { return FConfiguracoes; }
  const TAmbiente& Ambiente() const { return FAmbiente; }
  TRelatores& Relatores() { return FRelatores; }
  TLogSuporte& LogSuporte() { return *FSuporte; }
  IArmazenamento& Armazenamento() { return *FArmazenamento; }
  // Tests: listings from another store. The session's hooks go with it.
  void DefinirArmazenamento(std::unique_ptr<IArmazenamento> pArmazenamento);

 private:
  // The installation's lock, waited for as DefinirEsperaInstalacao says, with the
  // installation settled under it.
  std::unique_ptr<TTravaInstalacao> ReservarInstalacao();
  // The store's listings, with the mirror's signed manifest behind them when there is one.
  std::unique_ptr<IArmazenamento> ComEspelho(std::unique_ptr<IArmazenamento> pArmazenamento);
  void ConcluirMudancaComoAdministrador();

  TConfiguracoes FConfiguracoes;
  TAmbiente FAmbiente;
  ISaidaLog& FSaida;
  std::string FPastaPrograma;
  TPastasSistema FPastas;
  std::string FPastaInstalacao;
  std::unique_ptr<TLogSuporte> FSuporte;
  TRelatores FRelatores;
  std::unique_ptr<IArmazenamento> FArmazenamento;
  std::vector<std::string> FListaArquivos;
  int FEntradas = 0;
  std::chrono::milliseconds FEspera{0};
  bool FOferecerConclusaoElevada = false;
};
