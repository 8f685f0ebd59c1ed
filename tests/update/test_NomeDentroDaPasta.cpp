// The one rule for a name that must stay inside its folder, whoever hands it over: the store's
// keys and the operator's option (program files), a package's entries, the swap's records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AtualizacaoTeste.h"
#include "Zip.h"
#include "base/Path.h"
#include "update/Pacote.h"
#include "update/Texto.h"
#include "update/Transacao.h"

namespace fs = std::filesystem;

namespace {

struct TNome {
  std::string nome;
  bool aceito;
};

const std::vector<TNome>& Nomes() {
  static const std::vector<TNome> nomes = {
      {"OrvantaERP.exe", true},
      {"util/VEK.exe", true},
      {"util\\VEK.exe", true},
      {"a/./b.dll", true},
      {"relatórios/r.fr3", true},
      {".atualizando/x.exe", true},
      {"CONSOLE.exe", true},
      {"COM10.txt", true},
      {"x..y", true},
      {"", false},
      {"/etc/passwd", false},
      {"\\x.exe", false},
      {"..", false},
      {"../x.exe", false},
      {"a/../../x", false},
      {"a\\..\\x", false},
      {"C:x.exe", false},
      {"C:\\x.exe", false},
      {"\\\\srv\\c$\\x", false},
      {"x.exe:fluxo", false},
      {"a//b.exe", false},
      {"a/", false},
      {".", false},
      {"x.exe.", false},
      {"x.exe ", false},
      {"pasta./x", false},
      {"NUL", false},
      {"nul.txt", false},
      {"sub/CON", false},
      {"COM1.log", false},
      {"lpt9", false},
      {"x\tx", false},
      {"x\nx", false},
      {std::string("x\0y", 3), false},
      {"x\x7f", false},
  };
  return nomes;
}

std::string Mostrado(const std::string& pNome) {
  std::string texto = "\"";
  for (char c : pNome) {
    texto += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? "\\x" + std::to_string(+c)
                                                               : std::string(1, c);
  }
  return texto + "\"";
}

TEST(NomeDentroDaPasta, Tabela) {
  for (const TNome& caso : Nomes()) {
    EXPECT_EQ(base::WhyNotInside(caso.nome).empty(), caso.aceito) << Mostrado(caso.nome);
  }
}

// A name's folder, whichever separator the store or the archive wrote.
TEST(NomeDentroDaPasta, PastaDoNome) {
  const std::pair<std::string, std::string> casos[] = {
      {"X.exe", ""},           {"util/X.exe", "util/"},        {"util\\X.exe", "util\\"},
      {"a/b\\c.dll", "a/b\\"}, {"relatórios/", "relatórios/"}, {"", ""}};
  for (const auto& [nome, pasta] : casos) EXPECT_EQ(base::FolderOfName(nome), pasta) << nome;
}

// The folder rule's verdict as each caller gives it, every caller reading the same table.
class RegraDaPasta : public AtualizacaoTeste {
 protected:
  // Program files: the operator's option names the file.
  bool AceitoComoArquivoDoPrograma(const std::string& pNome) {
    const std::vector<TMensagemGravada> caixas = Executar(pNome);
    // The box shows control characters escaped.
    const bool recusado =
        caixas.size() == 1 && caixas[0].titulo == kFalhaLista &&
        caixas[0].texto.find("Nome de arquivo recusado: \"" + texto::ControlesEscapados(pNome) +
                             "\"") != std::string::npos;
    return !recusado;
  }

  // Packages: an entry of the archive, beside a good one.
  bool AceitoComoEntradaDePacote(const std::string& pNome) {
    const std::string destino = tmp.Path("pacote/");
    fs::remove_all(destino);
    fs::create_directories(destino);
    CriarZip(tmp.Path("nome.zip"), {{"boa.dll", "boa"}, {pNome, "x"}});
    try {
      ExtrairPacote(tmp.Path("nome.zip"), destino);
      return true;
    } catch (const std::runtime_error& erro) {
      EXPECT_NE(std::string(erro.what()).find("\"" + texto::ControlesEscapados(pNome) + "\""),
                std::string::npos)
          << erro.what();
      EXPECT_TRUE(fs::is_empty(destino)) << Mostrado(pNome);
      return false;
    }
  }

  // Journal names: the undo record names the file to put back.
  bool AceitoNoRegistroDeTroca(const std::string& pNome) {
    const std::string pasta = Programa("");
    WriteFile(pasta + transacao::kAnterior,
              "ATUALIZADOR TRANSACAO 1\nTROCA\t" + pNome + "\t\t20261215_x.exe\n");
    try {
      transacao::UltimaTroca(pasta);
      fs::remove(pasta + transacao::kAnterior);
      return true;
    } catch (const std::runtime_error& erro) {
      // A tab or a line end breaks the record's own format before the name is read.
      const std::string texto = erro.what();
      EXPECT_TRUE(texto.find("Registro de troca recusado") != std::string::npos ||
                  (pNome.find_first_of("\t\n") != std::string::npos &&
                   texto.find("Diário de troca ilegível") != std::string::npos))
          << texto;
      fs::remove(pasta + transacao::kAnterior);
      return false;
    }
  }
};

TEST_F(RegraDaPasta, EveryCallerGivesTheRulesVerdict) {
  for (const TNome& caso : Nomes()) {
    SCOPED_TRACE(Mostrado(caso.nome));
    // An empty option is the whole version, no file name.
    if (!caso.nome.empty()) EXPECT_EQ(AceitoComoArquivoDoPrograma(caso.nome), caso.aceito);
    // An archive cannot name an empty or NUL-holding entry, and its "a/" is a folder entry,
    // which the check reads without the separator.
    if (!caso.nome.empty() && caso.nome.find('\0') == std::string::npos && caso.nome != "a/")
      EXPECT_EQ(AceitoComoEntradaDePacote(caso.nome), caso.aceito);
    EXPECT_EQ(AceitoNoRegistroDeTroca(caso.nome), caso.aceito);
  }
}

}  // namespace
