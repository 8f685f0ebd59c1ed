// A full disk, made with a small file size limit: every file the updater writes is whole or
// not there at all, the old one stays, and the failure is reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "CopiaSemEspaco.h"
#include "LimiteDeTamanho.h"
#include "TempFolder.h"
#include "update/ArquivoConfiguracao.h"
#include "update/ArquivoLote.h"
#include "update/Arquivos.h"

namespace {

// Walks the whole tree under the folder and gathers paths whose last extension is ".part", so
// "a.exe.part" counts and "a.part.1" does not. An empty result means no partial file was left at
// any depth.
std::vector<std::string> Parciais(const std::string& pPasta) {
  std::vector<std::string> parciais;
  for (const auto& item : std::filesystem::recursive_directory_iterator(pPasta)) {
    if (item.path().extension() == ".part") parciais.push_back(item.path().string());
  }
  return parciais;
}

}  // namespace

TEST(DiscoCheio, UmaGravacaoQueNaoCabeDeixaOArquivoAntigoEFalha) {
  TempFolder tmp;
  // 256 KiB is four times the 64 KiB limit set below, so each of the three writes must cross it.
  // The fixtures are written first because the limit would stop them too.
  const std::string grande(256 * 1024, 'x');
  WriteFile(tmp.Path("exe/VEK.ini"), "[VEK]\n" + grande + "\n");
  WriteFile(tmp.Path("exe/OrvantaERP.ini"), "ini antigo");
  WriteFile(tmp.Path("exe/Cliente.exe"), grande);
  WriteFile(tmp.Path("exe/util/Cliente.exe"), "copia antiga");
  WriteFile(tmp.Path("instalacao.bat"), "lote antigo");
  {
    // The limit lives only inside this block; the full-size copy at the end of the test needs it
    // gone.
    TLimiteDeTamanho limite(64 * 1024);
    EXPECT_THROW(CopiarArquivoConfiguracao(tmp.Path("exe/VEK.ini"), tmp.Path("exe/OrvantaERP.ini")),
                 std::runtime_error);
    EXPECT_THROW(
        CopiarArquivoInteiro(tmp.Path("exe/Cliente.exe"), tmp.Path("exe/util/Cliente.exe")),
        std::runtime_error);
    EXPECT_THROW(lote::GravarArquivoLote(tmp.Path("instalacao.bat"), grande), std::runtime_error);
  }
  EXPECT_EQ(ReadFile(tmp.Path("exe/OrvantaERP.ini")), "ini antigo");
  EXPECT_EQ(ReadFile(tmp.Path("exe/util/Cliente.exe")), "copia antiga");
  EXPECT_EQ(ReadFile(tmp.Path("instalacao.bat")), "lote antigo");
  EXPECT_TRUE(Parciais(tmp.Path()).empty());

  // With room again, the same copies go through whole.
  CopiarArquivoInteiro(tmp.Path("exe/Cliente.exe"), tmp.Path("exe/util/Cliente.exe"));
  EXPECT_EQ(ReadFile(tmp.Path("exe/util/Cliente.exe")), grande);
}

TEST(DiscoCheio, AFalhaDizPorque) {
  const TempFolder tmp;
  const TCopiaSemEspaco copia = CopiarSemEspaco(tmp);
  // Rethrowing a null exception_ptr is undefined, so the test has to stop here when nothing was
  // caught.
  ASSERT_TRUE(copia.falha) << "no failure";
  try {
    std::rethrow_exception(copia.falha);
  } catch (const std::runtime_error& erro) {
    const std::string texto = erro.what();
    // A search from position 0 backwards can match only at the start, so 0 means the message
    // begins with this text.
    EXPECT_EQ(
        texto.rfind("Não foi possível copiar " + copia.origem + " para " + copia.destino + ": ", 0),
        0u)
        << texto;
    EXPECT_NE(texto.find("File too large"), std::string::npos) << texto;
  }
}
