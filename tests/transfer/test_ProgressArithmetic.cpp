// The work begin / work / work end arithmetic on the bar, driven without a transfer.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "transfer/TIdHTTPProgress.h"

namespace {

struct TBarraGravada {
  int maximo = 100;
  int posicao = 0;
  int bombeamentos = 0;
  std::vector<int> posicoes;

  TProgressBarSink Sink() {
    return {[this](int m) { maximo = m; },
            [this](int p) {
              posicao = p;
              posicoes.push_back(p);
            },
            [this] { return maximo; }, [this] { ++bombeamentos; }};
  }
};

TEST(ProgressArithmetic, WorkMovesTheBarAndPumpsWhileASizeWasAnnounced) {
  TBarraGravada barra;
  TIdHTTPProgress cliente;
  cliente.ProgressBar = barra.Sink();
  cliente.WorkBegin(1000);
  EXPECT_EQ(cliente.BytesToTransfer(), 1000);
  EXPECT_EQ(barra.maximo, 1000);
  cliente.Work(250);
  cliente.Work(700);
  EXPECT_EQ(barra.posicoes, (std::vector<int>{250, 700}));
  EXPECT_EQ(barra.bombeamentos, 2);
  cliente.WorkEnd();
  EXPECT_EQ(cliente.BytesToTransfer(), 0);
  EXPECT_EQ(barra.posicao, 1000);
}

TEST(ProgressArithmetic, NoAnnouncedSizeLeavesTheBarUntilWorkEndFillsIt) {
  TBarraGravada barra;
  barra.maximo = 50;
  barra.posicao = 7;
  TIdHTTPProgress cliente;
  cliente.ProgressBar = barra.Sink();
  cliente.WorkBegin(0);
  cliente.Work(123);
  EXPECT_EQ(barra.posicao, 7);
  EXPECT_EQ(barra.bombeamentos, 0);
  cliente.WorkEnd();
  EXPECT_EQ(barra.posicao, barra.maximo);
}

TEST(ProgressArithmetic, SizesBeyond32BitsMoveTheBarInProportion) {
  TBarraGravada barra;
  TIdHTTPProgress cliente;
  cliente.ProgressBar = barra.Sink();
  const int64_t total = 6LL * 1024 * 1024 * 1024;
  cliente.WorkBegin(total);
  EXPECT_GT(barra.maximo, 0);
  cliente.Work(total / 2);
  EXPECT_NEAR(double(barra.posicao) / barra.maximo, 0.5, 0.001);
}

TEST(ProgressArithmetic, AClientWithoutABarMovesNothing) {
  TIdHTTPProgress cliente;
  cliente.WorkBegin(10);
  cliente.Work(5);
  cliente.WorkEnd();
  EXPECT_EQ(cliente.BytesToTransfer(), 0);
}

TEST(ProgressArithmetic, DefaultsVerifyTls12OrNewerFollowNoRedirectAndWait30Seconds) {
  TIdHTTPProgress cliente;
  EXPECT_EQ(cliente.IOHndl.SSLOptions.Method, TSSLVersion::TLSv1_2);
  EXPECT_FALSE(cliente.HandleRedirects);
  EXPECT_EQ(cliente.ReadTimeout, 30000);
  EXPECT_EQ(cliente.BytesToTransfer(), 0);
}

}  // namespace
