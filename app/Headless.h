#pragma once
// The program's command line. Without a mode the window opens; with one, the operations run
// without any window: log entries go to standard output, box texts to standard error.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Erro.h"
#include "update/Opcao.h"

enum class TModo {
  Janela,
  ListarVersoes,
  ListarOpcoes,
  Executar,
  Restaurar,        // puts back the files of the last completed update
  ConcluirMudanca,  // finishes a pending move to OrvantaERP.exe (as administrator)
  LoteLiberado,     // the updater's own elevated side of the Firebird installation
  InstalarFirebird,
  BaixarIBExpert,
  MigrarBanco,
  Publicar,  // the maker's command: uploads a release and its signed manifest
  Renovar,   // the maker's command: signs the published manifest again, with a new expiry
  Captura,   // renders the window into a PNG file
  Exportar,  // a version as a bundle in a folder, for a computer without internet
  Conferir,  // checks a bundle or mirror folder against its signed manifest
  Espelhar,  // keeps a mirror folder current from the store
};

struct TLinhaComando {
  TModo modo = TModo::Janela;
  std::string versao;
  std::optional<TOpcao> opcao;  // --executar's: parsed once, here
  std::string arquivoBanco;
  bool instalarFB = false;
  std::optional<int> bits;  // 32 or 64
  std::string config;
  std::string instalacao;  // installation folder; empty: the updater's own folder
  std::string captura;
  bool capturaComMenu = false;  // --captura-menu: a text box's context menu open over it
  std::string pastaPublicacao;
  std::string chavePrivada;             // PEM file of the maker's Ed25519 key
  std::string arquivosSite;             // list of download-site files; empty: none
  bool novaSequencia = false;           // a lost manifest may restart at sequence 1
  std::vector<std::string> pastasBase;  // --base, each time: previous builds, for patches
  std::size_t basesPorArquivo = 0;      // --bases; 0: not given
  std::string lote, sinal;              // LoteLiberado's batch and the file that releases it
  std::optional<int> aguardar;          // seconds to wait for another run on the installation
  bool json = false;                    // the outcome as one JSON object on standard output
  std::string origem;                   // --origem: a mirror for this run; empty: the setting's
  std::string pastaPacote;              // the folder of --exportar, --conferir, --espelhar

  // --publicar and --renovar: the manifest's expiry in days (none: the default), and the PEM
  // file of the maker's next key.
  std::optional<unsigned> diasValidade;
  std::string novaChave;
};

class TErroLinhaComando : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the program name. Throws TErroLinhaComando on a wrong line.
TLinhaComando LerLinhaComando(const std::vector<std::string>& pArgumentos);
std::string UsoLinhaComando();

// Runs a mode other than the window; the exit status comes from the outcome's code
// (TabelaCodigos: 0 success, 3 nothing to do, 4 and up a known cause, 1 any other warning or
// error box), or is 128 + the signal when Ctrl-C or SIGTERM cancelled the operation.
int ExecutarSemJanela(const TLinhaComando& pLinha);
