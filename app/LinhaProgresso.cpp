/*
 * Turns the transfer callbacks into one console line that is rewritten in place. The callbacks
 * store label, maximum, position and byte count; PosicaoTransferencia draws, at most once per
 * kIntervalo while a line is up, and FimTransferencia draws once more and ends the line. Each
 * drawing takes its numbers from Estado, fits them into the width in Texto and writes them over
 * the last ones in Desenhar. FColunasMostradas ties these steps together: it is the width now on
 * the console, and zero means there is nothing to overwrite or clear.
 */
#include "app/LinhaProgresso.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Console.h"
#include "update/Texto.h"

namespace {

// Characters on the console: UTF-8 continuation bytes take no column.
size_t Colunas(const std::string& pTexto) {
  return static_cast<size_t>(std::count_if(pTexto.begin(), pTexto.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The first `pColunas` characters of `pTexto`.
std::string Prefixo(const std::string& pTexto, size_t pColunas) {
  size_t colunas = 0;
  for (size_t i = 0; i < pTexto.size(); ++i) {
    // Counts only a character's first byte, so the cut never falls inside a UTF-8 sequence: "ção"
    // cut to 2 columns keeps the four bytes of "çã".
    if ((static_cast<unsigned char>(pTexto[i]) & 0xC0) != 0x80 && colunas++ == pColunas) {
      return pTexto.substr(0, i);
    }
  }
  return pTexto;
}

// One decimal, with the comma of Brazilian Portuguese.
// "26 s", "3 min 5 s", "2 h 10 min".
std::string Duracao(std::int64_t pSegundos) {
  if (pSegundos < 60) return std::to_string(pSegundos) + " s";
  if (pSegundos < 3600) {
    return std::to_string(pSegundos / 60) + " min " + std::to_string(pSegundos % 60) + " s";
  }
  // 7850 s gives 7850 / 3600 = 2 and 650 / 60 = 10, so "2 h 10 min"; the last 50 s are dropped.
  return std::to_string(pSegundos / 3600) + " h " + std::to_string(pSegundos % 3600 / 60) + " min";
}

// "90,0 de 200,0 MB, 4,2 MB/s, faltam 26 s", as far as the state knows.
std::string Detalhes(const TLinhaProgresso::TEstado& pEstado) {
  std::string detalhes;
  if (pEstado.total > 0) {
    // Both amounts take the unit chosen for the total, so they compare directly and the unit is
    // written once.
    const texto::TUnidade unidade = texto::UnidadePara(static_cast<double>(pEstado.total));
    detalhes = texto::EmUnidade(static_cast<double>(pEstado.recebidos), unidade) + " de " +
               texto::EmUnidade(static_cast<double>(pEstado.total), unidade) + " " + unidade.nome;
  }
  if (pEstado.porSegundo > 0) {
    const texto::TUnidade unidade = texto::UnidadePara(pEstado.porSegundo);
    detalhes += (detalhes.empty() ? "" : ", ") + texto::EmUnidade(pEstado.porSegundo, unidade) +
                " " + unidade.nome + "/s";
    if (!pEstado.terminado && pEstado.total > pEstado.recebidos) {
      // Rounded up, so missing bytes show at least 1 s: 10 MB at 4 MB/s is 2.5 s, shown as 3 s.
      const double faltam =
          std::ceil(static_cast<double>(pEstado.total - pEstado.recebidos) / pEstado.porSegundo);
      detalhes += ", faltam " + Duracao(static_cast<std::int64_t>(faltam));
    }
  }
  return detalhes;
}

}  // namespace

TLinhaProgresso::TLinhaProgresso(bool pAtiva, TEscrita pEscrever, TRelogio pRelogio)
    : FAtiva(pAtiva), FEscrever(std::move(pEscrever)), FRelogio(std::move(pRelogio)) {
  if (!FEscrever) {
    FEscrever = [](const std::string& pTexto) {
      platform::WriteStandard(platform::StandardStream::Error, pTexto);
    };
  }
  if (!FRelogio) FRelogio = [] { return std::chrono::steady_clock::now(); };
}

// A run that ends inside a transfer (failed, cancelled) leaves the line as it stood.
TLinhaProgresso::~TLinhaProgresso() {
  if (FColunasMostradas > 0) FEscrever("\n");
}

std::string TLinhaProgresso::Texto(const TEstado& pEstado) {
  std::string sufixo =
      pEstado.percentual >= 0 ? ": " + std::to_string(pEstado.percentual) + "%" : std::string(":");
  const std::string detalhes = Detalhes(pEstado);
  if (!detalhes.empty()) sufixo += " (" + detalhes + ")";
  if (pEstado.percentual < 0 && detalhes.empty()) sufixo = "...";
  // A long name gives way: the numbers are what the line is for.
  std::string rotulo = pEstado.rotulo;
  if (Colunas(rotulo) + Colunas(sufixo) > kColunas) {
    // The 3 is the width of the dots: a 40-column suffix leaves 79 - 40 - 3 = 36 columns. The
    // comparison comes first because a size_t would wrap below zero.
    const size_t cabem = kColunas > Colunas(sufixo) + 3 ? kColunas - Colunas(sufixo) - 3 : 0;
    rotulo = Prefixo(rotulo, cabem) + "...";
  }
  return Prefixo(rotulo + sufixo, kColunas);
}

void TLinhaProgresso::Comecar(const std::string& pRotulo) {
  // A transfer under way keeps its numbers and only changes its label.
  if (!FEmCurso) {
    FMaximo = 0;
    FPosicao = 0;
    FBytes = 0;
    FPosicaoInicial = -1;
    FUltimoDesenho = {};
  }
  FEmCurso = true;
  FRotulo = pRotulo;
}

void TLinhaProgresso::MostrarProgressoArquivos(int pIndice, int pTotal) {
  Comecar("Baixando arquivos (" + std::to_string(pIndice) + " de " + std::to_string(pTotal) + ")");
}

void TLinhaProgresso::InicioTransferencia(const std::string& pNome) {
  // Makes Comecar take its reset branch, so each file starts from zero.
  FEmCurso = false;
  Comecar("Baixando " + pNome);
}

void TLinhaProgresso::MaximoTransferencia(int pMaximo) { FMaximo = pMaximo; }

void TLinhaProgresso::PosicaoTransferencia(int pPosicao) {
  const auto agora = FRelogio();
  // A new try starts over: the speed counts from it.
  if (FPosicaoInicial < 0 || pPosicao < FPosicao) {
    FPosicaoInicial = pPosicao;
    FInicio = agora;
  }
  // Stored before the early returns, so a skipped drawing does not lose the position.
  FPosicao = pPosicao;
  if (!FAtiva || !FEmCurso) return;
  // With no line on the console the interval does not apply: the first position after Interromper
  // is drawn at once.
  if (FColunasMostradas > 0 && agora - FUltimoDesenho < kIntervalo) return;
  FUltimoDesenho = agora;
  Desenhar();
}

void TLinhaProgresso::FimTransferencia() {
  if (FAtiva && FEmCurso) {
    if (FMaximo > 0) FPosicao = FMaximo;
    Desenhar();
    FEscrever("\n");
    // The finished line must not be overwritten, and zero also keeps the destructor from adding a
    // second line break.
    FColunasMostradas = 0;
  }
  FEmCurso = false;
}

void TLinhaProgresso::LimparProgresso() {
  Interromper();
  FEmCurso = false;
}

void TLinhaProgresso::Interromper() {
  if (FColunasMostradas == 0) return;
  FEscrever("\r" + std::string(FColunasMostradas, ' ') + "\r");
  FColunasMostradas = 0;
}

TLinhaProgresso::TEstado TLinhaProgresso::Estado() const {
  TEstado estado;
  estado.rotulo = FRotulo;
  estado.terminado = !FEmCurso || (FMaximo > 0 && FPosicao >= FMaximo);
  if (FMaximo <= 0) return estado;
  const double fracao = std::clamp(static_cast<double>(FPosicao) / FMaximo, 0.0, 1.0);
  estado.percentual = static_cast<int>(fracao * 100);
  if (FBytes <= 0) return estado;
  estado.total = FBytes;
  estado.recebidos = static_cast<std::int64_t>(fracao * static_cast<double>(FBytes));
  const double segundos = std::chrono::duration<double>(FRelogio() - FInicio).count();
  // Positions count in units of the maximum, not in bytes: from 10 to 30 of 100 in a 200 MB file
  // is 40 MB, and over 8 s that makes 5 MB/s.
  const double desdeOInicio =
      static_cast<double>(FPosicao - FPosicaoInicial) / FMaximo * static_cast<double>(FBytes);
  // Under half a second says little about the speed.
  if (FPosicaoInicial >= 0 && segundos >= 0.5 && desdeOInicio > 0) {
    estado.porSegundo = desdeOInicio / segundos;
  }
  return estado;
}

void TLinhaProgresso::Desenhar() {
  const std::string texto = Texto(Estado());
  if (FColunasMostradas > 0 && texto == FTextoMostrado) return;
  FTextoMostrado = texto;
  const size_t colunas = Colunas(texto);
  // A shorter line covers what is left of the longer one before it.
  const size_t sobra = FColunasMostradas > colunas ? FColunasMostradas - colunas : 0;
  FEscrever("\r" + texto + std::string(sobra, ' '));
  // At least 1, since zero would mean that no line is shown.
  FColunasMostradas = std::max<size_t>(colunas, 1);
}
