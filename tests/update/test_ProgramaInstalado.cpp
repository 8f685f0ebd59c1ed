// The ERP program the window names, with its version: the new one first, else the old one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/Platform.h"
#include "update/ProgramaInstalado.h"

namespace {

const std::string kPrograma = ReadFile(std::string(TEST_FIXTURES_DIR) + "/pe/versao.exe");
const std::string kVek = ReadFile(std::string(TEST_FIXTURES_DIR) + "/pe/vek32.exe");

TEST(ProgramaInstalado, Tabela) {
  struct Caso {
    std::vector<std::pair<std::string, std::string>> arquivos;
    std::string esperado;  // followed by the folder when it ends in a space
  } casos[] = {
      {{}, "Nenhum programa do ERP instalado em "},
      {{{"OrvantaERP.exe", kPrograma}}, "Instalada: OrvantaERP.exe 20.2.0.15"},
      {{{"VEK.exe", kVek}}, "Instalada: VEK.exe 19.8.0.3"},
      {{{"VEK.exe", kVek}, {"OrvantaERP.exe", "MZ"}}, "OrvantaERP.exe sem versão"},
      {{{"OrvantaERP.exe", kPrograma}, {"VEK.exe", kVek}}, "Instalada: OrvantaERP.exe 20.2.0.15"},
      {{{"VEK.exe", ""}}, "VEK.exe sem versão"},
      // Windows names ignore case.
      {{{"orvantaerp.EXE", kPrograma}}, "Instalada: OrvantaERP.exe 20.2.0.15"},
      // A folder under the name is no program.
      {{{"OrvantaERP.exe/x", ""}, {"VEK.exe", kVek}}, "Instalada: VEK.exe 19.8.0.3"},
  };
  for (const Caso& caso : casos) {
    TempFolder pasta;
    std::string textoArquivos;
    for (const auto& [nome, conteudo] : caso.arquivos) {
      WriteFile(pasta / nome, conteudo);
      textoArquivos += nome + " ";
    }
    const std::string programa = pasta.Path() + platform::kSeparator;
    const std::string esperado =
        caso.esperado.ends_with(' ') ? caso.esperado + programa : caso.esperado;
    EXPECT_EQ(TextoProgramaInstalado(programa), esperado) << textoArquivos;
  }
}

}  // namespace
