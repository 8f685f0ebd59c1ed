// Patches made with zstd's patch-from mode, and what the updater does with a patch that is
// not what it should be: each hostile patch fails with a reason, nothing passes unchecked.
#include <gtest/gtest.h>

#include <random>

#include "TempFolder.h"
#include "release/Arquivos.h"
#include "release/Delta.h"
#include "release/ErrosRelease.h"
#include "release/Publicacao.h"
#include "release/VerificadorRelease.h"
#include "tests/release/ChavesTeste.h"
#include "tests/release/FakeArmazenamento.h"

using namespace release;

namespace {

std::string Aleatorio(std::size_t tamanho, unsigned semente) {
  std::mt19937 gerador(semente);
  std::string bytes(tamanho, '\0');
  for (char& c : bytes) c = static_cast<char>(gerador());
  return bytes;
}

// The base with `blocos` runs of 1 KiB rewritten, spread over the file.
std::string Alterado(std::string base, int blocos, unsigned semente) {
  const std::string novos = Aleatorio(1024 * blocos, semente);
  for (int i = 0; i < blocos; ++i) {
    base.replace(base.size() / blocos * i, 1024, novos, 1024 * i, 1024);
  }
  return base;
}

std::string Erro(const std::function<void()>& passo) {
  try {
    passo();
  } catch (const ERelease& erro) {
    return erro.what();
  }
  return "";
}

class Delta : public ::testing::Test {
 protected:
  std::string Aplicar(const std::string& base, const std::string& patch, std::uint64_t tamanho,
                      TConteudo* resultado = nullptr) {
    WriteFile(pasta.Path("p.zst"), patch);
    return Erro([&] {
      const TConteudo lido = AplicarPatch(base, pasta.Path("p.zst"), pasta.Path("saida"), tamanho);
      if (resultado) *resultado = lido;
    });
  }

  TempFolder pasta;
  const std::string base = Aleatorio(3 << 20, 1);
  const std::string novo = Alterado(base, 30, 2);  // 1% of the bytes
};

}  // namespace

TEST_F(Delta, APatchOfAOnePercentChangeIsSmallAndGivesTheNewBuild) {
  const std::string patch = CriarPatch(base, novo);
  EXPECT_LT(patch.size(), novo.size() / 50) << patch.size();
  TConteudo resultado;
  EXPECT_EQ(Aplicar(base, patch, novo.size(), &resultado), "");
  EXPECT_EQ(ReadFile(pasta.Path("saida")), novo);
  EXPECT_EQ(resultado.size, novo.size());
  EXPECT_EQ(resultado.sha256hex, Sha256DosBytes(novo).sha256hex);
  EXPECT_EQ(resultado.md5hex, "");  // the signed SHA-256 decides alone
}

TEST_F(Delta, HostilePatchesFailWithTheirReason) {
  const std::string patch = CriarPatch(base, novo);
  // A zstd frame header asking for a 2 GiB window (exponent 21: 2^31), then one raw block.
  const std::string janelaEnorme("\x28\xB5\x2F\xFD\x00\xA8\x09\x00\x00x", 10);
  const struct {
    const char* caso;
    std::string base, patch;
    std::uint64_t tamanho;
    const char* motivo;
  } casos[] = {
      {"truncated", base, patch.substr(0, patch.size() / 2), novo.size(), "patch truncado"},
      {"cut in its last bytes", base, patch.substr(0, patch.size() - 3), novo.size(), "truncado"},
      {"bytes after the frame", base, patch + "lixo", novo.size(), "bytes depois do fim"},
      {"not zstd", base, "isto nao e um patch", novo.size(), "Falha do zstd"},
      {"empty", base, "", novo.size(), "patch truncado"},
      {"a huge window", base, janelaEnorme, novo.size(), "Falha do zstd"},
      {"more bytes than the file", base, patch, novo.size() - 1, "mais bytes que o arquivo"},
      // The installed file changed after it was hashed: the frame's checksum stops it.
      {"another base", Alterado(base, 3, 9), patch, novo.size(), "Falha do zstd"},
  };
  for (const auto& caso : casos) {
    EXPECT_NE(Aplicar(caso.base, caso.patch, caso.tamanho).find(caso.motivo), std::string::npos)
        << caso.caso << ": " << Aplicar(caso.base, caso.patch, caso.tamanho);
  }
}

TEST_F(Delta, TheWindowCoversBaseAndFileAndNoMore) {
  EXPECT_EQ(JanelaDoPatch(0, 0), 10);
  EXPECT_EQ(JanelaDoPatch(64 << 20, 64 << 20), 27);
  EXPECT_EQ(JanelaDoPatch(64 << 20, (64 << 20) + 1), 28);
  EXPECT_EQ(JanelaDoPatch(std::uint64_t{1} << 30, std::uint64_t{1} << 30), 31);
  EXPECT_EQ(JanelaDoPatch(std::uint64_t{1} << 30, (std::uint64_t{1} << 30) + 1), 0);
  EXPECT_EQ(JanelaDoPatch(UINT64_MAX, 2), 0);
}

TEST_F(Delta, APatchBelongsToItsKeyOnly) {
  const std::string sha(64, 'c');
  EXPECT_EQ(ChavePatch("20.2/OrvantaERP.exe", sha),
            "delta/20.2/OrvantaERP.exe.cccccccccccccccc.zst");
  EXPECT_TRUE(PatchDaChave("20.2/OrvantaERP.exe", ChavePatch("20.2/OrvantaERP.exe", sha)));
  for (const char* outra :
       {"20.2/OrvantaERP.exe.zst", "delta/20.2/Outro.exe.1.zst", "delta/20.2/OrvantaERP.exe.",
        "delta/20.2/OrvantaERP.exe./x.zst", "delta/20.2/OrvantaERP.exe..zst", "instalacao/dll.zip",
        "delta/20.1/OrvantaERP.exe.1.zst"}) {
    EXPECT_FALSE(PatchDaChave("20.2/OrvantaERP.exe", outra)) << outra;
  }
}

// --publicar: a patch from the bucket's previous content, or from --base, only when it is
// smaller than half the file; the manifest lists it for the key.
class PublicacaoComPatch : public Delta {
 protected:
  TManifesto PublicarPasta(const std::string& pasta, const std::string& base = "") {
    TOpcoesPublicacao opcoes;
    opcoes.pastaBase = base;
    opcoes.aviso = [&](const std::string& linha) { avisos.push_back(linha); };
    return Publicar(pasta, chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes);
  }
  bool Avisado(const std::string& parte) const {
    for (const std::string& linha : avisos) {
      if (linha.find(parte) != std::string::npos) return true;
    }
    return false;
  }

  TFakeArmazenamento armazenamento;
  std::vector<std::string> avisos;
};

TEST_F(PublicacaoComPatch, AChangedLargeFileGetsAPatchFromTheBucketsPreviousContent) {
  WriteFile(pasta.Path("v1/20.2/OrvantaERP.exe"), base);
  WriteFile(pasta.Path("v1/20.2/pequeno.dll"), "pequeno");
  const TManifesto primeiro = PublicarPasta(pasta.Path("v1"));
  EXPECT_FALSE(primeiro.chaves.at("20.2/OrvantaERP.exe").patch);
  EXPECT_TRUE(Avisado("SEM PATCH 20.2/OrvantaERP.exe: nenhuma versão anterior"));

  WriteFile(pasta.Path("v2/20.2/OrvantaERP.exe"), novo);
  WriteFile(pasta.Path("v2/20.2/pequeno.dll"), "pequeno 2");
  const TManifesto segundo = PublicarPasta(pasta.Path("v2"));
  const TEntradaManifesto& entrada = segundo.chaves.at("20.2/OrvantaERP.exe");
  ASSERT_TRUE(entrada.patch);
  const std::string chave = ChavePatch("20.2/OrvantaERP.exe", Sha256DosBytes(base).sha256hex);
  EXPECT_EQ(entrada.patch->chave, chave);
  EXPECT_EQ(entrada.patch->baseSha256hex, Sha256DosBytes(base).sha256hex);
  const std::string patch = armazenamento.Bytes(chave);
  EXPECT_EQ(entrada.patch->size, patch.size());
  EXPECT_EQ(entrada.patch->sha256hex, Sha256DosBytes(patch).sha256hex);
  EXPECT_EQ(Aplicar(base, patch, novo.size()), "");
  EXPECT_EQ(ReadFile(pasta.Path("saida")), novo);
  EXPECT_FALSE(segundo.chaves.at("20.2/pequeno.dll").patch);
  EXPECT_TRUE(Avisado("PATCH PUBLICADO 20.2/OrvantaERP.exe: " + chave));
  // What installations read is what was written.
  EXPECT_EQ(VerificarManifesto(armazenamento.Bytes(kChaveManifesto),
                               armazenamento.Bytes(kChaveAssinatura), chaves::kPublicaOpenssl),
            segundo);

  // Sent again unchanged, the file keeps its patch.
  WriteFile(pasta.Path("v3/20.2/OrvantaERP.exe"), novo);
  EXPECT_EQ(PublicarPasta(pasta.Path("v3")).chaves.at("20.2/OrvantaERP.exe"), entrada);
}

TEST_F(PublicacaoComPatch, ThePreviousBuildMayComeFromBase) {
  WriteFile(pasta.Path("anterior/20.2/OrvantaERP.exe"), base);
  WriteFile(pasta.Path("v2/20.2/OrvantaERP.exe"), novo);
  const TManifesto manifesto = PublicarPasta(pasta.Path("v2"), pasta.Path("anterior"));
  ASSERT_TRUE(manifesto.chaves.at("20.2/OrvantaERP.exe").patch);
  EXPECT_EQ(manifesto.chaves.at("20.2/OrvantaERP.exe").patch->baseSha256hex,
            Sha256DosBytes(base).sha256hex);
}

TEST_F(PublicacaoComPatch, APatchNotSmallerThanHalfTheFileIsNotPublished) {
  WriteFile(pasta.Path("v1/20.2/OrvantaERP.exe"), base);
  PublicarPasta(pasta.Path("v1"));
  WriteFile(pasta.Path("v2/20.2/OrvantaERP.exe"), Aleatorio(base.size(), 7));
  const TManifesto manifesto = PublicarPasta(pasta.Path("v2"));
  EXPECT_FALSE(manifesto.chaves.at("20.2/OrvantaERP.exe").patch);
  EXPECT_TRUE(Avisado("não é menor que metade do arquivo"));
  for (const std::string& chave : armazenamento.Envios) {
    EXPECT_NE(chave.rfind("delta/", 0), 0u) << chave;
  }
}
