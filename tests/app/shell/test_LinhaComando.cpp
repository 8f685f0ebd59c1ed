// The command line of the unseen modes.
#include <gtest/gtest.h>

#include "app/Headless.h"

// The list starts at the first argument, with no program name before it. --config selects no mode,
// so a line holding only that option still opens the window.
TEST(LinhaComando, SemArgumentosAbreAJanela) {
  EXPECT_EQ(LerLinhaComando({}).modo, TModo::Janela);
  const TLinhaComando comConfig = LerLinhaComando({"--config", "a.ini"});
  EXPECT_EQ(comConfig.modo, TModo::Janela);
  EXPECT_EQ(comConfig.config, "a.ini");
}

TEST(LinhaComando, CadaModoComSeusValores) {
  EXPECT_EQ(LerLinhaComando({"--listar-versoes"}).modo, TModo::ListarVersoes);
  const TLinhaComando opcoes = LerLinhaComando({"--listar-opcoes", "20.1"});
  EXPECT_EQ(opcoes.modo, TModo::ListarOpcoes);
  EXPECT_EQ(opcoes.versao, "20.1");
  // --executar takes two values, and the second may be empty: "" is accepted and compares equal to
  // VersaoInteira(). Leaving it out is a different case, which LinhasErradas expects to throw.
  // --config comes first here, so the mode need not lead the line.
  const TLinhaComando executar = LerLinhaComando({"--config", "x.ini", "--executar", "PADRAO", ""});
  EXPECT_EQ(executar.modo, TModo::Executar);
  EXPECT_EQ(executar.versao, "PADRAO");
  EXPECT_EQ(executar.opcao, TOpcao::VersaoInteira());
  EXPECT_EQ(executar.config, "x.ini");
  // --instalar-fb and --bits add to the mode already chosen and do not replace it, so the result
  // is still MigrarBanco.
  const TLinhaComando migrar =
      LerLinhaComando({"--migrar-banco", "/d/BANCO.FDB", "--instalar-fb", "--bits", "64"});
  EXPECT_EQ(migrar.modo, TModo::MigrarBanco);
  EXPECT_EQ(migrar.arquivoBanco, "/d/BANCO.FDB");
  EXPECT_TRUE(migrar.instalarFB);
  EXPECT_EQ(migrar.bits, 64);
  EXPECT_EQ(LerLinhaComando({"--instalar-firebird", "--bits", "32"}).bits, 32);
  EXPECT_EQ(LerLinhaComando({"--baixar-ibexpert"}).modo, TModo::BaixarIBExpert);
  EXPECT_EQ(LerLinhaComando({"--captura", "j.png"}).captura, "j.png");
  // Both capture options fill the same path field; only this flag tells them apart.
  EXPECT_FALSE(LerLinhaComando({"--captura", "j.png"}).capturaComMenu);
  const TLinhaComando menu = LerLinhaComando({"--captura-menu", "m.png"});
  EXPECT_EQ(menu.modo, TModo::Captura);
  EXPECT_EQ(menu.captura, "m.png");
  EXPECT_TRUE(menu.capturaComMenu);
  const TLinhaComando instalacao =
      LerLinhaComando({"--instalacao", "/d/VEK", "--instalar-firebird"});
  EXPECT_EQ(instalacao.instalacao, "/d/VEK");
  // An omitted --instalacao reads as an empty string, while one given explicitly as "" is refused
  // in LinhasErradas. The empty field therefore means only that the option was absent.
  EXPECT_EQ(LerLinhaComando({"--listar-versoes"}).instalacao, "");
  // Zero is a legal wait, though -1 is not. The option is accepted on either side of the mode, and
  // the field tests as false when it is left out.
  EXPECT_EQ(LerLinhaComando({"--aguardar", "0", "--baixar-ibexpert"}).aguardar, 0);
  EXPECT_EQ(LerLinhaComando({"--baixar-ibexpert", "--aguardar", "90"}).aguardar, 90);
  EXPECT_FALSE(LerLinhaComando({"--baixar-ibexpert"}).aguardar);
}

TEST(LinhaComando, PublicarComChaveELista) {
  const TLinhaComando publicar = LerLinhaComando(
      {"--publicar", "rel", "--chave-privada", "k.pem", "--arquivos-site", "l.txt"});
  EXPECT_EQ(publicar.modo, TModo::Publicar);
  EXPECT_EQ(publicar.pastaPublicacao, "rel");
  EXPECT_EQ(publicar.chavePrivada, "k.pem");
  EXPECT_EQ(publicar.arquivosSite, "l.txt");
  EXPECT_FALSE(publicar.novaSequencia);
  // The option precedes the mode it depends on, so whether the two fit together cannot be decided
  // until --publicar has been read.
  EXPECT_TRUE(LerLinhaComando({"--nova-sequencia", "--publicar", "rel", "--chave-privada", "k.pem"})
                  .novaSequencia);
  // --base once per previous build, newest first; --bases how many get a patch.
  const TLinhaComando bases = LerLinhaComando({"--publicar", "rel", "--chave-privada", "k.pem",
                                               "--base", "v3", "--base", "v2", "--bases", "2"});
  // Repeated --base options accumulate in the order given, v3 before v2, instead of the last one
  // winning.
  EXPECT_EQ(bases.pastasBase, (std::vector<std::string>{"v3", "v2"}));
  EXPECT_EQ(bases.basesPorArquivo, 2u);
}

TEST(LinhaComando, RenovarValidadeENovaChave) {
  const TLinhaComando renovar =
      LerLinhaComando({"--renovar", "--chave-privada", "k.pem", "--validade", "30"});
  EXPECT_EQ(renovar.modo, TModo::Renovar);
  EXPECT_EQ(renovar.chavePrivada, "k.pem");
  EXPECT_EQ(renovar.diasValidade, 30u);
  EXPECT_FALSE(LerLinhaComando({"--renovar", "--chave-privada", "k.pem"}).diasValidade);
  // 3650 is the highest validity accepted: LinhasErradas refuses 3651, and also 0. --validade
  // works with --publicar as well as with --renovar.
  const TLinhaComando troca = LerLinhaComando({"--publicar", "rel", "--chave-privada", "k.pem",
                                               "--nova-chave", "n.pem", "--validade", "3650"});
  EXPECT_EQ(troca.novaChave, "n.pem");
  EXPECT_EQ(troca.diasValidade, 3650u);
}

TEST(LinhaComando, LinhasErradas) {
  // Rows cover missing or empty values, malformed or out-of-range numbers, two modes on one line,
  // and options given to a mode that does not take them. Keep a new row to a single mistake, or it
  // may throw for a reason other than the one it is meant to test.
  const std::vector<std::string> erradas[] = {
      {"--listar-opcoes"},
      {"--executar", "20.1"},
      {"--bits", "16", "--listar-versoes"},
      {"--listar-versoes", "--baixar-ibexpert"},
      {"--desconhecido"},
      {"--config"},
      {"--instalacao"},
      {"--instalacao", "", "--listar-versoes"},
      {"--publicar", "rel"},
      {"--chave-privada", "k.pem", "--listar-versoes"},
      {"--arquivos-site", "l.txt", "--baixar-ibexpert"},
      {"--nova-sequencia", "--listar-versoes"},
      {"--base", "v1", "--listar-versoes"},
      {"--bases", "2", "--listar-versoes"},
      {"--publicar", "r", "--chave-privada", "k", "--bases", "0"},
      {"--publicar", "r", "--chave-privada", "k", "--bases", "x"},
      {"--publicar", "r", "--chave-privada", "k", "--base", ""},
      {"--renovar"},
      {"--renovar", "--chave-privada", "k", "--arquivos-site", "l.txt"},
      {"--renovar", "--publicar", "r", "--chave-privada", "k"},
      {"--validade", "30", "--listar-versoes"},
      {"--nova-chave", "n.pem", "--listar-versoes"},
      {"--publicar", "r", "--chave-privada", "k", "--nova-chave", ""},
      {"--publicar", "r", "--chave-privada", "k", "--validade", "0"},
      {"--publicar", "r", "--chave-privada", "k", "--validade", "3651"},
      {"--publicar", "r", "--chave-privada", "k", "--validade", "-1"},
      {"--publicar", "r", "--chave-privada", "k", "--validade", "9x"},

      {"--aguardar", "-1", "--baixar-ibexpert"},
      {"--aguardar", "5s", "--baixar-ibexpert"},
      {"--aguardar", "", "--baixar-ibexpert"},
      {"--aguardar", "99999999999", "--listar-versoes"},
      {"--aguardar"}};
  // An exception of another type fails the row too, so a number too big for an int, such as
  // 99999999999, must also surface as TErroLinhaComando. EXPECT_THROW does not stop the loop, so
  // the remaining rows still run.
  for (const std::vector<std::string>& linha : erradas) {
    EXPECT_THROW(LerLinhaComando(linha), TErroLinhaComando) << linha.size();
  }
}
