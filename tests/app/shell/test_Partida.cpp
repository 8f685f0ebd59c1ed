// The first minute, on a real display (Xvfb on Linux, Wine's own under Wine): the window is
// painted before the store answers, stays live during the listing, and closes at once; a
// store that refuses or never answers leaves its cause on the log page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>
#include <optional>

#include "JanelaDeTeste.h"
// After the window's header: the Windows headers name macros after some of its members.
#include "LoopbackListener.h"

namespace {

// A port that refuses (its listener closed at once), or one that takes connections and never
// answers, as a firewall or a hung proxy does; the system chooses it.
struct TArmazenamento {
  explicit TArmazenamento(bool pMudo)
      : ouvinte(std::make_unique<TLoopbackListener>()), porta(ouvinte->Port()) {
    EXPECT_TRUE(ouvinte->Bound());
    if (!pMudo) ouvinte.reset();
  }
  std::unique_ptr<TLoopbackListener> ouvinte;
  int porta;
};

// When each of the window's widgets was first painted, and the longest the event loop went
// without turning, from show() on.
class TObservador : public QObject {
 public:
  explicit TObservador(TfrmPrincipal& pJanela) : FJanela(pJanela) {
    qApp->installEventFilter(this);
    QObject::connect(&FPulso, &QTimer::timeout,
                     [this] { FMaiorPausaMs = std::max(FMaiorPausaMs, FUltimoPulso.restart()); });
  }
  ~TObservador() override { qApp->removeEventFilter(this); }

  void Mostrar() {
    FRelogio.start();
    FUltimoPulso.start();
    FPulso.start(20);
    FJanela.show();
  }
  // Turns the event loop until `pFeito` or `pLimiteMs` from show().
  template <typename TCondicao>
  void Aguardar(TCondicao pFeito, qint64 pLimiteMs) {
    while (!pFeito() && FRelogio.elapsed() < pLimiteMs) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
  }
  qint64 DecorridoMs() const { return FRelogio.elapsed(); }

  std::optional<qint64> primeiraPinturaMs;
  bool listandoNaPrimeiraPintura = false;
  QString caixaNaPrimeiraPintura;
  qint64 FMaiorPausaMs = 0;

 protected:
  bool eventFilter(QObject* pObjeto, QEvent* pEvento) override {
    auto* widget = qobject_cast<QWidget*>(pObjeto);
    if (pEvento->type() == QEvent::Paint && widget && widget->window() == &FJanela &&
        !primeiraPinturaMs) {
      primeiraPinturaMs = FRelogio.elapsed();
      listandoNaPrimeiraPintura = FJanela.CarregandoVersoes();
      caixaNaPrimeiraPintura = FJanela.cbbPasta->placeholderText();
    }
    return false;
  }

 private:
  TfrmPrincipal& FJanela;
  QElapsedTimer FRelogio;
  QElapsedTimer FUltimoPulso;
  QTimer FPulso;
};

TConfiguracoes NaPorta(int pPorta) {
  TConfiguracoes config = ConfiguracoesSemServidor();
  config.armazenamento.serviceDomain = ".localhost:" + std::to_string(pPorta);
  return config;
}

struct TCaso {
  const char* nome;
  bool mudo;
  const char* causa;
  qint64 limiteMs;  // the listing's failure, counted from show()
};

class Partida : public ::testing::TestWithParam<TCaso> {};

// Margins are generous: the bounds are the program's, the machine may be busy.
TEST_P(Partida, PintaAntesDaListagemEDeixaACausaNoLog) {
  const TArmazenamento armazenamento(GetParam().mudo);
  const int porta = armazenamento.porta;
  TJanelaDeTeste t(TAmbiente::DoSistema(), NaPorta(porta));
  TObservador observador(*t.janela);
  observador.Mostrar();
  observador.Aguardar([&] { return !t.janela->CarregandoVersoes(); }, 60000);

  ASSERT_TRUE(observador.primeiraPinturaMs.has_value());
  EXPECT_LT(*observador.primeiraPinturaMs, 1000);
  EXPECT_TRUE(observador.listandoNaPrimeiraPintura);
  EXPECT_EQ(observador.caixaNaPrimeiraPintura, "Carregando versões...");
  EXPECT_FALSE(t.janela->CarregandoVersoes());
  EXPECT_LT(observador.DecorridoMs(), GetParam().limiteMs);
  // The window answered all along: no pause of the event loop near a second.
  EXPECT_LT(observador.FMaiorPausaMs, 700);
  const QStringList linhas = LinhasDoLog(*t.janela);
  ASSERT_EQ(linhas.size(), 3) << linhas.join('\n').toStdString();
  EXPECT_EQ(linhas[2].toStdString(),
            "3 - Não foi possível conectar ao armazenamento "
            "(s3-sa-east-1.localhost:" +
                std::to_string(porta) + "): " + GetParam().causa);
  EXPECT_TRUE(t.janela->cbbPasta->isEditable());
  EXPECT_TRUE(t.janela->cbbPasta->placeholderText().isEmpty());
  EXPECT_TRUE(t.caixas.caixas.empty());
}

INSTANTIATE_TEST_SUITE_P(Armazenamento, Partida,
                         ::testing::Values(TCaso{"recusado", false, "conexão recusada", 14000},
                                           TCaso{"mudo", true, "sem resposta em 12 s", 15000}),
                         [](const auto& pInfo) { return std::string(pInfo.param.nome); });

TEST(PartidaFechar, FecharDuranteAListagemTerminaNaHora) {
  const TArmazenamento mudo(true);
  TJanelaDeTeste t(TAmbiente::DoSistema(), NaPorta(mudo.porta));
  TObservador observador(*t.janela);
  // The listing runs inside the event loop: the operator's close arrives through it.
  bool listandoAoFechar = false;
  bool visivelAoFechar = false;
  QElapsedTimer fechando;
  QTimer::singleShot(1500, [&] {
    listandoAoFechar = t.janela->CarregandoVersoes();
    visivelAoFechar = t.janela->isVisible();
    fechando.start();
    t.janela->close();  // the close box: the listing is cancelled, then the window closes
  });
  std::optional<qint64> listagemParouMs;
  observador.Mostrar();
  observador.Aguardar(
      [&] {
        if (fechando.isValid() && !listagemParouMs && !t.janela->CarregandoVersoes()) {
          listagemParouMs = fechando.elapsed();
        }
        return listagemParouMs && !t.janela->isVisible();
      },
      20000);
  EXPECT_TRUE(listandoAoFechar);
  EXPECT_TRUE(visivelAoFechar);
  ASSERT_TRUE(listagemParouMs.has_value());
#ifdef _WIN32
  // Under Wine on a bare X display, hiding a window waits up to 2 s for a window manager
  // that is not there, and the worker's end reaches the window only after it; Windows itself
  // hides at once.
  EXPECT_LT(*listagemParouMs, 3000);
  EXPECT_LT(fechando.elapsed(), 3000);
#else
  EXPECT_LT(*listagemParouMs, 1000);
  EXPECT_LT(fechando.elapsed(), 1000);
#endif
  EXPECT_FALSE(t.janela->isVisible());
  EXPECT_FALSE(t.janela->CarregandoVersoes());
  EXPECT_EQ(LinhasDoLog(*t.janela).size(), 2);  // a cancelled listing is no failure
  EXPECT_TRUE(t.caixas.caixas.empty());
}

}  // namespace
