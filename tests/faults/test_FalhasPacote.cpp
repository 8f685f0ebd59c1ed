// Damaged and hostile packages: each gives a clear failure that names the package, writes
// nothing outside the destination folder and never replaces a good file with a bad one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "Zip.h"
#include "update/Pacote.h"

namespace fs = std::filesystem;

namespace {

// Every path below the folder, as text relative to it.
std::set<std::string> Conteudo(const std::string& pPasta) {
  std::set<std::string> caminhos;
  for (const auto& item : fs::recursive_directory_iterator(pPasta)) {
    caminhos.insert(fs::relative(item.path(), pPasta).string());
  }
  return caminhos;
}

// Bytes that do not compress, so a turned byte lands inside the entry's data.
std::string Bytes(size_t pTamanho, char pSemente) {
  std::mt19937 gerador(static_cast<unsigned>(pSemente));
  std::string bytes(pTamanho, '\0');
  for (char& c : bytes) c = static_cast<char>(gerador());
  return bytes;
}

// Sets the "name is UTF-8" flag on every entry, in the local and the central headers.
void MarcarNomesUtf8(std::string& pZip) {
  const struct {
    const char* assinatura;
    size_t deslocamento;
  } cabecalhos[] = {{"PK\x03\x04", 6}, {"PK\x01\x02", 8}};
  for (const auto& cabecalho : cabecalhos) {
    for (size_t pos = pZip.find(cabecalho.assinatura); pos != std::string::npos;
         pos = pZip.find(cabecalho.assinatura, pos + 4)) {
      pZip[pos + cabecalho.deslocamento + 1] |= 0x08;  // bit 11 of the little-endian flags
    }
  }
}

// A destination two folders deep in a fresh temporary folder, so a climbing name has
// somewhere to land that the test can see.
class FalhasPacote : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(destino);
    fs::create_directories(tmp.Path("zips"));
  }

  // Extracts and returns the failure's text; "" when the package was extracted.
  std::string Extrair(const std::string& pZip) {
    try {
      ExtrairPacote(pZip, destino);
    } catch (const std::runtime_error& erro) {
      return erro.what();
    }
    return {};
  }

  // Nothing beside the destination but the archives; nothing temporary inside it.
  void EsperarNadaForaDoDestino(const std::string& pCaso) {
    for (const std::string& caminho : Conteudo(tmp.Path())) {
      const bool permitido = caminho == "a" || caminho == "a/b" || caminho.rfind("zips", 0) == 0 ||
                             caminho.rfind("a/b/destino", 0) == 0;
      EXPECT_TRUE(permitido) << pCaso << ": " << caminho;
      EXPECT_EQ(caminho.find(".extraindo"), std::string::npos) << pCaso << ": " << caminho;
    }
    EXPECT_FALSE(fs::exists("/tmp/pacote-fora-" + std::to_string(getpid()))) << pCaso;
  }

  TempFolder tmp;
  std::string destino = tmp.Path("a/b/destino");
};

TEST_F(FalhasPacote, AClimbingOrAbsoluteEntryRefusesTheWholePackage) {
  const std::string absoluto = "/tmp/pacote-fora-" + std::to_string(getpid());
  const std::string nomes[] = {
      "../fora.txt", "sub/../../fora.txt", "..\\fora.txt", "sub\\..\\..\\x.txt",
      absoluto,      "C:/fora.txt",        "..",           "ok/../../../fora/"};
  int i = 0;
  for (const std::string& nome : nomes) {
    const std::string zip = tmp.Path("zips/subida" + std::to_string(i++) + ".zip");
    CriarZip(zip, {{"bom.txt", "primeiro"}, {nome, "fora"}, {"depois.txt", "último"}});
    const std::string texto = Extrair(zip);
    EXPECT_NE(texto.find("Pacote " + zip + " recusado"), std::string::npos)
        << nome << ": " << texto;
    EXPECT_NE(texto.find(nome), std::string::npos) << nome << ": " << texto;
    EXPECT_TRUE(fs::is_empty(destino)) << nome;  // refused before anything is written
    EsperarNadaForaDoDestino(nome);
  }
}

TEST_F(FalhasPacote, ATruncatedArchiveFailsAndLeavesOnlyWholeFiles) {
  std::vector<TEntradaZip> entradas;
  for (int i = 0; i < 10; ++i) {
    entradas.push_back({"pasta/arquivo" + std::to_string(i) + ".dll",
                        Bytes(20000 + i, static_cast<char>('a' + i)), false, i % 2 == 0});
  }
  const std::string inteiro = tmp.Path("zips/inteiro.zip");
  CriarZip(inteiro, entradas);
  const std::string bytes = ReadFile(inteiro);
  const size_t cortes[] = {0, 10, 100, bytes.size() / 2, bytes.size() - 23, bytes.size() - 1};
  for (size_t corte : cortes) {
    const std::string zip = tmp.Path("zips/cortado" + std::to_string(corte) + ".zip");
    WriteFile(zip, bytes.substr(0, corte));
    const std::string texto = Extrair(zip);
    EXPECT_NE(texto.find(zip), std::string::npos) << corte << ": " << texto;
    for (const TEntradaZip& entrada : entradas) {
      const std::string arquivo = destino + "/" + entrada.nome;
      if (fs::exists(arquivo)) {
        EXPECT_TRUE(ReadFile(arquivo) == entrada.conteudo) << corte << " " << entrada.nome;
      }
    }
    EsperarNadaForaDoDestino("corte " + std::to_string(corte));
  }
}

TEST_F(FalhasPacote, ACorruptEntryNeverReplacesTheFileItWouldOverwrite) {
  struct Caso {
    const char* nome;
    bool semCompressao;
  } casos[] = {{"armazenado", true}, {"comprimido", false}};
  for (const Caso& caso : casos) {
    const std::string conteudo = "INICIO-" + Bytes(50000, 'k') + "-FIM";
    const std::string zip = tmp.Path(std::string("zips/crc-") + caso.nome + ".zip");
    CriarZip(zip, {{"antes.txt", "novo antes"},
                   {"programa.dll", conteudo, false, caso.semCompressao},
                   {"depois.txt", "novo depois"}});
    std::string bytes = ReadFile(zip);
    // A byte in the middle of the entry's data turns.
    const size_t dados = bytes.find("programa.dll") + 12 + 1000;
    bytes[dados] = static_cast<char>(bytes[dados] ^ 0x5A);
    WriteFile(zip, bytes);
    WriteFile(destino + "/programa.dll", "a dll boa de antes");

    const std::string texto = Extrair(zip);
    EXPECT_NE(texto.find("Erro ao extrair \"programa.dll\" do pacote " + zip), std::string::npos)
        << caso.nome << ": " << texto;
    EXPECT_TRUE(ReadFile(destino + "/programa.dll") == "a dll boa de antes") << caso.nome;
    EXPECT_FALSE(fs::exists(destino + "/depois.txt")) << caso.nome;  // the run stopped there
    EsperarNadaForaDoDestino(caso.nome);
    fs::remove_all(destino);
    fs::create_directories(destino);
  }
}

TEST_F(FalhasPacote, AnEntryNameThatIsNotUtf8StaysInsideTheFolder) {
  // "\xff" is no UTF-8. Unmarked, the name reads as code page 437 (what ZIP tools on
  // Windows write); marked as UTF-8 it is a lie the package must not get away with.
  const std::string nome =
      "rel\xff\xfe"
      "torio.fr3";
  const std::string climbing = "..\xff/fora.txt";
  struct Caso {
    const char* caso;
    std::string nome;
    bool marcado;
  } casos[] = {{"cp437", nome, false},
               {"utf8 falso", nome, true},
               {"cp437 subindo", climbing, false},
               {"utf8 falso subindo", climbing, true}};
  for (const Caso& caso : casos) {
    const std::string zip = tmp.Path(std::string("zips/") + caso.caso + ".zip");
    int erro = 0;
    zip_t* arquivo = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    ASSERT_NE(arquivo, nullptr);
    const std::string conteudo = "relatorio";
    zip_source_t* fonte = zip_source_buffer(arquivo, conteudo.data(), conteudo.size(), 0);
    ASSERT_GE(zip_file_add(arquivo, caso.nome.c_str(), fonte, ZIP_FL_ENC_RAW), 0);
    ASSERT_EQ(zip_close(arquivo), 0);
    if (caso.marcado) {
      std::string bytes = ReadFile(zip);
      MarcarNomesUtf8(bytes);
      WriteFile(zip, bytes);
    }

    const std::string texto = Extrair(zip);
    if (texto.empty()) {
      // Extracted: one file, inside the folder, holding the entry.
      std::vector<std::string> arquivos;
      for (const auto& item : fs::recursive_directory_iterator(destino)) {
        if (item.is_regular_file()) arquivos.push_back(item.path().string());
      }
      ASSERT_EQ(arquivos.size(), 1u) << caso.caso;
      EXPECT_EQ(ReadFile(arquivos[0]), "relatorio") << caso.caso;
      std::cout << "[ package ] " << caso.caso << ": extracted as "
                << fs::relative(arquivos[0], destino).string() << "\n";
    } else {
      EXPECT_NE(texto.find(zip), std::string::npos) << caso.caso << ": " << texto;
      std::cout << "[ package ] " << caso.caso << ": refused: " << texto << "\n";
    }
    EsperarNadaForaDoDestino(caso.caso);
    fs::remove_all(destino);
    fs::create_directories(destino);
  }
}

}  // namespace
