#pragma once
// The progress of a download on the console, for the modes without a window: one line on
// standard error, rewritten in place with "\r" a few times a second, such as
//   Baixando OrvantaERP.exe: 45% (90,0 de 200,0 MB, 4,2 MB/s, faltam 26 s)
// Standard error redirected to a file or a pipe gets nothing: the line is for a person.
// Plain C++: no Qt here.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "update/Relatores.h"

class TLinhaProgresso : public IProgresso {
 public:
  using TRelogio = std::function<std::chrono::steady_clock::time_point()>;
  using TEscrita = std::function<void(const std::string&)>;

  // `pAtiva` false: nothing is ever written. Tests give the clock and the writer.
  explicit TLinhaProgresso(bool pAtiva, TEscrita pEscrever = nullptr, TRelogio pRelogio = nullptr);
  ~TLinhaProgresso() override;

  void MostrarProgressoArquivos(int pIndice, int pTotal) override;
  void LimparProgresso() override;
  void InicioTransferencia(const std::string& pNome) override;
  void MaximoTransferencia(int pMaximo) override;
  void PosicaoTransferencia(int pPosicao) override;
  int MaximoAtual() const override { return FMaximo; }
  void BytesTransferencia(std::int64_t pBytes) override { FBytes = pBytes; }
  // Shows the final state and ends the line, so that it stays above what comes next.
  void FimTransferencia() override;

  // Clears the line before anything else reaches the console; the next position shows it
  // again.
  void Interromper();

  // What the line shows.
  struct TEstado {
    std::string rotulo;          // "Baixando OrvantaERP.exe"
    int percentual = -1;         // -1: unknown
    std::int64_t recebidos = 0;  // bytes
    std::int64_t total = 0;      // bytes; 0: unknown
    double porSegundo = 0;       // bytes; 0: not known yet
    bool terminado = false;      // no time left to show
  };
  static std::string Texto(const TEstado& pEstado);

  // The most often the line is rewritten.
  static constexpr std::chrono::milliseconds kIntervalo{250};
  // Longest line, so that it never wraps on an 80-column console (a wrapped line is not
  // rewritten by "\r").
  static constexpr size_t kColunas = 79;

 private:
  void Comecar(const std::string& pRotulo);
  void Desenhar();
  TEstado Estado() const;

  bool FAtiva;
  TEscrita FEscrever;
  TRelogio FRelogio;

  bool FEmCurso = false;
  std::string FRotulo;
  int FMaximo = 0;
  int FPosicao = 0;
  std::int64_t FBytes = 0;
  // The first position seen and when: speed counts from there.
  std::chrono::steady_clock::time_point FInicio;
  int FPosicaoInicial = -1;
  std::chrono::steady_clock::time_point FUltimoDesenho;
  size_t FColunasMostradas = 0;  // 0: no line on the console
  std::string FTextoMostrado;
};
