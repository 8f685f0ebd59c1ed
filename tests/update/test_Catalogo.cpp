// The catalogue's rules as data, over an in-process bucket listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>

#include "ArmazenamentoFalso.h"
#include "release/Delta.h"
#include "storage/StorageErrors.h"
#include "update/Catalogo.h"

namespace {

// Flattens a menu to one string per item, with a separator as "-", so a single vector comparison
// checks the captions, their order and where the separator falls.
std::vector<std::string> Legendas(const std::vector<TItemMenu>& pItens) {
  std::vector<std::string> legendas;
  for (const TItemMenu& item : pItens) {
    legendas.push_back(item.tipo == TItemMenu::TTipo::Separador ? "-" : item.legenda);
  }
  return legendas;
}

}  // namespace

// "PADRAO" comes first and once, even for an empty listing. The other folders keep the order of
// the input, and "20." counts anywhere in the name: "120.1" stays, while "exe", "instalacao" and
// "trunk" drop out. "20.5exe" also gains the suffix that the next test takes off again.
TEST(Catalogo, VersoesSaoPadraoEAsPastasCom20Ponto) {
  EXPECT_EQ(EntradasVersoes({"20.1", "PADRAO", "exe", "instalacao", "trunk", "120.1", "20.5exe"}),
            (std::vector<std::string>{"PADRAO", "20.1", "120.1", "20.5exe (Última Versão)"}));
  EXPECT_EQ(EntradasVersoes({}), std::vector<std::string>{"PADRAO"});
}

// Turns an entry chosen in the list back into its bucket folder. An entry holding "exe" in either
// case gives "exe", so the decorated "20.5exe (Última Versão)" and even "Exemplo" end there; other
// text, the empty string included, comes back unchanged.
TEST(Catalogo, PastaDaVersao) {
  EXPECT_EQ(PastaVersao("20.5exe (Última Versão)"), "exe");
  EXPECT_EQ(PastaVersao("Exemplo"), "exe");
  EXPECT_EQ(PastaVersao("20.1"), "20.1");
  EXPECT_EQ(PastaVersao(""), "");
}

// An item shows its key literally and runs exactly that key; a folder marker gives none.
TEST(Catalogo, ItensDoMenuEOpcoesQueExecutam) {
  // Six keys give four file items, since "PADRAO/" and "PADRAO/util/" are markers. The version
  // folder is cut out wherever it stands in the key: "trunk/PADRAO/y.zip" becomes "trunk/y.zip",
  // and a subfolder such as "util/" stays in the caption.
  const std::vector<TItemMenu> itens =
      ItensMenu({"PADRAO/VEK.exe", "PADRAO/", "PADRAO/util/x.dll", "trunk/PADRAO/y.zip",
                 "PADRAO/Orvanta&ERP.exe", "PADRAO/util/"},
                "PADRAO");
  EXPECT_EQ(Legendas(itens),
            (std::vector<std::string>{"VEK.exe", "util/x.dll", "trunk/y.zip", "Orvanta&ERP.exe",
                                      "-", "Versão completa", "Atualizar Schemas", "Atualizar DLL",
                                      "Atualizar Relatorios"}));
  // Positions follow the captions above: 0 to 3 are files in listing order, 4 is the separator, 5
  // the whole version and 6 to 8 the packages.
  EXPECT_EQ(itens[0].opcao, TOpcao::Arquivo("VEK.exe"));
  EXPECT_EQ(itens[3].opcao, TOpcao::Arquivo("Orvanta&ERP.exe"));
  EXPECT_EQ(itens[5].opcao, TOpcao::VersaoInteira());
  EXPECT_EQ(itens[6].opcao, TOpcao::DoPacote(TPacote::Schemas));
  EXPECT_EQ(itens[7].opcao, TOpcao::DoPacote(TPacote::DLL));
  EXPECT_EQ(itens[8].opcao, TOpcao::DoPacote(TPacote::Relatorios));
}

// The listing of a version also gives the patches the maker published for it: none is an
// option, whatever the version folder; a version's own file of that name still is.
struct TCasoChaveDoMenu {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold just
  // letters, digits and underscores, as googletest requires.
  const char* nome;
  std::string chave;
  std::string pasta;
  std::vector<std::string> legendas;  // the file items it gives
};

class ChavesDoMenu : public ::testing::TestWithParam<TCasoChaveDoMenu> {};

// Each case lists a single key, so whatever stands before the separator comes from that key alone.
TEST_P(ChavesDoMenu, SoArquivosDaVersaoSaoOpcoes) {
  const TCasoChaveDoMenu& caso = GetParam();
  std::vector<std::string> esperadas = caso.legendas;
  // The separator and the four fixed options follow even when the key gives no file item, so a
  // case with no captions expects a menu that starts with "-".
  esperadas.insert(esperadas.end(), {"-", "Versão completa", "Atualizar Schemas", "Atualizar DLL",
                                     "Atualizar Relatorios"});
  EXPECT_EQ(Legendas(ItensMenu({caso.chave}, caso.pasta)), esperadas);
  // The predicate must agree with the menu: true exactly for the keys that give a file item. A
  // folder marker such as "20.2/" is therefore false, like a patch.
  EXPECT_EQ(ArquivoDeVersao(caso.chave), !caso.legendas.empty());
}

// The root of the key decides. "delta/20.2/..." and "trunk/20.2/y.zip" both hold the version
// folder below another root, yet only the second is an option; "20.2/delta/x.exe" has "delta"
// inside the version and stays one. The case built with ChavePatch ties the table to the key
// layout the publishing code uses, with 64 characters standing in the place of a SHA-256 in hex.
INSTANTIATE_TEST_SUITE_P(
    Tabela, ChavesDoMenu,
    ::testing::Values(
        TCasoChaveDoMenu{
            "patch_da_versao", "delta/20.2/OrvantaERP.exe.4e89969cae47d8d7.zst", "20.2", {}},
        TCasoChaveDoMenu{"patch_como_o_publicador_grava",
                         release::ChavePatch("20.2/OrvantaERP.exe", std::string(64, 'a')),
                         "20.2",
                         {}},
        TCasoChaveDoMenu{
            "patch_de_subpasta", "delta/20.2/util/x.dll.0123456789abcdef.zst", "20.2", {}},
        TCasoChaveDoMenu{
            "pasta_dos_patches", std::string(release::kPastaPatches) + "/20.2/", "20.2", {}},
        TCasoChaveDoMenu{"marcador_da_versao", "20.2/", "20.2", {}},
        TCasoChaveDoMenu{"arquivo_da_versao", "20.2/OrvantaERP.exe", "20.2", {"OrvantaERP.exe"}},
        TCasoChaveDoMenu{"arquivo_chamado_delta", "20.2/delta/x.exe", "20.2", {"delta/x.exe"}},
        TCasoChaveDoMenu{"outra_raiz_com_a_versao", "trunk/20.2/y.zip", "20.2", {"trunk/y.zip"}}),
    [](const auto& info) { return std::string(info.param.nome); });

// The listing gives a key once per stored version: the menu shows it once, and runs it.
TEST(Catalogo, UmItemPorChaveQualquerQueSejaONumeroDeVersoes) {
  std::vector<std::string> chaves(2000, "PADRAO/VEK.exe");
  // The repeats are deliberately not all adjacent: the list runs VEK.exe, x.dll, 1999 more
  // VEK.exe, then x.dll again. Dropping only neighbouring duplicates would leave four file items
  // instead of two.
  chaves.insert(chaves.begin() + 1, "PADRAO/util/x.dll");
  chaves.push_back("PADRAO/util/x.dll");
  const std::vector<TItemMenu> itens = ItensMenu(chaves, "PADRAO");
  EXPECT_EQ(Legendas(itens), (std::vector<std::string>{"VEK.exe", "util/x.dll", "-",
                                                       "Versão completa", "Atualizar Schemas",
                                                       "Atualizar DLL", "Atualizar Relatorios"}));
  EXPECT_EQ(itens[0].opcao, TOpcao::Arquivo("VEK.exe"));
}

// A key's control characters are shown escaped; the item still runs the key itself.
TEST(Catalogo, CaracteresDeControleDaChaveAparecemEscapados) {
  const struct {
    std::string chave;
    std::string legenda;
  } casos[] = {
      {"PADRAO/a\x1b[31mb.exe", "a\\x1b[31mb.exe"},
      {"PADRAO/linha\r\nnova\t.exe", "linha\\x0d\\x0anova\\x09.exe"},
      {"PADRAO/del\x7f.exe", "del\\x7f.exe"},
      {"PADRAO/c1\xc2\x9b"
       "2J.exe",
       "c1\\u009b2J.exe"},
      {"PADRAO/solto\x9b.exe", "solto\\x9b.exe"},
      {"PADRAO/cortado\xc3", "cortado\\xc3"},
      {"PADRAO/Promo\xc3\xa7\xc3\xa3o \\ 100%.exe", "Promo\xc3\xa7\xc3\xa3o \\ 100%.exe"},
  };
  for (const auto& caso : casos) {
    const std::vector<TItemMenu> itens = ItensMenu({caso.chave}, "PADRAO");
    EXPECT_EQ(itens[0].legenda, caso.legenda);
    // "PADRAO/" is 7 characters long, so this is the raw key below the version folder, control
    // bytes included, and not the escaped caption.
    EXPECT_EQ(itens[0].opcao, TOpcao::Arquivo(caso.chave.substr(7)));
  }
}

TEST(Catalogo, UmaListagemRecusadaEhUmaFalhaComACausa) {
  TArmazenamentoFalso armazenamento;
  armazenamento.chaves = {"20.1/VEK.exe"};
  // The same store lists normally first, so the failures below come from the refusal alone.
  EXPECT_EQ(ListarPastas(armazenamento), std::vector<std::string>{"20.1"});
  armazenamento.recusa = "403 Forbidden (SignatureDoesNotMatch)";
  // Both listings must report a refusal in the same way. The explicit std::function gives the two
  // lambdas one type, which the braced list needs.
  for (const auto& listar : {std::function<void()>([&] { ListarPastas(armazenamento); }),
                             std::function<void()>([&] { ListarChaves(armazenamento, "20.1"); })}) {
    try {
      listar();
      ADD_FAILURE() << "a refused listing passed";
    } catch (const std::runtime_error& falha) {
      // The message is a fixed heading, a CRLF and then the store's own cause, word for word.
      EXPECT_EQ(std::string(falha.what()),
                "Erro ao Carregar Lista!\r\n403 Forbidden (SignatureDoesNotMatch)");
    }
  }
}

// The log page's line for a failed version listing: the cause in the operator's language.
TEST(FalhaAoListarVersoes, CausaEmPortugues) {
  using http::TFailure;
  const std::string endereco = "s3-sa-east-1.amazonaws.com";
  // Common start of the lines for a store that could not be reached; only the cause after it
  // varies.
  const std::string conectar = "Não foi possível conectar ao armazenamento (" + endereco + "): ";
  // For EStorageUnreachable the line depends on the TFailure value, and the English detail does
  // not appear in it. A store that answered keeps its status and code, and any other exception,
  // like the runtime_error here, keeps its own text after a general opening.
  struct Caso {
    // An exception_ptr keeps the concrete type, so unrelated exception classes fit in one table.
    std::exception_ptr erro;
    std::string linha;
  } casos[] = {
      {std::make_exception_ptr(EStorageUnreachable(
           TFailure::Refused, "Failed to connect to x port 9 after 0 ms: Connection refused")),
       conectar + "conexão recusada"},
      {std::make_exception_ptr(
           EStorageUnreachable(TFailure::ConnectTimeout, "Connection timed out after 30001 ms")),
       conectar + "sem resposta ao conectar"},
      {std::make_exception_ptr(
           EStorageUnreachable(TFailure::Connect, "Failed to connect: Network is unreachable")),
       conectar + "servidor inalcançável"},
      {std::make_exception_ptr(EStorageUnreachable(TFailure::Resolve, "Could not resolve host")),
       conectar + "nome do servidor não encontrado"},
      {std::make_exception_ptr(EStorageUnreachable(TFailure::Tls, "SSL certificate problem")),
       conectar + "falha na conexão segura (certificado ou protocolo)"},
      {std::make_exception_ptr(EStorageUnreachable(TFailure::Stall, "Read timed out")),
       conectar + "o armazenamento parou de responder"},
      {std::make_exception_ptr(EStorageUnreachable(TFailure::Reset, "Connection reset")),
       conectar + "a conexão foi interrompida"},
      {std::make_exception_ptr(
           EStorageError::FromAnswer(403, "Forbidden", "SignatureDoesNotMatch")),
       "O armazenamento (" + endereco +
           ") recusou a lista de versões: 403 Forbidden (SignatureDoesNotMatch)"},
      {std::make_exception_ptr(std::runtime_error("Chaves de acesso não configuradas")),
       "Não foi possível listar as versões: Chaves de acesso não configuradas"},
  };
  for (const Caso& caso : casos) {
    try {
      // Rethrowing gives the function a reference to the original object, whose dynamic type it
      // needs to tell the cases apart.
      std::rethrow_exception(caso.erro);
    } catch (const std::exception& erro) {
      EXPECT_EQ(FalhaAoListarVersoes(erro, endereco), caso.linha);
    }
  }
  // Default settings must give the very address used in the lines above.
  TStorageSettings settings;
  EXPECT_EQ(EnderecoDoArmazenamento(settings), endereco);
}
