#pragma once
// The program's command line. Without arguments the window opens; with them the same
// window works unseen: its log goes to standard output, its boxes to standard error.
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

enum class TModo {
  Janela,
  ListarVersoes,
  ListarOpcoes,
  Executar,
  InstalarFirebird,
  BaixarIBExpert,
  MigrarBanco,
  Captura,  // renders the window into a PNG file
};

struct TLinhaComando {
  TModo modo = TModo::Janela;
  QString versao;
  QString opcao;
  QString arquivoBanco;
  bool instalarFB = false;
  std::optional<int> bits;  // 32 or 64
  QString config;
  QString captura;
};

class TErroLinhaComando : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the program name. Throws TErroLinhaComando on a wrong line.
TLinhaComando LerLinhaComando(const QStringList& pArgumentos);
QString UsoLinhaComando();

// Runs a mode other than the window; the exit status.
int ExecutarSemJanela(const TLinhaComando& pLinha);
// Shows the window, saves its picture and ends; the exit status.
int CapturarJanela(const TLinhaComando& pLinha);
