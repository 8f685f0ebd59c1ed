// The storage module on buckets of the local radosgw (ctest fixture "radosgw").
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "storage/TdmAmazon.h"
#include "tests/fixtures/Radosgw.h"

using Lista = std::vector<std::string>;

class TdmAmazonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    radosgw::LayOutBucket("dm-catalogo", true,
                          {radosgw::Put("120.1/a.exe", "a"), radosgw::Put("20.1/VEK.exe", "1"),
                           radosgw::Put("20.1/VEK.exe", "2"), radosgw::Put("20.1/exe/VEK.exe", "x"),
                           radosgw::Put("20.5exe/VEK.exe", "y"), radosgw::Put("logo.png", "p")});
  }
};

TEST_F(TdmAmazonTest, FoldersAndFilesOfTheListing) {
  TdmAmazon modulo(radosgw::Settings("dm-catalogo"));
  EXPECT_EQ(modulo.FolderList(), (Lista{"120.1", "20.1", "20.5exe"}));
  // The folder text followed by "/" may stand anywhere in the key; a key in two versions
  // is listed twice.
  EXPECT_EQ(modulo.FileList("20.1"),
            (Lista{"120.1/a.exe", "20.1/VEK.exe", "20.1/VEK.exe", "20.1/exe/VEK.exe"}));
  EXPECT_EQ(modulo.FileList("exe"), (Lista{"20.1/exe/VEK.exe", "20.5exe/VEK.exe"}));
  EXPECT_EQ(modulo.FileList("").size(), 6u);
  EXPECT_EQ(modulo.FileListSemPath("20.5exe"), (Lista{"VEK.exe"}));
  EXPECT_EQ(modulo.FileListSemPath("20.1"), (Lista{"1a.exe", "VEK.exe", "VEK.exe", "exe/VEK.exe"}));
}

// A refused listing is a failure carrying the service's answer, never an empty catalogue.
struct TRecusa {
  const char* caso;
  std::string segredo;
  std::string balde;
  int status;
  std::string codigo;
  std::string causa;
};

TEST_F(TdmAmazonTest, RefusedListingRaisesTheServiceAnswer) {
  const TRecusa recusas[] = {
      {"wrong secret", "0000000000000000000000000000000000000000", "dm-catalogo", 403,
       "SignatureDoesNotMatch", "403 Forbidden (SignatureDoesNotMatch)"},
      {"missing bucket", radosgw::kSecretKey, "dm-nao-existe", 404, "NoSuchBucket",
       "404 Not Found (NoSuchBucket)"},
  };
  for (const TRecusa& recusa : recusas) {
    TStorageSettings settings = radosgw::Settings(recusa.balde);
    settings.secretAccessKey = recusa.segredo;
    TdmAmazon modulo(settings);
    const std::function<void()> listagens[] = {[&] { modulo.FolderList(); },
                                               [&] { modulo.FileList("20.1"); },
                                               [&] { modulo.FileListSemPath("20.1"); }};
    for (const auto& listar : listagens) {
      try {
        listar();
        ADD_FAILURE() << recusa.caso << ": no exception";
      } catch (const EStorageError& erro) {
        EXPECT_EQ(erro.StatusCode(), recusa.status) << recusa.caso;
        EXPECT_EQ(erro.ServiceCode(), recusa.codigo) << recusa.caso;
        EXPECT_STREQ(erro.what(), recusa.causa.c_str()) << recusa.caso;
      }
    }
  }
}

TEST_F(TdmAmazonTest, NoNetworkRaisesTheTransportCause) {
  TStorageSettings settings = radosgw::Settings("dm-catalogo");
  settings.serviceDomain = ".localhost:1";  // nothing listens there
  TdmAmazon modulo(settings);
  modulo.S3->Retry.delaysMs = {5};
  int tentativas = 0;
  modulo.S3->Hooks.onRecord = [&](const http::TRequestRecord&) { ++tentativas; };
  try {
    modulo.FolderList();
    FAIL() << "no exception";
  } catch (const EStorageError& erro) {
    std::string texto = erro.what();
    EXPECT_EQ(erro.StatusCode(), 0);
    EXPECT_NE(texto.find("onnect"), std::string::npos) << texto;
    EXPECT_EQ(texto.find(settings.secretAccessKey), std::string::npos);
  }
  EXPECT_EQ(tentativas, 4);  // a refused connection is tried again, three times
}

TEST_F(TdmAmazonTest, EntriesKeepSizeETagAndLatestAndHeadAgrees) {
  TdmAmazon modulo(radosgw::Settings("dm-catalogo"));
  std::vector<TAmazonObjectResult> versoes = modulo.ListarVersoes();
  std::vector<const TAmazonObjectResult*> vek;
  for (const auto& versao : versoes)
    if (versao.Name == "20.1/VEK.exe") vek.push_back(&versao);
  ASSERT_EQ(vek.size(), 2u);
  const TAmazonObjectResult& ultima = vek[0]->IsLatest ? *vek[0] : *vek[1];
  EXPECT_NE(vek[0]->IsLatest, vek[1]->IsLatest);
  EXPECT_EQ(ultima.Size, 1);
  EXPECT_EQ(ultima.ETag, "\"c81e728d9d4c2f636f067f89cc14862c\"");  // MD5 of "2"

  TMetadadosObjeto metadados = modulo.ObterMetadados("20.1/VEK.exe");
  EXPECT_EQ(metadados.Tamanho, 1);
  EXPECT_EQ(metadados.ETag, ultima.ETag);
  EXPECT_EQ(metadados.VersionId, ultima.VersionId);

  try {
    modulo.ObterMetadados("20.1/nao-existe.exe");
    FAIL() << "no exception";
  } catch (const EStorageError& erro) {
    EXPECT_EQ(erro.StatusCode(), 404);
    EXPECT_STREQ(erro.what(), "404 Not Found");
  }
}

TEST_F(TdmAmazonTest, ListingLongerThanOnePageShowsEveryVersion) {
  radosgw::LayOutBucket("dm-paginas", true,
                        {radosgw::PutMany("10.1/f", 1005), radosgw::Put("20.9/novo.exe", "n"),
                         radosgw::Put("20.9/novo.exe", "m")});
  TdmAmazon modulo(radosgw::Settings("dm-paginas"));
  EXPECT_EQ(modulo.FolderList(), (Lista{"10.1", "20.9"}));
  Lista arquivos = modulo.FileList("");
  ASSERT_EQ(arquivos.size(), 1007u);
  EXPECT_EQ(arquivos[0], "10.1/f00000");
  EXPECT_EQ(arquivos[1004], "10.1/f01004");
  EXPECT_EQ(modulo.FileList("20.9"), (Lista{"20.9/novo.exe", "20.9/novo.exe"}));
}

TEST_F(TdmAmazonTest, UploadDownloadDeleteAndMd5) {
  EXPECT_EQ(TdmAmazon::CalcularMD5(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(TdmAmazon::CalcularMD5("abc"), "900150983CD24FB0D6963F7D28E17F72");
  TdmAmazon modulo(radosgw::Settings("dm-catalogo"));
  std::string arquivo = std::string(TEST_SERVERS_DIR) + "/../storage-upload.txt";
  std::ofstream(arquivo) << "dados";
  EXPECT_TRUE(modulo.UploadObject("envio", arquivo));
  std::string destino = arquivo + ".baixado";
  modulo.DownloadObjectV2("envio", "storage-upload.txt", destino);
  std::ifstream lido(destino);
  std::string conteudo((std::istreambuf_iterator<char>(lido)), std::istreambuf_iterator<char>());
  EXPECT_EQ(conteudo, "dados");
  modulo.DeleteObject("envio", arquivo);
  // A missing key is a failure with the status and the store's code; the file stays.
  try {
    modulo.DownloadObjectV2("envio", "storage-upload.txt", destino);
    ADD_FAILURE() << "a missing key was downloaded";
  } catch (const EStorageError& falha) {
    EXPECT_EQ(falha.StatusCode(), 404);
    EXPECT_EQ(falha.ServiceCode(), "NoSuchKey");
    EXPECT_EQ(std::string(falha.what()), "Error Message404 Not Found (NoSuchKey)");
  }
  std::ifstream depois(destino);
  std::string mantido((std::istreambuf_iterator<char>(depois)), std::istreambuf_iterator<char>());
  EXPECT_EQ(mantido, "dados");
  EXPECT_FALSE(std::ifstream(destino + ".part").good());
  std::remove(arquivo.c_str());
  std::remove(destino.c_str());
}
