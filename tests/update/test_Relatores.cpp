// Pure rules of the shell: the failure box's text, the folders worked out at start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "TempFolder.h"
#include "platform/Platform.h"
#include "update/Pastas.h"
#include "update/Relatores.h"

namespace {

struct TCasoFalha {
  std::string mensagem, mostrada;
};

class TextoDaCaixaDeFalha : public ::testing::TestWithParam<TCasoFalha> {};

TEST_P(TextoDaCaixaDeFalha, PontoFinalSoDepoisDeCodigoAcimaDoPonto) {
  EXPECT_EQ(TextoCaixaFalha(GetParam().mensagem), GetParam().mostrada);
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, TextoDaCaixaDeFalha,
    ::testing::Values(TCasoFalha{"Erro ao Carregar Lista!", "Erro ao Carregar Lista!"},
                      TCasoFalha{"Arquivo nao encontrado", "Arquivo nao encontrado."},
                      TCasoFalha{"Codigo 404", "Codigo 404."}, TCasoFalha{"", ""},
                      TCasoFalha{"Fim.", "Fim."}, TCasoFalha{"(entre)", "(entre)"},
                      TCasoFalha{"espaco ", "espaco "}, TCasoFalha{"linha\r\n", "linha\r\n"},
                      TCasoFalha{"Versão", "Versão."}));

TEST(TratarFalha, UmaExcecaoViraACaixaDeFalhaDaJanela) {
  struct TCaixas : IMensagens {
    std::vector<std::string> textos;
    void Mostrar(TDonoMensagem dono, const std::string& titulo, const std::string& texto,
                 TIconeMensagem icone) override {
      EXPECT_EQ(dono, TDonoMensagem::Janela);
      EXPECT_EQ(titulo, "Atualizador");
      EXPECT_EQ(icone, TIconeMensagem::Erro);
      textos.push_back(texto);
    }
  } caixas;
  TratarFalha(caixas, [] { throw std::runtime_error("Sem rede"); });
  TratarFalha(caixas, [] {});
  EXPECT_EQ(caixas.textos, std::vector<std::string>{"Sem rede."});
}

// `pTexto` with each "\" turned into the platform's separator.
std::string Caminho(std::string pTexto) {
  for (char& c : pTexto) {
    if (c == '\\') c = platform::kSeparator;
  }
  return pTexto;
}

struct TCasoPastaPai {
  std::string caminho, esperado;
};

class PastaPai : public ::testing::TestWithParam<TCasoPastaPai> {};

TEST_P(PastaPai, DaPastaDoExecutavel) {
  EXPECT_EQ(ObterPastaPai(Caminho(GetParam().caminho)), Caminho(GetParam().esperado));
}

INSTANTIATE_TEST_SUITE_P(Tabela, PastaPai,
                         ::testing::Values(
                             // two levels down, one level down
                             TCasoPastaPai{"\\srv\\VEK\\exe\\", "\\srv\\VEK\\"},
                             TCasoPastaPai{"\\VEK\\", "\\"},
                             // the root keeps its separator
                             TCasoPastaPai{"\\", "\\"},
                             // a separator after another separator is kept
                             TCasoPastaPai{"\\srv\\VEK\\\\", "\\srv\\VEK\\\\"},
                             TCasoPastaPai{"\\srv\\\\exe\\", "\\srv\\\\"}, TCasoPastaPai{"", ""}));

// The installation folder: the updater's own by default, whatever the working folder; a named
// one (absolute, or relative to the working folder) must exist.
TEST(PastaInstalacao, ProgramaPorPadraoEPastaNomeadaQueExiste) {
  TempFolder tmp;
  const std::string sep(1, platform::kSeparator);
  const std::string raiz = TextoDeCaminho(CaminhoDeTeste(tmp.Path()).make_preferred());
  const std::string programa = raiz + sep + "VEK" + sep + "exe" + sep;
  const std::string trabalho = raiz + sep + "System32";
  const std::string orvanta = raiz + sep + "Orvanta exe";
  for (const std::string& pasta : {programa, trabalho, orvanta}) {
    std::filesystem::create_directories(CaminhoDeTeste(pasta));
  }
  EXPECT_EQ(PastaInstalacao("", programa, trabalho), programa);
  EXPECT_EQ(PastaInstalacao(".", programa, trabalho), trabalho + sep);
  EXPECT_EQ(PastaInstalacao(orvanta, programa, trabalho), orvanta + sep);
  EXPECT_EQ(PastaInstalacao(orvanta + sep, programa, trabalho), orvanta + sep);
  EXPECT_EQ(PastaInstalacao(".." + sep + "Orvanta exe", programa, trabalho), orvanta + sep);
  for (const std::string& ausente : {raiz + sep + "não existe", std::string("não existe")}) {
    try {
      PastaInstalacao(ausente, programa, trabalho);
      ADD_FAILURE() << "aceita: " << ausente;
    } catch (const std::runtime_error& erro) {
      EXPECT_EQ(std::string(erro.what()), "Pasta de instalação não encontrada: " + ausente);
    }
  }
  // A file is no folder.
  WriteFile(raiz + sep + "arquivo", "x");
  EXPECT_THROW(PastaInstalacao(raiz + sep + "arquivo", programa, trabalho), std::runtime_error);
}

TEST(PastasDoSistema, SemSeparadorDigitadoOTextoEhUsadoComoEsta) {
  const TPastasSistema pastas = PastasDoSistema(Caminho("\\d\\VEK"));
  EXPECT_EQ(pastas.script, Caminho("\\d\\VEKexe\\script\\"));
  EXPECT_EQ(pastas.schemas, Caminho("\\d\\VEKexe\\"));
  EXPECT_EQ(pastas.relatorios, Caminho("\\d\\VEK"));
  EXPECT_EQ(PastaDoExecutavel(Caminho("\\VEK\\exe\\atualizador")), Caminho("\\VEK\\exe\\"));
}

}  // namespace
