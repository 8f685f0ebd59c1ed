// The window's operations run on its worker: the window stays live, a second operation or a
// reload of the catalogue during one does nothing, what the operation reports arrives in
// order, and closing waits for the worker.
#include <gtest/gtest.h>

#include <QAction>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "JanelaDeTeste.h"
#include "JanelaMostrada.h"
#include "http/Http.h"
#include "update/Armazenamento.h"

namespace {

// A bucket in memory whose check of the published files waits until the test lets it go,
// or until the operation is cancelled: the update run stops there, on the worker.
class TArmazenamentoRetido : public IArmazenamento {
 public:
  std::vector<std::string> FolderList() override {
    ++listagens;
    return {"PADRAO", "20.1"};
  }
  std::vector<std::string> FileList(const std::string& pDiretorio) override {
    ++listagens;
    return {pDiretorio + "/Prog.exe"};
  }
  release::IArmazenamentoRelease& Release() override {
    retido = true;
    std::unique_lock<std::mutex> trava(FTrava);
    while (!FSolto) {
      if (FGanchos.cancelled && FGanchos.cancelled()) {
        saiu = true;
        throw http::ECancelled();
      }
      FSoltar.wait_for(trava, std::chrono::milliseconds(10));
    }
    saiu = true;
    throw std::runtime_error("conferencia indisponivel");
  }
  void DefinirGanchos(const http::THooks& pGanchos, const http::TRetryPolicy&) override {
    FGanchos = pGanchos;
  }
  void Soltar() {
    {
      const std::lock_guard<std::mutex> trava(FTrava);
      FSolto = true;
    }
    FSoltar.notify_all();
  }

  std::atomic<int> listagens{0};
  std::atomic<bool> retido{false};  // the run reached the check
  std::atomic<bool> saiu{false};    // and left it

 private:
  http::THooks FGanchos;
  std::mutex FTrava;
  std::condition_variable FSoltar;
  bool FSolto = false;
};

// A window whose options menu lists 20.1 from the bucket above.
struct TJanelaRetida {
  TJanelaRetida() {
    auto armazenamento = std::make_unique<TArmazenamentoRetido>();
    balde = armazenamento.get();
    t.janela->DefinirArmazenamento(std::move(armazenamento));
    MostrarEAguardarVersoes(j);
    j.cbbPasta->setCurrentIndex(1);
    emit j.cbbPasta->activated(1);
    AguardarOperacao(j);
  }
  ~TJanelaRetida() { balde->Soltar(); }
  // Starts the update run of the menu's first item and returns once it waits in the bucket.
  void IniciarExecucao() {
    item = j.popListaS3->actions().value(0);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->data().toString(), "Prog.exe");
    item->trigger();
    GirarAte([&] { return balde->retido.load(); });
    ASSERT_TRUE(balde->retido);
    ASSERT_TRUE(j.OperacaoEmCurso());
  }

  TJanelaDeTeste t;
  TfrmPrincipal& j = *t.janela;
  TArmazenamentoRetido* balde = nullptr;
  QPointer<QAction> item;
};

QList<QAction*> Acoes(const TfrmPrincipal& pJanela) { return pJanela.popListaS3->actions(); }

struct TCasoDuranteExecucao {
  const char* nome;
  void (*acao)(TfrmPrincipal&);
};

class DuranteExecucao : public ::testing::TestWithParam<TCasoDuranteExecucao> {};

// Each action comes from a timer of the window's thread while the run waits on the worker.
TEST_P(DuranteExecucao, NadaAconteceEAExecucaoTerminaComSuaCaixa) {
  TJanelaRetida r;
  const QList<QAction*> menu = Acoes(r.j);
  r.IniciarExecucao();
  const int listagens = r.balde->listagens;
  bool agiu = false;
  QTimer::singleShot(0, [&] {
    GetParam().acao(r.j);
    agiu = true;
  });
  GirarAte([&] { return agiu; });
  // Whatever the action would have started has had its chance to.
  QElapsedTimer espera;
  espera.start();
  GirarAte([&] { return espera.elapsed() > 100; });
  r.balde->Soltar();
  AguardarOperacao(r.j);
  GirarAte([&] { return espera.elapsed() > 300; });

  EXPECT_FALSE(r.j.OperacaoEmCurso());
  EXPECT_EQ(r.balde->listagens, listagens) << "a second listing ran";
  EXPECT_TRUE(r.item) << "the menu was rebuilt under the run";
  EXPECT_EQ(Acoes(r.j), menu);
  ASSERT_EQ(r.t.caixas.caixas.size(), 1u);
  EXPECT_EQ(r.t.caixas.caixas[0].titulo, "Erro ao conferir a publicação...");
  EXPECT_TRUE(r.t.caixas.perguntas.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, DuranteExecucao,
    ::testing::Values(
        TCasoDuranteExecucao{"troca_de_aba",
                             [](TfrmPrincipal& j) {
                               j.pgcPrincipal->setCurrentWidget(j.tbsLOG);
                               j.pgcPrincipal->setCurrentWidget(j.tbsFuncoes);
                             }},
        TCasoDuranteExecucao{"recarregar", [](TfrmPrincipal& j) { j.btnRecarregar->click(); }},
        TCasoDuranteExecucao{"escolha_de_versao",
                             [](TfrmPrincipal& j) {
                               j.cbbPasta->setCurrentIndex(0);
                               emit j.cbbPasta->activated(0);
                             }},
        TCasoDuranteExecucao{"segunda_escolha_no_menu",
                             [](TfrmPrincipal& j) { j.popListaS3->actions().value(0)->trigger(); }},
        TCasoDuranteExecucao{"restaurar_no_menu",
                             [](TfrmPrincipal& j) { j.popListaS3->actions().last()->trigger(); }},
        TCasoDuranteExecucao{"botoes_do_firebird",
                             [](TfrmPrincipal& j) {
                               j.btnBaixarFB->click();
                               j.btnBaixarIBExpert->click();
                               j.Button2->click();
                             }}),
    [](const auto& pInfo) { return std::string(pInfo.param.nome); });

TEST(Operacao, DesabilitaOsControlesERecusaASegunda) {
  TJanelaDeTeste t;
  TfrmPrincipal& j = *t.janela;
  const QWidget* controles[] = {j.btnOpcoes,         j.btnRecarregar, j.btnBaixarFB,
                                j.btnBaixarIBExpert, j.Button2,       j.cbbPasta};
  std::atomic<bool> soltar{false};
  bool terminou = false;
  ASSERT_TRUE(j.ExecutarOperacao(
      [&] {
        while (!soltar) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      },
      [&](bool pConcluida) { terminou = pConcluida; }));
  EXPECT_TRUE(j.OperacaoEmCurso());
  for (const QWidget* controle : controles) EXPECT_FALSE(controle->isEnabled());
  bool segundaRodou = false;
  EXPECT_FALSE(j.ExecutarOperacao([&] { segundaRodou = true; }));
  soltar = true;
  AguardarOperacao(j);
  EXPECT_TRUE(terminou);
  EXPECT_FALSE(segundaRodou);
  EXPECT_FALSE(j.OperacaoEmCurso());
  for (const QWidget* controle : controles) EXPECT_TRUE(controle->isEnabled());
}

// A timer of the window's thread keeps firing, and the window paints, while the run waits.
TEST(Operacao, AJanelaRespondeDuranteAExecucao) {
  TJanelaRetida r;
  r.IniciarExecucao();
  int pulsos = 0;
  QTimer pulso;
  QObject::connect(&pulso, &QTimer::timeout, [&] { ++pulsos; });
  pulso.start(10);
  QElapsedTimer relogio;
  relogio.start();
  GirarAte([&] { return relogio.elapsed() > 300; });
  EXPECT_GE(pulsos, 10);
  EXPECT_FALSE(r.j.grab().isNull());
  EXPECT_TRUE(r.j.OperacaoEmCurso());
}

// Closing while the run waits cancels it; the window stays until the worker has ended, then
// closes without a box.
TEST(Operacao, FecharCancelaEFechaDepoisDoFimDoTrabalhador) {
  TJanelaRetida r;
  r.IniciarExecucao();
  bool saiuAoEsconder = false;
  bool escondida = false;
  struct TAoEsconder : QObject {
    std::function<void()> acao;
    bool eventFilter(QObject*, QEvent* pEvento) override {
      if (pEvento->type() == QEvent::Hide) acao();
      return false;
    }
  } aoEsconder;
  aoEsconder.acao = [&] {
    if (escondida) return;
    escondida = true;
    saiuAoEsconder = r.balde->saiu;
  };
  r.j.installEventFilter(&aoEsconder);
  r.j.close();
  EXPECT_TRUE(r.j.isVisible());  // refused while the run goes on: it cancels the run instead
  GirarAte([&] { return !r.j.isVisible(); });
  r.j.removeEventFilter(&aoEsconder);

  EXPECT_FALSE(r.j.isVisible());
  EXPECT_TRUE(saiuAoEsconder);
  EXPECT_FALSE(r.j.OperacaoEmCurso());
  EXPECT_TRUE(r.t.caixas.caixas.empty());
  EXPECT_TRUE(LinhasDoLog(r.j).last().endsWith("RESULTADO: OPERAÇÃO CANCELADA"))
      << LinhasDoLog(r.j).join('\n').toStdString();
}

// Log lines and progress from the worker arrive in the order they were given: at each
// position of the bar, the log holds exactly the lines given before it.
TEST(Operacao, LinhasEProgressoChegamEmOrdem) {
  TJanelaDeTeste t;
  TfrmPrincipal& j = *t.janela;
  constexpr int kLinhas = 400;
  std::vector<std::pair<int, int>> vistas;  // bar position, log lines then
  QObject::connect(j.pbDownload, &QProgressBar::valueChanged,
                   [&](int pValor) { vistas.emplace_back(pValor, LinhasDoLog(j).size()); });
  ASSERT_TRUE(j.ExecutarOperacao([&] {
    TRelatores& relatores = j.Relatores();
    relatores.progresso.MaximoTransferencia(kLinhas);
    for (int i = 1; i <= kLinhas; ++i) {
      relatores.log.AdicionarLog("linha " + std::to_string(i));
      relatores.progresso.PosicaoTransferencia(i);
    }
    relatores.mensagens.Mostrar(TDonoMensagem::Janela, "Atualizador", "fim",
                                TIconeMensagem::Informacao);
  }));
  AguardarOperacao(j);

  const QStringList linhas = LinhasDoLog(j);
  ASSERT_EQ(linhas.size(), kLinhas);
  for (int i = 1; i <= kLinhas; ++i) {
    ASSERT_EQ(linhas[i - 1], QString("%1 - linha %1").arg(i));
  }
  ASSERT_EQ(vistas.size(), static_cast<size_t>(kLinhas));
  for (int i = 1; i <= kLinhas; ++i) {
    ASSERT_EQ(vistas[i - 1], std::make_pair(i, i));
  }
  ASSERT_EQ(t.caixas.caixas.size(), 1u);
  EXPECT_EQ(t.caixas.caixas[0].texto, "fim");
}

// A question asked on the worker is answered on the window's thread, and the worker goes on
// with that answer.
TEST(Operacao, PerguntaDoTrabalhadorRespondidaNaJanela) {
  TJanelaDeTeste t;
  TfrmPrincipal& j = *t.janela;
  for (const bool resposta : {true, false}) {
    t.caixas.resposta = resposta;
    std::optional<bool> recebida;
    ASSERT_TRUE(j.ExecutarOperacao([&] {
      recebida = j.Relatores().mensagens.Perguntar(TDonoMensagem::Janela, "Atualizador", "?");
    }));
    AguardarOperacao(j);
    EXPECT_EQ(recebida, resposta);
  }
  EXPECT_EQ(t.caixas.perguntas.size(), 2u);
}

// A window destroyed while its operation waits for an answer lets the worker go: no box,
// "Nao", and the destructor returns.
TEST(Operacao, JanelaDestruidaSoltaOTrabalhador) {
  TJanelaDeTeste t;
  TfrmPrincipal* janela = t.janela.get();
  std::atomic<bool> perguntou{false};
  std::optional<bool> recebida;
  ASSERT_TRUE(janela->ExecutarOperacao([&] {
    perguntou = true;
    recebida = janela->Relatores().mensagens.Perguntar(TDonoMensagem::Janela, "Atualizador", "?");
  }));
  while (!perguntou) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t.janela.reset();
  EXPECT_EQ(recebida, false);
  EXPECT_TRUE(t.caixas.perguntas.empty());
}

}  // namespace
