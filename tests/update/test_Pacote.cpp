/*
 * Builds small archives in a temporary folder, extracts them with ExtrairPacote, and checks both
 * the files on disk and the error text. Failures go through MensagemDe, which turns a thrown error
 * into a string the tests can search. The tests hold extraction to two promises: a refused entry
 * leaves the folder empty, and a corrupt one leaves the old file as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "Zip.h"
#include "update/Pacote.h"

namespace fs = std::filesystem;

namespace {
// Catches only std::runtime_error, so another exception type fails the test. The fallback text
// contains none of the searched fragments, so an action that wrongly succeeds fails the caller's
// checks too.
std::string MensagemDe(const std::function<void()>& pAcao) {
  try {
    pAcao();
  } catch (const std::runtime_error& erro) {
    return erro.what();
  }
  return "(nenhuma falha)";
}
}  // namespace

TEST(ExtrairPacote, ExtractsFilesAndFoldersOverwritingOldFiles) {
  TempFolder tmp;
  WriteFile(tmp.Path("exe/a.dll"), "old");
  // One entry per case: an existing file to replace, a folder marked by its trailing slash, a file
  // in a folder not yet created, and a backslash that must become a folder level.
  CriarZip(tmp.Path("dll.zip"), {{"a.dll", "new a"},
                                 {"vazia/", ""},
                                 {"sub/b.dll", std::string(100000, 'b')},
                                 {"win\\c.dll", "c"}});
  ExtrairPacote(tmp.Path("dll.zip"), tmp.Path("exe"));
  EXPECT_EQ(ReadFile(tmp.Path("exe/a.dll")), "new a");
  EXPECT_EQ(ReadFile(tmp.Path("exe/sub/b.dll")), std::string(100000, 'b'));
  EXPECT_EQ(ReadFile(tmp.Path("exe/win/c.dll")), "c");
  EXPECT_TRUE(fs::is_directory(tmp.Path("exe/vazia")));
  EXPECT_TRUE(fs::exists(tmp.Path("dll.zip")));  // the archive stays
  // Files are written under a name with this suffix first; none may remain after success.
  for (const auto& item : fs::recursive_directory_iterator(tmp.Path("exe"))) {
    EXPECT_EQ(item.path().string().find(".extraindo"), std::string::npos) << item.path();
  }
}

TEST(ExtrairPacote, RefusesEntriesOutsideTheFolderBeforeWritingAnything) {
  struct Caso {
    TEntradaZip entrada;
    const char* motivo;
  } casos[] = {
      {{"../fora.dll", "x"}, "sai da pasta"},
      {{"sub/../../fora.dll", "x"}, "sai da pasta"},
      {{"..\\fora.dll", "x"}, "sai da pasta"},
      {{"/tmp/absoluto.dll", "x"}, "sai da pasta"},
      {{"C:/Windows/fora.dll", "x"}, "sai da pasta"},
      {{"C:fora.dll", "x"}, "sai da pasta"},
      {{"link", "/etc/passwd", true}, "link simbólico"},
  };
  for (const Caso& caso : casos) {
    TempFolder tmp;
    fs::create_directories(tmp.Path("VEK/exe"));
    // The good entry comes first, so checking entries one at a time while extracting would leave
    // boa.dll behind and fail the empty-folder check.
    CriarZip(tmp.Path("dll.zip"), {{"boa.dll", "primeira"}, caso.entrada});
    std::string mensagem =
        MensagemDe([&] { ExtrairPacote(tmp.Path("dll.zip"), tmp.Path("VEK/exe")); });
    EXPECT_NE(mensagem.find("\"" + caso.entrada.nome + "\""), std::string::npos) << mensagem;
    EXPECT_NE(mensagem.find(caso.motivo), std::string::npos) << mensagem;
    EXPECT_TRUE(fs::is_empty(tmp.Path("VEK/exe"))) << caso.entrada.nome;
    // From VEK/exe, one level up is VEK and two is the temporary root, so both are searched.
    EXPECT_FALSE(fs::exists(tmp.Path("VEK/fora.dll")));
    EXPECT_FALSE(fs::exists(tmp.Path("fora.dll")));
  }
}

TEST(ExtrairPacote, ABadCrcLeavesTheOldFileAndNamesTheEntry) {
  TempFolder tmp;
  WriteFile(tmp.Path("exe/a.dll"), "good old");
  std::string conteudo = "conteudo-do-arquivo-novo";
  CriarZip(tmp.Path("dll.zip"), {{"a.dll", conteudo, false, true}});
  std::string bytes = ReadFile(tmp.Path("dll.zip"));
  // Works only if the content sits uncompressed in the archive. Changing one byte keeps the sizes
  // valid, leaving the CRC to expose it.
  size_t posicao = bytes.find(conteudo);
  ASSERT_NE(posicao, std::string::npos);
  bytes[posicao] = 'X';
  WriteFile(tmp.Path("dll.zip"), bytes);

  std::string mensagem = MensagemDe([&] { ExtrairPacote(tmp.Path("dll.zip"), tmp.Path("exe")); });
  EXPECT_NE(mensagem.find("Erro ao extrair \"a.dll\""), std::string::npos) << mensagem;
  EXPECT_NE(mensagem.find("CRC"), std::string::npos) << mensagem;
  EXPECT_EQ(ReadFile(tmp.Path("exe/a.dll")), "good old");
  EXPECT_FALSE(fs::exists(tmp.Path("exe/a.dll.extraindo")));
}

TEST(ExtrairPacote, DamagedArchivesGiveAClearError) {
  TempFolder tmp;
  CriarZip(tmp.Path("dll.zip"), {{"a.dll", std::string(50000, 'a')}, {"b.dll", "b"}});
  std::string inteiro = ReadFile(tmp.Path("dll.zip"));
  std::string deflateEstragado = inteiro;
  // Overwrites bytes 60 to 89 with values 195 down to 166. The end of the archive stays intact, so
  // it still opens and fails only while extracting a.dll.
  for (size_t i = 60; i < 90; ++i) deflateEstragado[i] = static_cast<char>(0xFF - i);
  struct Caso {
    std::string bytes, esperado;
  } casos[] = {
      {inteiro.substr(0, inteiro.size() / 2), "Não foi possível abrir o pacote"},
      {"isto nao e um zip", "Não foi possível abrir o pacote"},
      {deflateEstragado, "Erro ao extrair \"a.dll\""},
  };
  for (const Caso& caso : casos) {
    WriteFile(tmp.Path("dll.zip"), caso.bytes);
    std::string mensagem = MensagemDe([&] { ExtrairPacote(tmp.Path("dll.zip"), tmp.Path("exe")); });
    EXPECT_NE(mensagem.find(caso.esperado), std::string::npos) << mensagem;
    EXPECT_NE(mensagem.find(tmp.Path("dll.zip")), std::string::npos) << mensagem;
  }
  EXPECT_NE(MensagemDe([&] {
              ExtrairPacote(tmp.Path("nenhum.zip"), tmp.Path("exe"));
            }).find("Não foi possível abrir o pacote"),
            std::string::npos);
}
