// The console's progress line: its text, how often it is rewritten, and how it gives way to
// the other lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/LinhaProgresso.h"

namespace {

using namespace std::chrono_literals;

TEST(LinhaProgresso, Textos) {
  using TEstado = TLinhaProgresso::TEstado;
  constexpr std::int64_t kMB = 1024 * 1024;
  struct Caso {
    TEstado estado;
    const char* texto;
  } casos[] = {
      {{"Baixando OrvantaERP.exe", 45, 90 * kMB, 200 * kMB, 4.2 * kMB, false},
       "Baixando OrvantaERP.exe: 45% (90,0 de 200,0 MB, 4,2 MB/s, faltam 27 s)"},
      {{"Baixando OrvantaERP.exe", 100, 200 * kMB, 200 * kMB, 4.2 * kMB, true},
       "Baixando OrvantaERP.exe: 100% (200,0 de 200,0 MB, 4,2 MB/s)"},
      {{"Baixando OrvantaERP.exe", 0, 0, 200 * kMB, 0, false},
       "Baixando OrvantaERP.exe: 0% (0,0 de 200,0 MB)"},
      {{"Baixando arquivos (3 de 10)", 5, 100 * 1024, 2048 * kMB, 512 * 1024, false},
       "Baixando arquivos (3 de 10): 5% (0,0 de 2,0 GB, 512,0 KB/s, faltam 1 h 8 min)"},
      {{"Baixando a.dll", 50, 500, 1000, 100, false},
       "Baixando a.dll: 50% (500 de 1000 bytes, 100 bytes/s, faltam 5 s)"},
      {{"Baixando a.dll", 10, 100 * 1024, 1000 * 1024, 2048, false},
       "Baixando a.dll: 10% (100,0 de 1000,0 KB, 2,0 KB/s, faltam 7 min 30 s)"},
      {{"Baixando arquivos (1 de 2)", 30, 0, 0, 0, false}, "Baixando arquivos (1 de 2): 30%"},
      {{"Baixando a.dll", -1, 0, 0, 0, false}, "Baixando a.dll..."},
      {{"Baixando " + std::string(100, 'n') + ".exe", 45, 90 * kMB, 200 * kMB, 4.2 * kMB, false},
       "Baixando nnnnnnnnnnnnnnnnnnnn...: 45% (90,0 de 200,0 MB, 4,2 MB/s, faltam 27 s)"},
  };
  for (const Caso& caso : casos) {
    const std::string texto = TLinhaProgresso::Texto(caso.estado);
    EXPECT_EQ(texto, caso.texto);
    EXPECT_LE(texto.size(), TLinhaProgresso::kColunas);
  }
}

// A transfer driven with a clock the test moves.
class Linha : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point FAgora{};
  std::vector<std::string> FEscritas;
  TLinhaProgresso FLinha{true, [this](const std::string& t) { FEscritas.push_back(t); },
                         [this] { return FAgora; }};

  void Comecar() {
    FLinha.InicioTransferencia("OrvantaERP.exe");
    FLinha.MaximoTransferencia(1000);
    FLinha.BytesTransferencia(1000 * 1024);
  }
};

TEST_F(Linha, ReescreveNoMaximoQuatroVezesPorSegundo) {
  Comecar();
  for (int i = 0; i <= 100; ++i) {  // a position every 10 ms for one second
    FLinha.PosicaoTransferencia(i * 10);
    FAgora += 10ms;
  }
  ASSERT_GE(FEscritas.size(), 4u);
  EXPECT_LE(FEscritas.size(), 5u);
  for (const std::string& escrita : FEscritas) {
    EXPECT_EQ(escrita[0], '\r');
    EXPECT_EQ(escrita.find('\n'), std::string::npos);
  }
  EXPECT_EQ(FEscritas[0], "\rBaixando OrvantaERP.exe: 0% (0,0 de 1000,0 KB)");
  FEscritas.clear();
  FLinha.FimTransferencia();
  ASSERT_EQ(FEscritas.size(), 2u);
  // The blank covers the end of the longer line before it.
  EXPECT_EQ(FEscritas[0], "\rBaixando OrvantaERP.exe: 100% (1000,0 de 1000,0 KB, 990,1 KB/s) ");
  EXPECT_EQ(FEscritas[1], "\n");
}

TEST_F(Linha, DaLugarAOutraLinhaEVoltaDepois) {
  Comecar();
  FLinha.PosicaoTransferencia(100);
  ASSERT_EQ(FEscritas.size(), 1u);
  const size_t colunas = FEscritas[0].size() - 1;
  FLinha.Interromper();
  ASSERT_EQ(FEscritas.size(), 2u);
  EXPECT_EQ(FEscritas[1], "\r" + std::string(colunas, ' ') + "\r");
  FLinha.Interromper();  // nothing left to clear
  EXPECT_EQ(FEscritas.size(), 2u);
  FAgora += 1ms;
  FLinha.PosicaoTransferencia(200);  // at once, not a quarter of a second later
  ASSERT_EQ(FEscritas.size(), 3u);
  EXPECT_EQ(FEscritas[2].rfind("\rBaixando OrvantaERP.exe: 20%", 0), 0u) << FEscritas[2];
}

// A new try starts at 0 again: the speed counts from it, not from the first.
TEST_F(Linha, UmaNovaTentativaRecomecaAVelocidade) {
  Comecar();
  FLinha.PosicaoTransferencia(0);
  FAgora += 1s;
  FLinha.PosicaoTransferencia(500);
  FAgora += 10s;
  FLinha.PosicaoTransferencia(0);
  FAgora += 1s;
  FLinha.PosicaoTransferencia(100);
  EXPECT_EQ(FEscritas.back(),
            "\rBaixando OrvantaERP.exe: 10% (100,0 de 1000,0 KB, 100,0 KB/s, "
            "faltam 9 s)");
}

// Redirected, or an operation that ends inside a transfer: nothing, or the line ended.
TEST(LinhaProgresso, InativaNaoEscreveNada) {
  std::vector<std::string> escritas;
  {
    TLinhaProgresso linha(false, [&](const std::string& t) { escritas.push_back(t); });
    linha.InicioTransferencia("a.dll");
    linha.MaximoTransferencia(10);
    linha.PosicaoTransferencia(5);
    linha.Interromper();
    linha.FimTransferencia();
    EXPECT_EQ(linha.MaximoAtual(), 10);
  }
  EXPECT_TRUE(escritas.empty());
  {
    TLinhaProgresso linha(true, [&](const std::string& t) { escritas.push_back(t); });
    linha.InicioTransferencia("a.dll");
    linha.MaximoTransferencia(10);
    linha.PosicaoTransferencia(5);
  }
  ASSERT_EQ(escritas.size(), 2u);
  EXPECT_EQ(escritas[1], "\n");
}

}  // namespace
