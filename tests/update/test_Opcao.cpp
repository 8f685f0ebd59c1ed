// The option the operator chose, read once from the command line's argument or a menu entry.
#include <gtest/gtest.h>

#include <stdexcept>

#include "update/Catalogo.h"
#include "update/Opcao.h"

TEST(Opcao, ArgumentosDaLinhaDeComando) {
  using T = TOpcao::TTipo;
  const struct {
    std::string argumento;
    TOpcao::TTipo tipo;
    std::string arquivo;
    bool novoProduto;
  } casos[] = {
      {"", T::VersaoInteira, "", false},
      {"dll", T::Pacote, "", false},
      {"schemas", T::Pacote, "", false},
      {"relatorios", T::Pacote, "", false},
      // Only the exact words are packages: anything else names a file.
      {"DLL", T::Arquivo, "DLL", false},
      {"Schemas", T::Arquivo, "Schemas", false},
      {" dll", T::Arquivo, " dll", false},
      {"dll ", T::Arquivo, "dll ", false},
      {"dll.zip", T::Arquivo, "dll.zip", false},
      {"relatorio", T::Arquivo, "relatorio", false},
      {" ", T::Arquivo, " ", false},
      {"VEK.exe", T::Arquivo, "VEK.exe", false},
      {"util/x.dll", T::Arquivo, "util/x.dll", false},
      {"Orvanta&ERP.exe", T::Arquivo, "Orvanta&ERP.exe", false},
      // The new product's executable, in any letter case, wherever the name holds it.
      {"OrvantaERP.exe", T::Arquivo, "OrvantaERP.exe", true},
      {"orvantaerp.EXE", T::Arquivo, "orvantaerp.EXE", true},
      {"util/OrvantaERP.exe.config", T::Arquivo, "util/OrvantaERP.exe.config", true},
      {"exe (Última Versão)", T::Arquivo, "exe (Última Versão)", false},
  };
  for (const auto& caso : casos) {
    const TOpcao opcao = TOpcao::DoArgumento(caso.argumento);
    EXPECT_EQ(opcao.Tipo(), caso.tipo) << caso.argumento;
    if (caso.tipo == T::Arquivo) {
      EXPECT_EQ(opcao.NomeArquivo(), caso.arquivo) << caso.argumento;
    }
    EXPECT_EQ(opcao.DoNovoProduto(), caso.novoProduto) << caso.argumento;
    // Written back, the argument is the same.
    EXPECT_EQ(opcao.Argumento(), caso.argumento);
  }
}

TEST(Opcao, PacotesQueCadaOpcaoInstala) {
  const TPacote todos[] = {TPacote::DLL, TPacote::Schemas, TPacote::Relatorios};
  for (const TPacote pacote : todos) {
    EXPECT_TRUE(TOpcao::VersaoInteira().InstalaPacote(pacote));
    EXPECT_FALSE(TOpcao::Arquivo("dll").InstalaPacote(pacote));
    for (const TPacote outro : todos) {
      EXPECT_EQ(TOpcao::DoPacote(pacote).InstalaPacote(outro), pacote == outro);
    }
  }
  EXPECT_EQ(TOpcao::DoArgumento("dll"), TOpcao::DoPacote(TPacote::DLL));
  EXPECT_EQ(TOpcao::DoArgumento("schemas"), TOpcao::DoPacote(TPacote::Schemas));
  EXPECT_EQ(TOpcao::DoArgumento("relatorios"), TOpcao::DoPacote(TPacote::Relatorios));
  EXPECT_EQ(ArquivoDoPacote(TPacote::Relatorios), "relatorios.zip");
}

TEST(Opcao, UmArquivoSemNomeNaoExiste) { EXPECT_THROW(TOpcao::Arquivo(""), std::invalid_argument); }

// A menu entry is typed where it is made: a release file named like a package word stays a
// file, and a package entry runs its package whatever its caption.
TEST(Opcao, OMenuNaoPassaPorLegendas) {
  const std::vector<TItemMenu> itens = ItensMenu({"PADRAO/dll", "PADRAO/schemas"}, "PADRAO");
  ASSERT_EQ(itens.size(), 7u);
  EXPECT_EQ(itens[0].opcao, TOpcao::Arquivo("dll"));
  EXPECT_EQ(itens[1].opcao, TOpcao::Arquivo("schemas"));
  EXPECT_FALSE(itens[2].opcao.has_value());
  EXPECT_EQ(itens[3].opcao, TOpcao::VersaoInteira());
  EXPECT_EQ(itens[4].opcao, TOpcao::DoPacote(TPacote::Schemas));
  EXPECT_EQ(itens[5].opcao, TOpcao::DoPacote(TPacote::DLL));
  EXPECT_EQ(itens[6].opcao, TOpcao::DoPacote(TPacote::Relatorios));
}
