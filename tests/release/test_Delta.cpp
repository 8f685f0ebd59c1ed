// Patches made with zstd's patch-from mode, and what the updater does with a patch that is
// not what it should be: each hostile patch fails with a reason, nothing passes unchecked.
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <map>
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

// The generator is seeded, so the same size and seed give the same bytes on each run. Random bytes
// hardly compress, so a patch can only be small by finding its content in the base.
std::string Aleatorio(std::size_t tamanho, unsigned semente) {
  std::mt19937 gerador(semente);
  std::string bytes(tamanho, '\0');
  for (char& c : bytes) c = static_cast<char>(gerador());
  return bytes;
}

// The base with `blocos` runs of 1 KiB rewritten, spread over the file.
std::string Alterado(std::string base, int blocos, unsigned semente) {
  // All the new bytes are drawn at once, 1 KiB for each run, so no two runs share their content.
  const std::string novos = Aleatorio(1024 * blocos, semente);
  // Run i starts at size / blocos * i: for 3 MiB and 30 runs, at 0, 104857, 209714 and so on. Each
  // replacement has the length of what it replaces, so the size and the later offsets stay as they
  // were. The runs stay apart only while size / blocos is at least 1024.
  for (int i = 0; i < blocos; ++i) {
    base.replace(base.size() / blocos * i, 1024, novos, 1024 * i, 1024);
  }
  return base;
}

// Runs the step and gives the message of the ERelease it throws, or "" when it throws nothing.
// Other exception types pass through and fail the test, so a crash of another kind is not counted
// as a patch refused with a reason.
std::string Erro(const std::function<void()>& passo) {
  try {
    passo();
  } catch (const ERelease& erro) {
    return erro.what();
  }
  return "";
}

std::string Nome(TFormatoPatch formato) {
  return formato == TFormatoPatch::Zstd ? "zstd" : "sufixos";
}

// Makes a patch with no size limit and dereferences the result unchecked, so it is for pairs that
// must give one. The test of the limit calls CriarPatch itself.
std::string Patch(TFormatoPatch formato, const std::string& base, const std::string& novo) {
  return *CriarPatch(formato, base, novo);
}

// A suffix-array patch put together by hand: header, then the three streams as frames.
std::string PatchSufixos(std::uint64_t tamanhoBase, std::uint64_t tamanhoNovo,
                         const std::string& controle, const std::string& diferencas,
                         const std::string& extras) {
  // The header is 48 bytes: the 8 of the magic, then five 64-bit numbers. The base's size is at 8,
  // the new size at 16 and the three frame sizes at 24, 32 and 40. The frames follow from 48. The
  // tests below that cut into a finished patch depend on these offsets.
  std::string patch = "ATZDIF01";
  // Least significant byte first, whatever the machine's own order: 1000 becomes E8 03 and six
  // zero bytes.
  const auto u64 = [&](std::uint64_t valor) {
    for (int i = 0; i < 8; ++i) patch.push_back(static_cast<char>(valor >> (8 * i)));
  };
  std::string frames[3];
  const std::string* fluxos[] = {&controle, &diferencas, &extras};
  for (int i = 0; i < 3; ++i) {
    // ZSTD_compressBound gives room for the worst case, and the second resize cuts the string to
    // the bytes written. An empty stream still becomes a frame of a few bytes, so its size in the
    // header is not 0.
    frames[i].resize(ZSTD_compressBound(fluxos[i]->size()));
    frames[i].resize(
        ZSTD_compress(frames[i].data(), frames[i].size(), fluxos[i]->data(), fluxos[i]->size(), 3));
  }
  u64(tamanhoBase);
  u64(tamanhoNovo);
  for (const std::string& frame : frames) u64(frame.size());
  return patch + frames[0] + frames[1] + frames[2];
}

// One control triple: copy, extra, move (zig-zag), each a LEB128 number.
std::string Tripla(std::uint64_t copia, std::uint64_t extra, std::int64_t salto) {
  std::string bytes;
  const auto numero = [&](std::uint64_t valor) {
    // Seven bits per byte, lowest first, with the top bit set while more follow: 1000 is written
    // E8 07. The last byte is pushed after the loop, so 0 still takes one byte.
    for (; valor >= 0x80; valor >>= 7) bytes.push_back(static_cast<char>((valor & 0x7f) | 0x80));
    bytes.push_back(static_cast<char>(valor));
  };
  numero(copia);
  numero(extra);
  // Zig-zag puts the sign in the lowest bit, so small moves either way stay short: 995 becomes
  // 1990 and -11 becomes 21. The shift is done unsigned because doubling INT64_MIN would overflow;
  // that value becomes 2^64 - 1, the largest number the field can hold.
  numero((static_cast<std::uint64_t>(salto) << 1) ^ static_cast<std::uint64_t>(salto >> 63));
  return bytes;
}

class Delta : public ::testing::Test {
 protected:
  // Writes the patch to a file, since AplicarPatch takes it by path, and gives the error or "".
  // The result is filled in only when the patch applies. Both file names are reused by each call,
  // so a test has to read "saida" before it applies the next patch.
  std::string Aplicar(TFormatoPatch formato, const std::string& base, const std::string& patch,
                      std::uint64_t tamanho, TConteudo* resultado = nullptr) {
    WriteFile(pasta.Path("p.patch"), patch);
    return Erro([&] {
      const TConteudo lido =
          AplicarPatch(formato, base, pasta.Path("p.patch"), pasta.Path("saida"), tamanho);
      if (resultado) *resultado = lido;
    });
  }

  TempFolder pasta;
  // Members are initialised in the order they are declared, and novo is made from base, so base
  // must stay above it.
  const std::string base = Aleatorio(3 << 20, 1);
  const std::string novo = Alterado(base, 30, 2);  // 1% of the bytes
};

// Code that moved: the base's blocks in another order, a third of them with one byte in 32
// shifted by the same amount (the addresses a moved function refers to).
std::string Movido(const std::string& base, unsigned semente) {
  std::mt19937 gerador(semente);
  const std::size_t bloco = 4096;
  // Only whole blocks are counted, so a tail shorter than 4096 bytes would be lost. The callers
  // pass 1 MiB and 2 MiB, which are 256 and 512 blocks exactly.
  std::vector<std::size_t> ordem(base.size() / bloco);
  for (std::size_t i = 0; i < ordem.size(); ++i) ordem[i] = i;
  std::shuffle(ordem.begin(), ordem.end(), gerador);
  std::string novo;
  for (std::size_t i : ordem) {
    std::string parte = base.substr(i * bloco, bloco);
    // i is the block's place in the base, not in the result, so the choice of altered blocks does
    // not depend on the shuffle. Each of them gets 128 changed bytes, at offsets 0, 32, 64 and so
    // on.
    if (i % 3 == 0) {
      for (std::size_t k = 0; k < parte.size(); k += 32)
        parte[k] = static_cast<char>(parte[k] + 16);
    }
    novo += parte;
  }
  return novo;
}

}  // namespace

TEST_F(Delta, EachFormatGivesTheNewBuildFromItsBase) {
  const std::string zeros(1 << 20, '\0');
  // Besides ordinary changes, the pairs cover the edges: nothing to copy from, nothing to write,
  // identical files, a base of one byte, and long repeats where a great many positions match
  // equally well.
  const struct {
    const char* caso;
    std::string base, novo;
  } casos[] = {
      {"1% changed", base, novo},
      {"code moved", base.substr(0, 1 << 20), Movido(base.substr(0, 1 << 20), 3)},
      {"bytes inserted near the start", base, base.substr(0, 100) + "inserido" + base.substr(100)},
      {"unchanged", base, base},
      {"from an empty base", "", novo.substr(0, 100000)},
      {"to an empty file", base, ""},
      {"runs of zeros", zeros + base.substr(0, 5000) + zeros, zeros + "x" + zeros + zeros},
      {"a one-byte base", "x", "xyx"},
  };
  for (TFormatoPatch formato : kFormatosPatch) {
    for (const auto& caso : casos) {
      SCOPED_TRACE(Nome(formato) + ": " + caso.caso);
      const std::string patch = Patch(formato, caso.base, caso.novo);
      TConteudo resultado;
      EXPECT_EQ(Aplicar(formato, caso.base, patch, caso.novo.size(), &resultado), "");
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, megabytes of
      // binary, on a failure.
      EXPECT_TRUE(ReadFile(pasta.Path("saida")) == caso.novo);
      EXPECT_EQ(resultado.size, caso.novo.size());
      EXPECT_EQ(resultado.sha256hex, Sha256DosBytes(caso.novo).sha256hex);
      EXPECT_EQ(resultado.md5hex, "");  // the signed SHA-256 decides alone
    }
  }
}

TEST_F(Delta, APatchIsSmallWhereItsFormatIsGood) {
  // 1% changed: both formats carry little more than the changed bytes.
  for (TFormatoPatch formato : kFormatosPatch) {
    // The limit is 3145728 / 50 = 62914 bytes. The 30 rewritten runs take 30720 of them, as random
    // bytes do not shrink, which leaves about as much again for the copy instructions.
    EXPECT_LT(Patch(formato, base, novo).size(), novo.size() / 50) << Nome(formato);
  }
  // Moved code with scattered byte changes: the difference stream is where suffixes win.
  const std::string parte = base.substr(0, 1 << 20), movido = Movido(parte, 3);
  EXPECT_LT(Patch(TFormatoPatch::Sufixos, parte, movido).size(),
            Patch(TFormatoPatch::Zstd, parte, movido).size());
}

TEST_F(Delta, APatchThatWouldReachTheLimitIsNotMade) {
  for (TFormatoPatch formato : kFormatosPatch) {
    // The limit itself is already too much: a patch of n bytes is not made with limit n and is
    // made with n + 1. This relies on the same input giving a patch of the same size each time.
    const std::size_t tamanho = Patch(formato, base, novo).size();
    EXPECT_FALSE(CriarPatch(formato, base, novo, tamanho)) << Nome(formato);
    EXPECT_TRUE(CriarPatch(formato, base, novo, tamanho + 1)) << Nome(formato);
  }
}

TEST_F(Delta, HostilePatchesFailWithTheirReason) {
  // A zstd frame header asking for a 2 GiB window (exponent 21: 2^31), then one raw block.
  const std::string janelaEnorme("\x28\xB5\x2F\xFD\x00\xA8\x09\x00\x00x", 10);
  for (TFormatoPatch formato : kFormatosPatch) {
    const std::string patch = Patch(formato, base, novo);
    // An empty motivo is found in any text, so for that case only the presence of an error is
    // checked. With a size one byte too small the formats fail differently: the suffix patch
    // states its result's size in the header and is refused for that, while the zstd one is
    // stopped for giving too many bytes.
    const struct {
      const char* caso;
      std::string base, patch;
      std::uint64_t tamanho;
      const char* motivo;
    } casos[] = {
        {"truncated", base, patch.substr(0, patch.size() / 2), novo.size(), "truncado"},
        {"cut in its last bytes", base, patch.substr(0, patch.size() - 3), novo.size(), "truncado"},
        {"bytes after the end", base, patch + "lixo", novo.size(), "bytes depois do fim"},
        {"empty", base, "", novo.size(), "truncado"},
        {"more bytes than the file", base, patch, novo.size() - 1,
         formato == TFormatoPatch::Zstd ? "mais bytes que o arquivo" : "arquivo de outro tamanho"},
        {"fewer bytes than the file", base, patch, novo.size() + 1, ""},
    };
    for (const auto& caso : casos) {
      const std::string erro = Aplicar(formato, caso.base, caso.patch, caso.tamanho);
      EXPECT_NE(erro, "") << Nome(formato) << ": " << caso.caso;
      EXPECT_NE(erro.find(caso.motivo), std::string::npos)
          << Nome(formato) << ": " << caso.caso << ": " << erro;
    }
  }
  // The installed file changed after it was hashed: zstd's frame checksum stops it; the
  // suffix patch gives other bytes, which the manifest's SHA-256 then refuses.
  const std::string outraBase = Alterado(base, 3, 9);
  // outraBase has new runs at 0, 1048576 and 2097152, and novo rewrites 1 KiB of its own at 0,
  // 1048570 and 2097140. Of the changed bytes, novo therefore takes only the last 6 of the second
  // run and the last 12 of the third from the base. Other run counts in either call move this
  // overlap.
  EXPECT_NE(
      Aplicar(TFormatoPatch::Zstd, outraBase, Patch(TFormatoPatch::Zstd, base, novo), novo.size())
          .find("Falha do zstd"),
      std::string::npos);
  // Alterado keeps the length, so the base size in the suffix header still fits and cannot reveal
  // the change. The digest of what was written has to.
  TConteudo deOutraBase;
  Aplicar(TFormatoPatch::Sufixos, outraBase, Patch(TFormatoPatch::Sufixos, base, novo), novo.size(),
          &deOutraBase);
  EXPECT_NE(deOutraBase.sha256hex, Sha256DosBytes(novo).sha256hex);
  // Text with no zstd magic number at its start has to come back as an ERelease like the other
  // failures.
  EXPECT_NE(
      Aplicar(TFormatoPatch::Zstd, base, "isto nao e um patch", novo.size()).find("Falha do zstd"),
      std::string::npos);
  EXPECT_NE(Aplicar(TFormatoPatch::Zstd, base, janelaEnorme, novo.size()).find("Falha do zstd"),
            std::string::npos);
}

// The suffix patch's own fields, each out of bounds: refused before a byte is read outside
// the base or written past the listed size.
TEST_F(Delta, SuffixPatchesReachingOutsideTheirBoundsAreRefused) {
  // A base of 1000 bytes keeps the numbers in the table easy to follow. The difference bytes are
  // added to the copied ones, so 1000 zeros reproduce the base unchanged.
  const std::string curta = base.substr(0, 1000);
  const std::string zeros(1000, '\0');
  const std::string janelaEnorme("\x28\xB5\x2F\xFD\x00\xA8\x09\x00\x00x", 10);
  // Each entry breaks one field of the intended patch. After a copy of 10 bytes, a move of 995
  // leads to 1005, past the 1000 of the base, and one of -11 leads to -1. Ten LEB128 bytes are
  // enough for 64 bits, so an eleventh is an error. The last entry overwrites bytes 40 to 47, the
  // size of the third frame, with 2^63 - 1.
  const struct {
    const char* caso;
    std::string patch;
    const char* motivo;
  } casos[] = {
      {"the intended patch", PatchSufixos(1000, 1000, Tripla(1000, 0, 0), zeros, ""), ""},
      {"another magic",
       "XTZDIF01" + PatchSufixos(1000, 1000, Tripla(1000, 0, 0), zeros, "").substr(8),
       "não é um patch de sufixos"},
      {"a base of another size", PatchSufixos(999, 1000, Tripla(1000, 0, 0), zeros, ""),
       "base de outro tamanho"},
      {"a result of another size", PatchSufixos(1000, 2000, Tripla(1000, 0, 0), zeros, ""),
       "arquivo de outro tamanho"},
      {"a copy past the base's end",
       PatchSufixos(1000, 1000, Tripla(10, 0, 995) + Tripla(10, 980, 0), std::string(20, '\0'),
                    std::string(980, 'x')),
       "além do fim da base"},
      {"a move before the base's start",
       PatchSufixos(1000, 1000, Tripla(10, 0, -11) + Tripla(990, 0, 0), zeros, ""),
       "além do fim da base"},
      {"a move of 2^63",
       PatchSufixos(1000, 1000, Tripla(10, 0, INT64_MIN) + Tripla(990, 0, 0), zeros, ""),
       "além do fim da base"},
      {"a copy past the result", PatchSufixos(1000, 1000, Tripla(1001, 0, 0), zeros + "x", ""),
       "mais bytes que o arquivo"},
      {"an extra past the result", PatchSufixos(1000, 1000, Tripla(999, 2, 0), zeros, "xx"),
       "mais bytes que o arquivo"},
      {"an empty triple after the first",
       PatchSufixos(1000, 1000, Tripla(0, 0, 5) + Tripla(0, 0, 5) + Tripla(1000, 0, 0), zeros, ""),
       "controle vazio"},
      {"a number of eleven bytes",
       PatchSufixos(1000, 1000, std::string(10, '\xff') + "\x01", zeros, ""), "número inválido"},
      {"control after the result",
       PatchSufixos(1000, 1000, Tripla(1000, 0, 0) + Tripla(1, 0, 0), zeros, ""),
       "bytes depois do fim"},
      {"difference bytes left over", PatchSufixos(1000, 1000, Tripla(1000, 0, 0), zeros + "x", ""),
       "bytes depois do fim"},
      {"too few difference bytes",
       PatchSufixos(1000, 1000, Tripla(1000, 0, 0), zeros.substr(1), ""), "truncado"},
      {"a frame's size beyond the file",
       PatchSufixos(1000, 1000, Tripla(1000, 0, 0), zeros, "").substr(0, 40) +
           std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8) +
           PatchSufixos(1000, 1000, Tripla(1000, 0, 0), zeros, "").substr(48),
       "truncado"},
  };
  for (const auto& caso : casos) {
    const std::string erro = Aplicar(TFormatoPatch::Sufixos, curta, caso.patch, 1000);
    // The one case with no motivo must apply. It shows that the hand-made format is right, so the
    // others fail for the field they change and not for a badly built header.
    if (std::string(caso.motivo).empty()) {
      EXPECT_EQ(erro, "") << caso.caso;
      EXPECT_TRUE(ReadFile(pasta.Path("saida")) == curta);
    } else {
      EXPECT_NE(erro.find(caso.motivo), std::string::npos) << caso.caso << ": " << erro;
    }
  }
  // A frame asking for a window larger than the format's.
  std::string comJanela = "ATZDIF01";
  // The five header numbers are the base's size, the new size, the control frame's 10 bytes and
  // two empty frames. PatchSufixos is of no use here: it compresses its streams itself and would
  // wrap the frame in a valid one.
  for (std::uint64_t valor :
       {std::uint64_t{1000}, std::uint64_t{1000}, std::uint64_t{janelaEnorme.size()},
        std::uint64_t{0}, std::uint64_t{0}}) {
    for (int i = 0; i < 8; ++i) comJanela.push_back(static_cast<char>(valor >> (8 * i)));
  }
  EXPECT_NE(
      Aplicar(TFormatoPatch::Sufixos, curta, comJanela + janelaEnorme, 1000).find("Falha do zstd"),
      std::string::npos);
}

TEST_F(Delta, TheWindowCoversBaseAndFileAndNoMore) {
  // The result is the exponent of the smallest power of two that holds base and file together, and
  // never below 10, the smallest window zstd has. 64 MiB twice is 2^27 exactly, and one byte more
  // needs 28.
  EXPECT_EQ(JanelaDoPatch(0, 0), 10);
  EXPECT_EQ(JanelaDoPatch(64 << 20, 64 << 20), 27);
  EXPECT_EQ(JanelaDoPatch(64 << 20, (64 << 20) + 1), 28);
  EXPECT_EQ(JanelaDoPatch(std::uint64_t{1} << 30, std::uint64_t{1} << 30), 31);
  // 31 is the largest exponent given, so a sum above 2^31 gives 0, meaning no window.
  EXPECT_EQ(JanelaDoPatch(std::uint64_t{1} << 30, (std::uint64_t{1} << 30) + 1), 0);
  // Added in 64 bits these two wrap round to 1, which would look like a tiny pair. The answer must
  // still be 0.
  EXPECT_EQ(JanelaDoPatch(UINT64_MAX, 2), 0);
}

TEST_F(Delta, APatchBelongsToItsKeyOnly) {
  // Two kinds of name exist. ChavePatch carries the first 16 digits of the base's SHA-256.
  // ChavePatchListada carries all 64 of the base's and then 16 of the target's, with the extension
  // telling the format.
  const std::string sha(64, 'c');
  EXPECT_EQ(ChavePatch("20.2/OrvantaERP.exe", sha),
            "delta/20.2/OrvantaERP.exe.cccccccccccccccc.zst");
  const std::string alvo(64, 'd');
  EXPECT_EQ(ChavePatchListada("20.2/OrvantaERP.exe", sha, alvo, TFormatoPatch::Sufixos),
            "delta/20.2/OrvantaERP.exe." + sha + ".dddddddddddddddd.dif");
  EXPECT_EQ(ChavePatchListada("20.2/OrvantaERP.exe", sha, alvo, TFormatoPatch::Zstd),
            "delta/20.2/OrvantaERP.exe." + sha + ".dddddddddddddddd.zst");
  for (TFormatoPatch formato : kFormatosPatch) {
    const std::string listada = ChavePatchListada("20.2/OrvantaERP.exe", sha, alvo, formato);
    EXPECT_TRUE(PatchListadoDe("20.2/OrvantaERP.exe", listada));
    EXPECT_TRUE(PatchDaChave("20.2/OrvantaERP.exe", listada));
    // A sibling key's patches are not this key's.
    EXPECT_FALSE(PatchListadoDe("20.2/OrvantaERP", listada));
  }
  // PatchListadoDe wants the exact form. Refused here are the short name, one with no target
  // digest, an extension of neither format and a digest in upper case.
  for (const std::string outra :
       {ChavePatch("20.2/OrvantaERP.exe", sha), "delta/20.2/OrvantaERP.exe." + sha + ".dif",
        "delta/20.2/OrvantaERP.exe." + sha + ".dddddddddddddddd.bz2",
        "delta/20.2/OrvantaERP.exe." + std::string(64, 'C') + ".dddddddddddddddd.dif"}) {
    EXPECT_FALSE(PatchListadoDe("20.2/OrvantaERP.exe", outra)) << outra;
  }
  EXPECT_TRUE(PatchDaChave("20.2/OrvantaERP.exe", ChavePatch("20.2/OrvantaERP.exe", sha)));
  // PatchDaChave accepts both kinds of name but still needs the delta/ folder, the same version
  // and file, and something between the file's name and the extension that has no slash in it.
  for (const char* outra :
       {"20.2/OrvantaERP.exe.zst", "delta/20.2/Outro.exe.1.zst", "delta/20.2/OrvantaERP.exe.",
        "delta/20.2/OrvantaERP.exe./x.zst", "delta/20.2/OrvantaERP.exe..zst", "instalacao/dll.zip",
        "delta/20.1/OrvantaERP.exe.1.zst"}) {
    EXPECT_FALSE(PatchDaChave("20.2/OrvantaERP.exe", outra)) << outra;
  }
}

// --publicar: patches from the last builds the bucket keeps of the key, or from the --base
// folders, only when smaller than half the file; the manifest lists them for the key.
class PublicacaoComPatch : public Delta {
 protected:
  // Each call publishes to the fixture's one store, so successive calls in a test act as
  // successive releases. The parameter hides the member of the same name: here pasta is the folder
  // to publish, not the temporary one.
  TManifesto PublicarPasta(const std::string& pasta, std::vector<std::string> bases = {},
                           std::size_t basesPorArquivo = 3) {
    TOpcoesPublicacao opcoes;
    opcoes.pastasBase = std::move(bases);
    opcoes.basesPorArquivo = basesPorArquivo;
    opcoes.aviso = [&](const std::string& linha) { avisos.push_back(linha); };
    return Publicar(pasta, chaves::kPemOpenssl, armazenamento, nullptr, {}, opcoes);
  }
  // Searches the lines of every publication so far in the test, not only those of the last one.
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

  // Each release has a folder of its own, so the old content can be found only in the store, not
  // on disk beside the new one.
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
  // The stored bytes are really applied to the old build, since a matching size and digest would
  // only show that the entry describes the object.
  EXPECT_EQ(Aplicar(TFormatoPatch::Zstd, base, patch, novo.size()), "");
  EXPECT_EQ(ReadFile(pasta.Path("saida")), novo);
  EXPECT_FALSE(segundo.chaves.at("20.2/pequeno.dll").patch);
  EXPECT_TRUE(Avisado("PATCH PUBLICADO 20.2/OrvantaERP.exe: " + chave));
  // What installations read is what was written.
  EXPECT_EQ(VerificarManifesto(armazenamento.Bytes(kChaveManifesto),
                               armazenamento.Bytes(kChaveAssinatura), chaves::kPublicaOpenssl),
            segundo);

  // Sent again unchanged, the file keeps its patch.
  WriteFile(pasta.Path("v3/20.2/OrvantaERP.exe"), novo);
  // The store already holds this same content, so there is no older build to compare it with. The
  // whole entry, patch included, has to be carried over from the manifest before.
  EXPECT_EQ(PublicarPasta(pasta.Path("v3")).chaves.at("20.2/OrvantaERP.exe"), entrada);
}

TEST_F(PublicacaoComPatch, ThePreviousBuildMayComeFromBase) {
  WriteFile(pasta.Path("anterior/20.2/OrvantaERP.exe"), base);
  WriteFile(pasta.Path("v2/20.2/OrvantaERP.exe"), novo);
  // Nothing was published before, so the base folder is the only place an earlier build can come
  // from.
  const TManifesto manifesto = PublicarPasta(pasta.Path("v2"), {pasta.Path("anterior")});
  ASSERT_TRUE(manifesto.chaves.at("20.2/OrvantaERP.exe").patch);
  EXPECT_EQ(manifesto.chaves.at("20.2/OrvantaERP.exe").patch->baseSha256hex,
            Sha256DosBytes(base).sha256hex);
}

TEST_F(PublicacaoComPatch, APatchNotSmallerThanHalfTheFileIsNotPublished) {
  WriteFile(pasta.Path("v1/20.2/OrvantaERP.exe"), base);
  PublicarPasta(pasta.Path("v1"));
  // Another seed gives bytes with nothing in common with the base, so the patch comes out about as
  // large as the file.
  WriteFile(pasta.Path("v2/20.2/OrvantaERP.exe"), Aleatorio(base.size(), 7));
  const TManifesto manifesto = PublicarPasta(pasta.Path("v2"));
  EXPECT_FALSE(manifesto.chaves.at("20.2/OrvantaERP.exe").patch);
  EXPECT_TRUE(Avisado("SEM PATCH 20.2/OrvantaERP.exe DA BASE " +
                      Sha256DosBytes(base).sha256hex.substr(0, 16) +
                      ": o patch não é menor que metade do arquivo"));
  // rfind with position 0 tests for a prefix. The refused patch must not have been uploaded
  // either, not just left out of the manifest.
  for (const std::string& chave : armazenamento.Envios) {
    EXPECT_NE(chave.rfind("delta/", 0), 0u) << chave;
  }
}

// The patches a manifest lists for the key, by the base they apply to: the "patch" member's
// and the entries of their own.
std::map<std::string, std::vector<TPatchListado>> PatchesPorBase(
    const TManifesto& manifesto, const std::string& chave, const std::vector<std::string>& builds) {
  // A base gets its key only when a patch is found for it, so the caller can read a missing key as
  // no patch.
  std::map<std::string, std::vector<TPatchListado>> porBase;
  for (const std::string& build : builds) {
    const std::string sha = Sha256DosBytes(build).sha256hex;
    for (const TPatchListado& patch : PatchesDaBase(manifesto, chave, sha)) {
      porBase[sha].push_back(patch);
    }
  }
  return porBase;
}

TEST_F(PublicacaoComPatch, EachOfTheLastBuildsTheBucketKeepsGetsItsPatch) {
  const std::string chave = "20.2/OrvantaERP.exe";
  std::vector<std::string> builds = {base};
  // Each build is made from the one before. The run offsets depend only on the size and the count,
  // so all the builds differ in the same ten places and every pair gives a small patch.
  for (unsigned i = 1; i <= 4; ++i) builds.push_back(Alterado(builds.back(), 10, 100 + i));
  for (std::size_t i = 0; i + 1 < builds.size(); ++i) {
    WriteFile(pasta.Path("v" + std::to_string(i) + "/" + chave), builds[i]);
    PublicarPasta(pasta.Path("v" + std::to_string(i)));
  }
  WriteFile(pasta.Path("v4/" + chave), builds[4]);
  const TManifesto manifesto = PublicarPasta(pasta.Path("v4"));

  // The three newest builds before it, not the oldest.
  const auto porBase = PatchesPorBase(manifesto, chave, builds);
  // With the default of 3 bases, the publication of builds[4] uses builds 3, 2 and 1. builds[0] is
  // a fourth step back and falls out.
  EXPECT_EQ(porBase.count(Sha256DosBytes(builds[0]).sha256hex), 0u);
  for (std::size_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const auto patches = porBase.find(Sha256DosBytes(builds[i]).sha256hex);
    // ASSERT and not EXPECT, because the iterator is dereferenced next.
    ASSERT_NE(patches, porBase.end());
    for (const TPatchListado& patch : patches->second) {
      const std::string bytes = armazenamento.Bytes(patch.chave);
      EXPECT_EQ(patch.size, bytes.size());
      EXPECT_EQ(patch.sha256hex, Sha256DosBytes(bytes).sha256hex);
      EXPECT_EQ(Aplicar(patch.formato, builds[i], bytes, builds[4].size()), "") << patch.chave;
      EXPECT_TRUE(ReadFile(pasta.Path("saida")) == builds[4]) << patch.chave;
    }
  }
  // The newest base's zstd patch stays in the member every updater reads.
  ASSERT_TRUE(manifesto.chaves.at(chave).patch);
  EXPECT_EQ(manifesto.chaves.at(chave).patch->baseSha256hex, Sha256DosBytes(builds[3]).sha256hex);
  // Nothing but what the strict reader of before knows: it reads the manifest as written.
  const std::string texto = armazenamento.Bytes(kChaveManifesto);
  for (const char* membro : {"\"format\"", "\"patches\"", "\"base\""}) {
    EXPECT_EQ(texto.find(membro), std::string::npos) << membro;
  }
  EXPECT_EQ(LerManifesto(texto), manifesto);
  // The patches to the previous build are gone with it.
  for (const auto& [listada, entrada] : manifesto.chaves) {
    // A listed patch names its target by 16 digits of its SHA-256, so a name without the newest
    // build's digits would be left over from an earlier release.
    if (PatchListadoDe(chave, listada)) {
      EXPECT_NE(listada.find("." + Sha256DosBytes(builds[4]).sha256hex.substr(0, 16) + "."),
                std::string::npos)
          << listada;
    }
  }
}

TEST_F(PublicacaoComPatch, StalePatchesOfAChangedFileLeaveTheManifest) {
  const std::string chave = "20.2/OrvantaERP.exe";
  const std::string v2 = Alterado(base, 10, 21), v3 = Alterado(v2, 10, 22);
  WriteFile(pasta.Path("v1/" + chave), base);
  WriteFile(pasta.Path("v2/" + chave), v2);
  WriteFile(pasta.Path("v3/" + chave), v3);
  PublicarPasta(pasta.Path("v1"));
  // One base per file makes the third release patch from v2 only. With the default of 3 it would
  // also patch from the first build, and the check that this base has no patches left would fail.
  const TManifesto segundo = PublicarPasta(pasta.Path("v2"), {}, 1);
  const TManifesto terceiro = PublicarPasta(pasta.Path("v3"), {}, 1);
  EXPECT_EQ(PatchesDaBase(segundo, chave, Sha256DosBytes(base).sha256hex).size() > 0, true);
  EXPECT_TRUE(PatchesDaBase(terceiro, chave, Sha256DosBytes(base).sha256hex).empty());
  EXPECT_FALSE(PatchesDaBase(terceiro, chave, Sha256DosBytes(v2).sha256hex).empty());
  for (const auto& [listada, entrada] : terceiro.chaves) {
    if (PatchListadoDe(chave, listada)) {
      EXPECT_NE(listada.find("." + Sha256DosBytes(v3).sha256hex.substr(0, 16) + "."),
                std::string::npos)
          << listada;
    }
  }
}

TEST_F(PublicacaoComPatch, MovedCodeGetsTheSuffixPatchBesideTheZstdOne) {
  const std::string chave = "20.2/OrvantaERP.exe";
  const std::string antigo = base.substr(0, 2 << 20), movido = Movido(antigo, 5);
  WriteFile(pasta.Path("anterior/" + chave), antigo);
  WriteFile(pasta.Path("novo/" + chave), movido);
  // The store is empty here too, so each patch found starts from the file in "anterior".
  const TManifesto manifesto = PublicarPasta(pasta.Path("novo"), {pasta.Path("anterior")});
  const std::vector<TPatchListado> patches =
      PatchesDaBase(manifesto, chave, Sha256DosBytes(antigo).sha256hex);
  // The checks below index both entries, so the test has to stop here if one is missing.
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0].formato, TFormatoPatch::Sufixos);
  EXPECT_EQ(patches[0].chave,
            ChavePatchListada(chave, Sha256DosBytes(antigo).sha256hex,
                              Sha256DosBytes(movido).sha256hex, TFormatoPatch::Sufixos));
  EXPECT_EQ(patches[1].formato, TFormatoPatch::Zstd);
  // The zstd patch is the same object as the one in the entry's patch member, listed once and not
  // twice. The suffix patch is smaller and comes first.
  EXPECT_EQ(patches[1].chave, manifesto.chaves.at(chave).patch->chave);
  EXPECT_LT(patches[0].size, patches[1].size);
}

TEST_F(PublicacaoComPatch, SeveralBaseFoldersGiveSeveralBases) {
  const std::string chave = "20.2/OrvantaERP.exe";
  const std::string v2 = Alterado(base, 10, 31), v3 = Alterado(v2, 10, 32);
  WriteFile(pasta.Path("b1/" + chave), base);
  WriteFile(pasta.Path("b2/" + chave), v2);
  WriteFile(pasta.Path("v3/" + chave), v3);
  // The order of the folders matters: the first is taken as the newest base, and its patch goes
  // into the entry's patch member. "sem-arquivo" is never created, and a folder without the file
  // must be passed over without stopping the publication or hiding the folder after it.
  const TManifesto manifesto = PublicarPasta(
      pasta.Path("v3"), {pasta.Path("b2"), pasta.Path("sem-arquivo"), pasta.Path("b1")});
  EXPECT_EQ(manifesto.chaves.at(chave).patch->baseSha256hex, Sha256DosBytes(v2).sha256hex);
  EXPECT_FALSE(PatchesDaBase(manifesto, chave, Sha256DosBytes(base).sha256hex).empty());
  EXPECT_FALSE(PatchesDaBase(manifesto, chave, Sha256DosBytes(v2).sha256hex).empty());
}
