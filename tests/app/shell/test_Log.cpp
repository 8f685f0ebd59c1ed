// The operation log and the failure box.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextLayout>
#include <stdexcept>

#include "JanelaDeTeste.h"
#include "JanelaMostrada.h"

TEST(Log, NumeraPorEntradaMesmoQuandoUmaEntradaQuebraALinha) {
  TJanelaDeTeste t;
  TfrmPrincipal& j = *t.janela;
  MostrarEAguardarVersoes(j);
  j.pgcPrincipal->setCurrentWidget(j.tbsLOG);
  j.memLog->clear();
  j.FormShow();  // clears the log and numbers from 1 again; its failed listing is entry 3
  // Waiting here keeps the listing's own entry ahead of the ones added below; otherwise the
  // numbers 4 to 6 would not be certain.
  AguardarOperacao(j);
  // 60 repeats of 8 characters give 480, including a trailing space that the comparison below
  // expects to survive.
  const std::string longa = QString("PALAVRA ").repeated(60).toStdString();
  j.AdicionarLog(longa);
  j.AdicionarLog("");
  j.AdicionarLog("DEPOIS");
  // The long entry really takes more than one row on the screen.
  ASSERT_GT(j.memLog->document()->findBlockByNumber(3).layout()->lineCount(), 1);
  // Three entries from showing the window and three added here make six, however many rows the
  // long one wraps to.
  const QStringList linhas = LinhasDoLog(j);
  ASSERT_EQ(linhas.size(), 6);
  EXPECT_EQ(linhas[3].toStdString(), "4 - " + longa);
  EXPECT_EQ(linhas[4], "5 - ");
  EXPECT_EQ(linhas[5], "6 - DEPOIS");
}

TEST(Falha, UmaExcecaoQueDeixaOManipuladorViraACaixaDeFalha) {
  TJanelaDeTeste t;
  bool continuou = false;
  // Tratar absorbs the exception: the rest of the handler is skipped and the test carries on.
  t.janela->Tratar([&] {
    throw std::runtime_error("Erro ao Carregar Lista!\r\nConexao recusada");
    continuou = true;
  });
  EXPECT_FALSE(continuou);
  ASSERT_EQ(t.caixas.caixas.size(), 1u);
  const TMensagemGravada& caixa = t.caixas.caixas[0];
  EXPECT_EQ(caixa.titulo, "Atualizador");
  // The box text gains a final full stop, and the inner line break is kept.
  EXPECT_EQ(caixa.texto, "Erro ao Carregar Lista!\r\nConexao recusada.");
  EXPECT_EQ(caixa.icone, TIconeMensagem::Erro);
  EXPECT_EQ(caixa.dono, TDonoMensagem::Janela);
}

TEST(Falha, SemFalhaNenhumaCaixa) {
  TJanelaDeTeste t;
  bool executou = false;
  t.janela->Tratar([&] { executou = true; });
  EXPECT_TRUE(executou);
  EXPECT_TRUE(t.caixas.caixas.empty());
}
