// Delta updates end to end: the maker publishes with --publicar's operation, radosgw keeps
// the bucket, nginx serves it as the release web address, and its access log tells the bytes
// that really travelled.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "AtualizacaoTeste.h"
#include "ChavesTeste.h"
#include "release/ArmazenamentoTdmAmazon.h"
#include "release/Assinatura.h"
#include "release/Delta.h"
#include "release/Publicacao.h"
#include "storage/TdmAmazon.h"
#include "update/LogSuporte.h"

namespace {

constexpr std::size_t kTamanho = 8 << 20;

std::string Aleatorio(std::size_t pTamanho, unsigned pSemente) {
  std::mt19937_64 gerador(pSemente);
  std::string bytes(pTamanho, '\0');
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t valor = gerador();
    std::memcpy(bytes.data() + i, &valor, 8);
  }
  return bytes;
}

// A new build: 1% of the bytes changed, in 64 runs spread over the file.
std::string NovaBuild(std::string pAnterior, unsigned pSemente) {
  const std::size_t blocos = 64, bloco = pAnterior.size() / 100 / blocos;
  const std::string novos = Aleatorio(bloco * blocos + 8, pSemente);
  for (std::size_t i = 0; i < blocos; ++i) {
    pAnterior.replace(pAnterior.size() / blocos * i + 4096, bloco, novos, bloco * i, bloco);
  }
  return pAnterior;
}

}  // namespace

class AtualizacaoDelta : public AtualizacaoTeste {
 protected:
  void SetUp() override {
    AtualizacaoTeste::SetUp();
    // The bucket's public address, as a real installation has it.
    config.enderecoRelease = nginx::BucketUrl(Balde());
    config.chavePublica = chaves::kPublicaOpenssl;
    Espelhar();  // an empty, versioned bucket
  }
  void TearDown() override {
    // Gigabytes of versions would stay in the store's memory.
    radosgw::LayOutBucket(Balde(), true, {});
    AtualizacaoTeste::TearDown();
  }

  void PublicarBuild(const std::string& pConteudo, std::size_t pBases = 3) {
    const std::string pasta = tmp.Path("build" + std::to_string(++FBuilds));
    WriteFile(pasta + "/" + versao + "/OrvantaERP.exe", pConteudo);
    // The program's option also brings the schemas.
    if (FBuilds == 1) {
      std::filesystem::create_directories(pasta + "/instalacao");
      CriarZip(pasta + "/instalacao/schemas.zip", {{"script/schema.sql", "create table"}});
    }
    TdmAmazon modulo(config.armazenamento);
    release::TArmazenamentoTdmAmazon balde(modulo);
    release::TOpcoesPublicacao opcoes;
    opcoes.basesPorArquivo = pBases;
    release::Publicar(pasta, chaves::kPemOpenssl, balde, {}, {}, opcoes);
    std::filesystem::remove_all(pasta);
  }
  // Puts other bytes under the key, as a hostile bucket or a broken upload would.
  void Adulterar(const std::string& pChave, const std::string& pConteudo) {
    TdmAmazon modulo(config.armazenamento);
    release::TArmazenamentoTdmAmazon(modulo).Enviar(pChave, pConteudo);
  }

  // Bytes nginx sent for this bucket since the last call.
  std::uint64_t BytesServidos() {
    std::ifstream log(nginx::StateDir() + "/log/access.log", std::ios::binary);
    log.seekg(static_cast<std::streamoff>(FLidoDoLog));
    const std::regex pedido("\"[A-Z]+ /balde/" + Balde() + "/\\S* HTTP/[0-9.]+\" [0-9]+ ([0-9]+)");
    std::uint64_t bytes = 0;
    std::string linha;
    while (std::getline(log, linha)) {
      FLidoDoLog += linha.size() + 1;
      std::smatch achado;
      if (std::regex_search(linha, achado, pedido)) bytes += std::stoull(achado[1]);
    }
    return bytes;
  }

  bool NoLog(const std::string& pParte) const {
    for (const std::string& linha : relatos.log.linhas) {
      if (linha.find(pParte) != std::string::npos) return true;
    }
    return false;
  }

  std::string Chave() const { return versao + "/OrvantaERP.exe"; }

  // Signs and writes the manifest the bucket holds with `pMudar` applied and the next
  // sequence: what a maker's mistake or a stolen key could publish.
  void ReescreverManifesto(const std::function<void(release::TManifesto&)>& pMudar) {
    TdmAmazon modulo(config.armazenamento);
    release::TArmazenamentoTdmAmazon balde(modulo);
    release::TManifesto manifesto = release::LerManifesto(*balde.Baixar(release::kChaveManifesto));
    pMudar(manifesto);
    ++manifesto.sequencia;
    const std::string bytes = release::SerializarManifesto(manifesto);
    balde.Enviar(release::kChaveManifesto, bytes);
    balde.Enviar(release::kChaveAssinatura, release::AssinarEd25519(chaves::kPemOpenssl, bytes));
  }

 private:
  int FBuilds = 0;
  std::uint64_t FLidoDoLog = 0;
};

TEST_F(AtualizacaoDelta, AOnePercentChangeArrivesAsAPatchAndAnythingWrongFallsBackToTheWholeFile) {
  TLogSuporte suporte(tmp.Path("suporte.log"));
  relatos.relatores.suporte = &suporte;
  const std::string v1 = Aleatorio(kTamanho, 1);
  PublicarBuild(v1, 1);
  EsperarSucesso(Executar("OrvantaERP.exe"));
  ASSERT_TRUE(ReadFile(Programa("OrvantaERP.exe")) == v1);
  EXPECT_TRUE(NoLog(Chave() + " veio completo: 8,0 MB baixados"));
  BytesServidos();

  // 1% changed: the patch is what travels.
  const std::string v2 = NovaBuild(v1, 2);
  PublicarBuild(v2, 1);
  EsperarSucesso(Executar("OrvantaERP.exe"));
  EXPECT_TRUE(ReadFile(Programa("OrvantaERP.exe")) == v2);
  const std::uint64_t servidos = BytesServidos();
  EXPECT_GT(servidos, 0u);
  EXPECT_LE(servidos, kTamanho / 20) << servidos;
  EXPECT_FALSE(NoLog("NÃO USADO"));
  // The operator sees it too, with the bytes in the operator's units.
  EXPECT_TRUE(NoLog(Chave() + " veio por patch: ")) << ::testing::PrintToString(relatos.log.linhas);
  EXPECT_TRUE(NoLog(" baixados em vez de 8,0 MB (economia de 9"));
  const std::string linhas = ReadFile(tmp.Path("suporte.log"));
  EXPECT_NE(linhas.find("ARQUIVO " + Chave() + " POR PATCH: "), std::string::npos) << linhas;
  EXPECT_NE(linhas.find("ARQUIVO " + Chave() + " COMPLETO: " + std::to_string(kTamanho) +
                        " bytes baixados"),
            std::string::npos)
      << linhas;

  // The whole file in the bucket broken after publishing: the patch alone can pass, so a
  // silent fall back to the whole file would fail here.
  const std::string v3 = NovaBuild(v2, 3);
  PublicarBuild(v3, 1);
  Adulterar(Chave(), NovaBuild(v3, 4));
  EsperarSucesso(Executar("OrvantaERP.exe"));
  EXPECT_TRUE(ReadFile(Programa("OrvantaERP.exe")) == v3);
  EXPECT_LE(BytesServidos(), kTamanho / 20);

  // The installed file changed by hand is no base for the patch: the whole file comes.
  const std::string v4 = NovaBuild(v3, 5);
  PublicarBuild(v4, 1);
  std::string mexido = v3;
  mexido[100] ^= 1;
  WriteFile(Programa("OrvantaERP.exe"), mexido);
  EsperarSucesso(Executar("OrvantaERP.exe"));
  EXPECT_TRUE(ReadFile(Programa("OrvantaERP.exe")) == v4);
  EXPECT_GE(BytesServidos(), kTamanho);
  EXPECT_TRUE(NoLog("PATCH DE " + Chave() +
                    " NÃO USADO (o arquivo instalado não é a base do patch): BAIXANDO O ARQUIVO "
                    "COMPLETO"));
}

// A customer who skipped builds still gets a patch: the one from the build installed, passed
// over the others the manifest lists.
TEST_F(AtualizacaoDelta, ACustomerTwoBuildsBehindGetsThePatchFromItsOwnBuild) {
  const std::string v1 = Aleatorio(4 << 20, 21);
  const std::string v2 = NovaBuild(v1, 22), v3 = NovaBuild(v2, 23);
  PublicarBuild(v1);
  EsperarSucesso(Executar("OrvantaERP.exe"));
  PublicarBuild(v2);
  PublicarBuild(v3);
  BytesServidos();
  relatos.log.linhas.clear();

  // The member every updater reads holds the patch from v2: not this customer's.
  TdmAmazon modulo(config.armazenamento);
  const release::TManifesto manifesto = release::LerManifesto(
      *release::TArmazenamentoTdmAmazon(modulo).Baixar(release::kChaveManifesto));
  ASSERT_TRUE(manifesto.chaves.at(Chave()).patch);
  EXPECT_EQ(manifesto.chaves.at(Chave()).patch->baseSha256hex,
            release::Sha256DosBytes(v2).sha256hex);

  EsperarSucesso(Executar("OrvantaERP.exe"));
  EXPECT_TRUE(ReadFile(Programa("OrvantaERP.exe")) == v3);
  EXPECT_LE(BytesServidos(), (4u << 20) / 10);
  EXPECT_TRUE(NoLog(Chave() + " veio por patch: ")) << ::testing::PrintToString(relatos.log.linhas);
  EXPECT_FALSE(NoLog("NÃO USADO"));
}

// Whatever is wrong with a listed patch, of either format, the whole file comes, checked,
// with the reason in the log; the installed file is never replaced by anything but the new
// build.
TEST_F(AtualizacaoDelta, AnyPatchThatIsNotRightBringsTheWholeFile) {
  using release::TFormatoPatch;
  const std::string v1 = Aleatorio(2 << 20, 11);
  const std::string v2 = NovaBuild(v1, 12);
  PublicarBuild(v1);
  PublicarBuild(v2);
  const std::string baseSha = release::Sha256DosBytes(v1).sha256hex;
  const std::string sha = release::Sha256DosBytes(v2).sha256hex;
  // A zstd frame header asking for a 2 GiB window, then one raw block.
  const std::string janelaEnorme("\x28\xB5\x2F\xFD\x00\xA8\x09\x00\x00x", 10);
  struct TCaso {
    std::string caso;
    TFormatoPatch formato;
    std::string patch;       // the bytes put under the patch's key
    std::string chave;       // the key the manifest lists ("" : the format's own)
    std::int64_t size = -1;  // the size it lists (-1: the patch's)
    std::string motivo;
  };
  std::vector<TCaso> casos = {
      {"outside the key's patch folder", TFormatoPatch::Zstd,
       *release::CriarPatch(TFormatoPatch::Zstd, v1, v2), versao + "/OrvantaERP.exe.zst", -1,
       "está fora da pasta de patches do arquivo"},
      {"asking a 2 GiB window", TFormatoPatch::Zstd, janelaEnorme, "", -1, "Falha do zstd"},
  };
  for (TFormatoPatch formato : release::kFormatosPatch) {
    const std::string bom = *release::CriarPatch(formato, v1, v2);
    std::string corrompido = bom;
    corrompido[corrompido.size() / 2] ^= 0x55;
    const std::string nome = formato == TFormatoPatch::Zstd ? "zstd: " : "sufixos: ";
    const std::vector<TCaso> doFormato = {
        {nome + "gives other bytes", formato, *release::CriarPatch(formato, v1, NovaBuild(v1, 13)),
         "", -1, "difere do publicado: SHA-256"},
        {nome + "truncated", formato, bom.substr(0, bom.size() / 2), "", -1, "truncado"},
        {nome + "corrupt", formato, corrompido, "", -1, ""},
        {nome + "listed bigger than the file", formato, bom, "", 3 << 20,
         "o patch não é menor que o arquivo"},
        {nome + "changed in the bucket", formato, bom + "x", "",
         static_cast<std::int64_t>(bom.size()), "difere do publicado"},
    };
    casos.insert(casos.end(), doFormato.begin(), doFormato.end());
  }
  for (const TCaso& caso : casos) {
    SCOPED_TRACE(caso.caso);
    WriteFile(Programa("OrvantaERP.exe"), v1);
    const std::string chave = !caso.chave.empty() ? caso.chave
                              : caso.formato == TFormatoPatch::Zstd
                                  ? release::ChavePatch(Chave(), baseSha)
                                  : release::ChavePatchListada(Chave(), baseSha, sha, caso.formato);
    {
      TdmAmazon modulo(config.armazenamento);
      release::TArmazenamentoTdmAmazon(modulo).Enviar(chave, caso.patch);
    }
    const std::string listado = caso.size >= 0 ? caso.patch.substr(0, caso.size) : caso.patch;
    const std::uint64_t tamanho =
        caso.size >= 0 ? static_cast<std::uint64_t>(caso.size) : caso.patch.size();
    const std::string shaListado = release::Sha256DosBytes(listado).sha256hex;
    ReescreverManifesto([&](release::TManifesto& pManifesto) {
      // This case's patch alone.
      std::erase_if(pManifesto.chaves, [&](const auto& pItem) {
        return release::PatchListadoDe(Chave(), pItem.first);
      });
      pManifesto.chaves[Chave()].patch.reset();
      if (caso.formato == TFormatoPatch::Zstd) {
        pManifesto.chaves[Chave()].patch =
            release::TPatchManifesto{chave, tamanho, shaListado, baseSha};
      } else {
        pManifesto.chaves[chave] = release::TEntradaManifesto{shaListado, tamanho};
      }
    });
    relatos.log.linhas.clear();
    EsperarSucesso(Executar("OrvantaERP.exe"));
    EXPECT_TRUE(ReadFile(Programa("OrvantaERP.exe")) == v2);
    bool motivo = false;
    for (const std::string& linha : relatos.log.linhas) {
      motivo = motivo || (linha.find("PATCH DE " + Chave() + " NÃO USADO (") != std::string::npos &&
                          linha.find(caso.motivo) != std::string::npos);
    }
    EXPECT_TRUE(motivo) << ::testing::PrintToString(relatos.log.linhas);
    EXPECT_TRUE(NoLog(Chave() + " veio completo"));
    EXPECT_FALSE(std::filesystem::exists(Programa(".atualizando")));
  }
}

// A manifest written before patches had entries of their own: the "patch" member alone.
TEST_F(AtualizacaoDelta, AManifestWithThePatchMemberAloneStillGivesItsPatch) {
  const std::string v1 = Aleatorio(2 << 20, 41);
  const std::string v2 = NovaBuild(v1, 42);
  PublicarBuild(v1);
  EsperarSucesso(Executar("OrvantaERP.exe"));
  PublicarBuild(v2);
  ReescreverManifesto([&](release::TManifesto& pManifesto) {
    std::erase_if(pManifesto.chaves,
                  [&](const auto& pItem) { return release::PatchListadoDe(Chave(), pItem.first); });
  });
  relatos.log.linhas.clear();
  EsperarSucesso(Executar("OrvantaERP.exe"));
  EXPECT_TRUE(ReadFile(Programa("OrvantaERP.exe")) == v2);
  EXPECT_TRUE(NoLog(Chave() + " veio por patch: ")) << ::testing::PrintToString(relatos.log.linhas);
}
