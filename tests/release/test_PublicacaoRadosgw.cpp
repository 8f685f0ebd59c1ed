// Publishing to the local radosgw (ctest fixture "radosgw") through the storage module, read
// back with botocore.
#include <gtest/gtest.h>

#include <barrier>
#include <map>
#include <sstream>
#include <thread>

#include "TempFolder.h"
#include "release/ArmazenamentoTdmAmazon.h"
#include "release/ErrosRelease.h"
#include "release/Publicacao.h"
#include "release/VerificadorRelease.h"
#include "storage/TdmAmazon.h"
#include "tests/fixtures/Radosgw.h"
#include "tests/release/ChavesTeste.h"

using namespace release;

namespace {

// Shared by all the tests here, each of which starts by laying it out again. Tests run at the same
// time would overwrite one another's objects.
const char kBucket[] = "release-publicacao";

struct TObjetoLido {
  std::uint64_t size = 0;
  // Kept with the double quotes it is listed with, so comparisons have to add them around the MD5.
  std::string etag;
  bool publico = false;
};

// What botocore sees in the bucket: the listing, and the manifest and signature bytes.
struct TBucketLido {
  std::map<std::string, TObjetoLido> objetos;
  std::string manifesto, assinatura;
};

// Runs tests/release/bucket-release.py on the test bucket with `passo` (its last arguments).
void Botocore(std::vector<std::string> passo) {
  // The fixed connection arguments come first; `passo` goes at the end and chooses what the script
  // does, such as "--out" or "--multipart".
  std::vector<std::string> args = {
      "/usr/bin/python3", std::string(TEST_FIXTURES_DIR) + "/../release/bucket-release.py",
      "--endpoint",       radosgw::EndpointUrl(),
      "--access-key",     radosgw::kAccessKey,
      "--secret-key",     radosgw::kSecretKey,
      "--bucket",         kBucket};
  args.insert(args.end(), passo.begin(), passo.end());
  // Throwing ends the test here. Going on after a failed second call would read the files an
  // earlier call left in the same folder.
  if (!radosgw::RunTool(args)) throw std::runtime_error("bucket-release.py failed");
}

// Has the script write its findings under "lido" in the test's folder, then parses objects.txt and
// loads the manifest and signature unparsed, since the signature is checked over the exact bytes.
TBucketLido LerComBotocore(const TempFolder& pasta) {
  const std::string saida = pasta.Path("lido");
  std::filesystem::create_directories(saida);
  Botocore({"--out", saida});
  TBucketLido bucket;
  std::istringstream linhas(ReadFile(saida + "/objects.txt"));
  std::string linha;
  while (std::getline(linhas, linha)) {
    // One object per line: size, ETag, public flag, key. For example, `13 "<md5>" 1 20.1/VEK.exe`
    // gives size 13, public true and the key 20.1/VEK.exe.
    std::istringstream campos(linha);
    TObjetoLido objeto;
    int publico = 0;
    campos >> objeto.size >> objeto.etag >> publico;
    objeto.publico = publico == 1;
    std::string chave;
    // The key comes last and takes the rest of the line, because it may hold spaces: `>>` would
    // cut "relatórios de 2026+1.zip" at its first space. `std::ws` drops the separator before it.
    std::getline(campos >> std::ws, chave);
    bucket.objetos[chave] = objeto;
  }
  bucket.manifesto = ReadFile(saida + "/manifest.json");
  bucket.assinatura = ReadFile(saida + "/manifest.json.sig");
  return bucket;
}

// googletest builds a new fixture object for each test, so the folder and the module start fresh,
// while the bucket outlives them and has to be laid out by the test itself.
class PublicacaoRadosgw : public ::testing::Test {
 protected:
  TempFolder pasta;
  TdmAmazon modulo{radosgw::Settings(kBucket)};
  // Declared after `modulo` because it is built from it: members are initialised in declaration
  // order and destroyed in reverse.
  TArmazenamentoTdmAmazon armazenamento{modulo};
};

}  // namespace

TEST_F(PublicacaoRadosgw, PublishTwiceAndReadBackWithBotocore) {
  radosgw::LayOutBucket(kBucket, true, {});
  std::string grande;
  // The letters repeat every 23 bytes, which divides no power-of-two block size, so such a block
  // sent twice or out of place would change the MD5 compared below.
  for (int i = 0; i < 300000; ++i) grande += static_cast<char>('a' + i % 23);
  WriteFile(pasta.Path("v1/20.1/VEK.exe"), "programa antigo");
  // The path below the published folder becomes the key: v1/20.1/exe/OrvantaERP.exe is stored as
  // 20.1/exe/OrvantaERP.exe.
  WriteFile(pasta.Path("v1/20.1/exe/OrvantaERP.exe"), grande);
  WriteFile(pasta.Path("v1/instalacao/dll.zip"), "dll");
  // The bytes C3 B3 are "ó" in UTF-8. Together with the spaces and the plus sign they make a key
  // that has to be escaped correctly in the request to be read back under the same name.
  WriteFile(pasta.Path("v1/instalacao/relat\xC3\xB3rios de 2026+1.zip"), "relatorios");
  WriteFile(pasta.Path("site/migracao.zip"), "pacote");
  // The package lies outside v1, so it is not uploaded as a key; the manifest lists its size and
  // hashes under its web address.
  TManifesto primeiro =
      Publicar(pasta.Path("v1"), chaves::kPemOpenssl, armazenamento, nullptr,
               {{"https://downloads.example.com/migracao.zip", pasta.Path("site/migracao.zip")}});
  EXPECT_EQ(primeiro.sequencia, 1u);

  TBucketLido lido = LerComBotocore(pasta);
  // Four files from v1 plus the manifest and its signature. The package under "site" would make
  // seven if it were uploaded.
  EXPECT_EQ(lido.objetos.size(), 6u);
  EXPECT_EQ(lido.objetos.at("instalacao/relat\xC3\xB3rios de 2026+1.zip").size, 10u);
  EXPECT_EQ(lido.objetos.at("20.1/exe/OrvantaERP.exe").size, grande.size());
  // The ETag is the MD5 of the content when an object is sent in a single request; an upload in
  // parts would give another value.
  EXPECT_EQ(lido.objetos.at("20.1/exe/OrvantaERP.exe").etag,
            "\"" + ConteudoDosBytes(grande).md5hex + "\"");
  EXPECT_EQ(lido.objetos.at("instalacao/dll.zip").size, 3u);
  for (const auto& [chave, objeto] : lido.objetos) {
    EXPECT_TRUE(objeto.publico) << chave << " is not readable at the web address";
  }
  // The bytes in the bucket are the ones signed, and they say what the publication returned.
  EXPECT_EQ(VerificarManifesto(lido.manifesto, lido.assinatura, chaves::kPublicaOpenssl), primeiro);
  EXPECT_EQ(lido.manifesto, SerializarManifesto(primeiro));
  EXPECT_EQ(primeiro.enderecos.at("https://downloads.example.com/migracao.zip").size, 6u);

  WriteFile(pasta.Path("v2/20.1/VEK.exe"), "programa novo");
  WriteFile(pasta.Path("v2/20.2/VEK.exe"), "outra versao");
  // No addresses are passed this time, and v2 lacks most of the files of v1. What the second
  // manifest still lists of them must come from the first one.
  TManifesto segundo = Publicar(pasta.Path("v2"), chaves::kPemOpenssl, armazenamento, nullptr);
  lido = LerComBotocore(pasta);
  EXPECT_EQ(segundo.sequencia, 2u);
  EXPECT_EQ(VerificarManifesto(lido.manifesto, lido.assinatura, chaves::kPublicaOpenssl), segundo);
  // "programa novo" has 13 bytes and "programa antigo" 15, so the size alone shows that the object
  // was replaced.
  EXPECT_EQ(lido.objetos.at("20.1/VEK.exe").size, 13u);
  EXPECT_EQ(segundo.chaves.at("20.1/VEK.exe").sha256hex,
            ConteudoDosBytes("programa novo").sha256hex);
  // Earlier keys and addresses stay listed.
  EXPECT_EQ(segundo.chaves.count("20.1/exe/OrvantaERP.exe"), 1u);
  EXPECT_EQ(segundo.chaves.count("instalacao/dll.zip"), 1u);
  EXPECT_EQ(segundo.chaves.count("20.2/VEK.exe"), 1u);
  EXPECT_EQ(segundo.enderecos.count("https://downloads.example.com/migracao.zip"), 1u);
}

TEST_F(PublicacaoRadosgw, TheStoreAdapterAnswersAsTheChecksExpect) {
  radosgw::LayOutBucket(kBucket, true,
                        {radosgw::Put("20.1/VEK.exe", "um"), radosgw::Put("20.1/VEK.exe", "dois"),
                         radosgw::Put("20.2/a.exe", "a"), radosgw::Delete("20.2/a.exe")});
  // The latest version of each key; a key whose latest version is a delete marker is gone.
  std::vector<TObjetoListado> listados = armazenamento.Listar("20.");
  ASSERT_EQ(listados.size(), 1u);
  EXPECT_EQ(listados[0].chave, "20.1/VEK.exe");
  // "dois" matches and "um" would not, so the listing describes the second write. `Completa` means
  // the listed record is enough to compare content, not merely size.
  EXPECT_EQ(ConferirComRegistro("20.1/VEK.exe", ConteudoDosBytes("dois"), listados[0].registro),
            TConferencia::Completa);
  std::optional<TRegistroPublicado> cabecalho = armazenamento.Cabecalho("20.1/VEK.exe");
  ASSERT_TRUE(cabecalho);
  EXPECT_EQ(ConferirComRegistro("20.1/VEK.exe", ConteudoDosBytes("dois"), *cabecalho),
            TConferencia::Completa);
  // A deleted key and one that never existed give the same empty answer, without an exception.
  EXPECT_FALSE(armazenamento.Cabecalho("20.2/a.exe"));
  EXPECT_FALSE(armazenamento.Cabecalho("nada"));
  EXPECT_EQ(armazenamento.Baixar("20.1/VEK.exe"), std::optional<std::string>("dois"));
  EXPECT_FALSE(armazenamento.Baixar("20.2/a.exe"));

  TStorageSettings recusado = radosgw::Settings(kBucket);
  // Same endpoint, bucket and access key with another secret, so the server refuses the signature
  // of the requests.
  recusado.secretAccessKey = std::string(40, '0');
  TdmAmazon moduloRecusado(recusado);
  TArmazenamentoTdmAmazon armazenamentoRecusado(moduloRecusado);
  // A refusal must throw: an empty answer would look like the one for an absent object, and a
  // publisher could take an existing manifest for a missing one.
  EXPECT_THROW(armazenamentoRecusado.Baixar("20.1/VEK.exe"), ERelease);
  EXPECT_THROW(armazenamentoRecusado.Cabecalho("20.1/VEK.exe"), ERelease);
  EXPECT_THROW(armazenamentoRecusado.Enviar("x", "x"), ERelease);
}

TEST_F(PublicacaoRadosgw, UploadInPartsIsCheckedBySizeOnly) {
  radosgw::LayOutBucket(kBucket, true, {});
  // S3 requires at least 5 MiB in every part but the last, so this size allows two parts:
  // 5,242,880 bytes and then 100.
  std::string grande(5 * 1024 * 1024 + 100, 'x');
  grande[7] = 'y';
  WriteFile(pasta.Path("grande.exe"), grande);
  Botocore({"--multipart", "instalacao/firebird/grande.exe", pasta.Path("grande.exe")});
  std::optional<TRegistroPublicado> registro =
      armazenamento.Cabecalho("instalacao/firebird/grande.exe");
  ASSERT_TRUE(registro);
  // The ETag of an upload in parts ends with the number of parts and is not the MD5 of the
  // content. That is why the check below can vouch for the size alone.
  EXPECT_NE(registro->etag.find("-2"), std::string::npos) << registro->etag;
  EXPECT_EQ(ConferirNoArmazenamento(armazenamento, "instalacao/firebird/grande.exe",
                                    ConteudoDosBytes(grande)),
            TConferencia::SomenteTamanho);
  // One byte more than the stored object: the size differs, and even the weaker check has to
  // reject that.
  EXPECT_THROW(ConferirNoArmazenamento(armazenamento, "instalacao/firebird/grande.exe",
                                       ConteudoDosBytes(grande + "z")),
               EConteudoDiferente);
}

TEST_F(PublicacaoRadosgw, TheAdapterListsTheVersionsOfOneKeyNewestFirst) {
  radosgw::LayOutBucket(
      kBucket, true,
      {radosgw::Put("manifest.json", "um"), radosgw::Put("manifest.json.sig", "s1"),
       radosgw::Put("manifest.json", "dois"), radosgw::Delete("manifest.json"),
       radosgw::Put("manifest.json.sig", "s2"), radosgw::Put("manifest.jsom", "antes"),
       radosgw::Put("manifest.json", "tres")});
  // S3 lists versions by prefix, and "manifest.json" is also a prefix of "manifest.json.sig". The
  // four expected entries are the three writes and the one delete of the exact key, so both
  // neighbours must be left out.
  const std::vector<TVersaoObjeto> versoes = armazenamento.Versoes("manifest.json");
  ASSERT_EQ(versoes.size(), 4u);
  const bool apagadas[] = {false, true, false, false};
  // In the order of `versoes`, newest first. The null entry is the delete marker, which has no
  // bytes to download.
  const char* conteudos[] = {"tres", nullptr, "dois", "um"};
  for (std::size_t i = 0; i < versoes.size(); ++i) {
    EXPECT_EQ(versoes[i].apagada, apagadas[i]) << i;
    if (!conteudos[i]) continue;
    EXPECT_EQ(armazenamento.BaixarVersao("manifest.json", versoes[i].versionId),
              std::optional<std::string>(conteudos[i]))
        << i;
  }
  EXPECT_EQ(armazenamento.Versoes("manifest.json.sig").size(), 2u);
  EXPECT_TRUE(armazenamento.Versoes("nada").empty());
  // An unknown version id gives an empty answer, as an absent key does in `Baixar`.
  EXPECT_FALSE(armazenamento.BaixarVersao("manifest.json", "naoexiste"));
  // The id of the version written, as the listing names it.
  const std::string escrita = armazenamento.Enviar("manifest.json", "quatro");
  EXPECT_EQ(escrita, armazenamento.Versoes("manifest.json").front().versionId);
}

TEST_F(PublicacaoRadosgw, ADeletedManifestContinuesItsSequence) {
  radosgw::LayOutBucket(kBucket, true, {});
  WriteFile(pasta.Path("v1/20.1/VEK.exe"), "um");
  WriteFile(pasta.Path("v2/20.2/VEK.exe"), "dois");
  WriteFile(pasta.Path("v3/20.3/VEK.exe"), "tres");
  Publicar(pasta.Path("v1"), chaves::kPemOpenssl, armazenamento, nullptr);
  Publicar(pasta.Path("v2"), chaves::kPemOpenssl, armazenamento, nullptr);
  // The bucket keeps versions, so this adds a delete marker on top: the manifest is gone for a
  // plain download, but sequences 1 and 2 remain among its versions.
  ASSERT_TRUE(modulo.S3->DeleteObject(kBucket, kChaveManifesto));
  ASSERT_FALSE(armazenamento.Baixar(kChaveManifesto));

  std::vector<std::string> avisos;
  TOpcoesPublicacao opcoes;
  opcoes.aviso = [&](const std::string& linha) { avisos.push_back(linha); };
  const TManifesto terceiro =
      Publicar(pasta.Path("v3"), chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes);
  // The highest sequence among the earlier versions is 2, so the next is 3. Restarting at 1 would
  // give a number already used.
  EXPECT_EQ(terceiro.sequencia, 3u);
  // One VEK.exe each from 20.1, 20.2 and 20.3: the list of keys is recovered from the earlier
  // version along with the number.
  EXPECT_EQ(terceiro.chaves.size(), 3u);
  const TBucketLido lido = LerComBotocore(pasta);
  EXPECT_EQ(VerificarManifesto(lido.manifesto, lido.assinatura, chaves::kPublicaOpenssl), terceiro);
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_NE(avisos[0].find("MAIOR SEQUÊNCIA ANTERIOR 2"), std::string::npos) << avisos[0];

  // Both deleted, and the earlier versions signed by another key: only the maker's word
  // restarts at 1.
  radosgw::LayOutBucket(kBucket, true, {});
  // Signed with a freshly made key, so the earlier versions left in the bucket do not verify
  // against the key used for v2.
  Publicar(pasta.Path("v1"), chaves::NovaChavePem(), armazenamento, nullptr);
  ASSERT_TRUE(modulo.S3->DeleteObject(kBucket, kChaveManifesto));
  ASSERT_TRUE(modulo.S3->DeleteObject(kBucket, kChaveAssinatura));
  try {
    Publicar(pasta.Path("v2"), chaves::kPemOpenssl, armazenamento, nullptr);
    ADD_FAILURE() << "a lost manifest restarted at 1";
  } catch (const ERelease& erro) {
    EXPECT_NE(std::string(erro.what()).find("--nova-sequencia"), std::string::npos) << erro.what();
  }
  // The refusal comes before any upload: the file of v2 must not be in the bucket.
  EXPECT_EQ(armazenamento.Cabecalho("20.2/VEK.exe"), std::nullopt);
  // The same `opcoes` still appends to `avisos`, whose count was checked before this point.
  opcoes.novaSequencia = true;
  EXPECT_EQ(
      Publicar(pasta.Path("v2"), chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes).sequencia,
      1u);
}

namespace {

// The store of one publisher that, before its first manifest write, waits for the other's:
// both have read the same manifest and write theirs at the same moment.
class TEncontroAntesDoManifesto : public IArmazenamentoRelease {
 public:
  // Keeps references and owns neither object, so the real store and the barrier must outlive it.
  TEncontroAntesDoManifesto(IArmazenamentoRelease& real, std::barrier<>& encontro)
      : FReal(real), FEncontro(encontro) {}

  std::vector<TObjetoListado> Listar(const std::string& p) override { return FReal.Listar(p); }
  std::optional<TRegistroPublicado> Cabecalho(const std::string& c) override {
    return FReal.Cabecalho(c);
  }
  std::string Enviar(const std::string& chave, const std::string& bytes) override {
    // Waits once per object. A publisher that writes the manifest again would otherwise arrive at
    // the barrier a second time and hang, with the other side no longer coming.
    if (chave == kChaveManifesto && !FEncontrado) {
      FEncontrado = true;
      FEncontro.arrive_and_wait();
    }
    return FReal.Enviar(chave, bytes);
  }
  void EnviarArquivo(const std::string& c, const std::string& caminho) override {
    FReal.EnviarArquivo(c, caminho);
  }
  std::optional<std::string> Baixar(const std::string& c) override { return FReal.Baixar(c); }
  std::vector<TVersaoObjeto> Versoes(const std::string& c) override { return FReal.Versoes(c); }
  bool BaixarVersaoParaArquivo(const std::string& c, const std::string& v, const std::string& p,
                               std::uint64_t m) override {
    return FReal.BaixarVersaoParaArquivo(c, v, p, m);
  }
  std::optional<std::string> BaixarVersao(const std::string& c, const std::string& v) override {
    return FReal.BaixarVersao(c, v);
  }

 private:
  IArmazenamentoRelease& FReal;
  std::barrier<>& FEncontro;
  bool FEncontrado = false;
};

// Each thread fills its own element: `manifesto` when `Publicar` returns, `erro` when it throws.
struct TResultadoParalelo {
  std::optional<TManifesto> manifesto;  // when the publication ended well
  std::string erro;
};

}  // namespace

TEST_F(PublicacaoRadosgw, TwoPublicationsAtOnceBothEndListedOrTheLoserFails) {
  radosgw::LayOutBucket(kBucket, true, {});
  WriteFile(pasta.Path("base/20.1/VEK.exe"), "base");
  // Gives both sides an existing manifest to read and extend, so the race is between two updates
  // and not two first publications.
  Publicar(pasta.Path("base"), chaves::kPemOpenssl, armazenamento, nullptr);
  for (int rodada = 0; rodada < 4; ++rodada) {
    // The first rounds meet before writing the manifest; the others run free.
    const bool encontro = rodada < 2;
    // Distinct folders per side and round, so the two sides never write the same file key: round 0
    // uses 20.10 and 20.11, round 3 uses 20.16 and 20.17.
    const std::string versoes[] = {"20." + std::to_string(10 + 2 * rodada),
                                   "20." + std::to_string(11 + 2 * rodada)};
    for (const std::string& versao : versoes) {
      for (int i = 0; i < 3; ++i) {
        // The version appears twice: the first is the folder handed to `Publicar`, the second
        // becomes part of the key. 20.10/20.10/arquivo0.exe is published as 20.10/arquivo0.exe.
        WriteFile(pasta.Path(versao + "/" + versao + "/arquivo" + std::to_string(i) + ".exe"),
                  versao + std::to_string(i));
      }
    }
    std::barrier<> ponto(2);
    TResultadoParalelo resultados[2];
    std::vector<std::thread> publicacoes;
    for (int lado = 0; lado < 2; ++lado) {
      // `lado` is copied because the loop changes it while the thread runs. The rest is captured
      // by reference and stays alive until the joins below.
      publicacoes.emplace_back([&, lado] {
        // A module per thread, as two separate publishers would have; they meet only in the bucket
        // and at the barrier.
        TdmAmazon seuModulo(radosgw::Settings(kBucket));
        TArmazenamentoTdmAmazon seu(seuModulo);
        TEncontroAntesDoManifesto comEncontro(seu, ponto);
        IArmazenamentoRelease& usado =
            encontro ? static_cast<IArmazenamentoRelease&>(comEncontro) : seu;
        // An exception that leaves a thread's function ends the whole process, so it is kept as
        // text for the checks after the join.
        try {
          resultados[lado].manifesto =
              Publicar(pasta.Path(versoes[lado]), chaves::kPemOpenssl, usado, nullptr);
        } catch (const std::exception& erro) {
          resultados[lado].erro = erro.what();
        }
      });
    }
    // Joining comes before `resultados` is read: it guarantees that both threads have finished
    // writing their elements.
    for (std::thread& publicacao : publicacoes) publicacao.join();

    const TBucketLido lido = LerComBotocore(pasta);
    // Throws if the manifest of one side was left beside the signature of the other.
    const TManifesto final =
        VerificarManifesto(lido.manifesto, lido.assinatura, chaves::kPublicaOpenssl);
    int concluidas = 0;
    for (int lado = 0; lado < 2; ++lado) {
      const TResultadoParalelo& resultado = resultados[lado];
      // Losing is allowed, but only with the message about another publication; any other error
      // fails the test. The loser's files need not be listed.
      if (!resultado.manifesto) {
        EXPECT_NE(resultado.erro.find("Outra publicação"), std::string::npos)
            << "round " << rodada << ": " << resultado.erro;
        continue;
      }
      ++concluidas;
      // What it reports and what stays published list its files.
      for (int i = 0; i < 3; ++i) {
        const std::string chave = versoes[lado] + "/arquivo" + std::to_string(i) + ".exe";
        EXPECT_EQ(resultado.manifesto->chaves.count(chave), 1u) << rodada << " " << chave;
        // Stops the test when the key is missing, because `at` below would throw without naming
        // the round.
        ASSERT_EQ(final.chaves.count(chave), 1u)
            << "round " << rodada << ": " << chave << " lost from the manifest";
        EXPECT_EQ(final.chaves.at(chave).sha256hex,
                  ConteudoDosBytes(versoes[lado] + std::to_string(i)).sha256hex);
      }
    }
    // Both may succeed, when the later one merges the other's files, but they must not both give
    // up.
    EXPECT_GE(concluidas, 1) << "round " << rodada;
    // The key of the first publication has to survive all the rounds.
    EXPECT_EQ(final.chaves.count("20.1/VEK.exe"), 1u);
  }
}
