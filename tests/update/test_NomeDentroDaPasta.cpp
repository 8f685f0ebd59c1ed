// The one rule for a name that must stay inside its folder, whoever hands it over: the store's
// keys, a package's entries, the swap's records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Path.h"

namespace {

TEST(NomeDentroDaPasta, Tabela) {
  const std::vector<std::string> aceitos = {
      "OrvantaERP.exe",     "util/VEK.exe", "util\\VEK.exe", "a/./b.dll", "relatórios/r.fr3",
      ".atualizando/x.exe", "CONSOLE.exe",  "COM10.txt",     "x..y"};
  for (const std::string& nome : aceitos) EXPECT_EQ(base::WhyNotInside(nome), "") << nome;

  const std::vector<std::string> recusados = {"",
                                              "/etc/passwd",
                                              "\\x.exe",
                                              "..",
                                              "../x.exe",
                                              "a/../../x",
                                              "a\\..\\x",
                                              "C:x.exe",
                                              "C:\\x.exe",
                                              "\\\\srv\\c$\\x",
                                              "x.exe:fluxo",
                                              "a//b.exe",
                                              "a/",
                                              ".",
                                              "x.exe.",
                                              "x.exe ",
                                              "pasta./x",
                                              "NUL",
                                              "nul.txt",
                                              "sub/CON",
                                              "COM1.log",
                                              "lpt9",
                                              "x\tx",
                                              "x\nx",
                                              std::string("x\0y", 3),
                                              "x\x7f"};
  for (const std::string& nome : recusados) {
    EXPECT_NE(base::WhyNotInside(nome), "") << "\"" << nome << "\"";
  }
}

}  // namespace
