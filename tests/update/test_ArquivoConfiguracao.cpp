/*
 * Runs CopiarArquivoConfiguracao on small files in a TempFolder and compares the bytes on both
 * sides. A good copy gives each line a CR LF ending in the source's own encoding and replaces the
 * whole destination. A source that cannot be read, a destination that cannot be written or a
 * UTF-16 text out of step raises a runtime_error naming the file, and the last of these leaves the
 * old destination as it was.
 */
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "update/ArquivoConfiguracao.h"

namespace {
// Built from numbers because a string literal passed as text would end at its first zero byte, and
// UTF-16 is full of them.
std::string Bytes(std::initializer_list<unsigned char> pBytes) {
  return std::string(pBytes.begin(), pBytes.end());
}
}  // namespace

// The little-endian case ends with the bytes 0A 0D, which form the single unit U+0D0A: a search
// byte by byte would see a break there.
TEST(CopiarArquivoConfiguracao, KeepsTheEncodingAndEndsEveryLineWithCrLf) {
  struct Caso {
    const char* nome;
    std::string origem, esperado;
  } casos[] = {
      {"ansi, mixed breaks", "[VEK]\nUsu\xE1rio=Jos\xE9\r\nBanco=C:\\VEK\rFim",
       "[VEK]\r\nUsu\xE1rio=Jos\xE9\r\nBanco=C:\\VEK\r\nFim\r\n"},
      {"utf-8 mark", "\xEF\xBB\xBF[VEK]\nNome=Jos\xC3\xA9",
       "\xEF\xBB\xBF[VEK]\r\nNome=Jos\xC3\xA9\r\n"},
      {"utf-16 le", Bytes({0xFF, 0xFE, 'a', 0, '\n', 0, 0xE9, 0x00, 0x0A, 0x0D}),
       Bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 0xE9, 0x00, 0x0A, 0x0D, '\r', 0, '\n', 0})},
      {"utf-16 be", Bytes({0xFE, 0xFF, 0, 'a', 0, '\r', 0, '\n', 0, 'b'}),
       Bytes({0xFE, 0xFF, 0, 'a', 0, '\r', 0, '\n', 0, 'b', 0, '\r', 0, '\n'})},
      {"final break adds no line", "a\r\n", "a\r\n"},
      {"empty lines kept", "a\n\n\nb\n", "a\r\n\r\n\r\nb\r\n"},
      {"empty file", "", ""},
      {"mark only", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
  };
  for (const Caso& caso : casos) {
    TempFolder tmp;
    WriteFile(tmp.Path("VEK.ini"), caso.origem);
    WriteFile(tmp.Path("OrvantaERP.ini"), "conteudo antigo que deve sumir\r\n");
    CopiarArquivoConfiguracao(tmp.Path("VEK.ini"), tmp.Path("OrvantaERP.ini"));
    EXPECT_EQ(ReadFile(tmp.Path("OrvantaERP.ini")), caso.esperado) << caso.nome;
    EXPECT_EQ(ReadFile(tmp.Path("VEK.ini")), caso.origem) << caso.nome;
  }
}

TEST(CopiarArquivoConfiguracao, FailsWithTheNameOfTheFileItCannotUse) {
  TempFolder tmp;
  try {
    CopiarArquivoConfiguracao(tmp.Path("VEK.ini"), tmp.Path("OrvantaERP.ini"));
    FAIL();
  } catch (const std::runtime_error& erro) {
    EXPECT_EQ(std::string(erro.what()), "Não foi possível ler " + tmp.Path("VEK.ini"));
  }
  WriteFile(tmp.Path("VEK.ini"), "a");
  try {
    CopiarArquivoConfiguracao(tmp.Path("VEK.ini"), tmp.Path("nenhuma/OrvantaERP.ini"));
    FAIL();
  } catch (const std::runtime_error& erro) {
    // The failure names the file and says why.
    const std::string texto = erro.what();
    EXPECT_EQ(
        texto.rfind("Não foi possível gravar " + tmp.Path("nenhuma/OrvantaERP.ini") + ": ", 0), 0u)
        << texto;
    EXPECT_NE(texto.find("No such file or directory"), std::string::npos) << texto;
  }
}

// A UTF-16 source a byte short would come out with its line breaks in the wrong places.
TEST(CopiarArquivoConfiguracao, RefusesAUtf16SourceOutOfStepNamingTheLine) {
  TempFolder tmp;
  // "a\nb\n" in UTF-16 LE with the second byte of "b" lost.
  WriteFile(tmp.Path("VEK.ini"), Bytes({0xFF, 0xFE, 'a', 0, '\n', 0, 'b', '\n', 0}));
  WriteFile(tmp.Path("OrvantaERP.ini"), "antigo\r\n");
  try {
    CopiarArquivoConfiguracao(tmp.Path("VEK.ini"), tmp.Path("OrvantaERP.ini"));
    ADD_FAILURE() << "copiado";
  } catch (const std::runtime_error& erro) {
    EXPECT_NE(std::string(erro.what()).find(tmp.Path("VEK.ini") + ", linha 2: "), std::string::npos)
        << erro.what();
  }
  EXPECT_EQ(ReadFile(tmp.Path("OrvantaERP.ini")), "antigo\r\n");
}
