// Level 1: a file's size and digests, and their comparison with the store's record.
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "release/Conteudo.h"
#include "release/ErrosRelease.h"
#include "digest/DownloadDigests.h"

using namespace release;

namespace {

// The MD5 and SHA-256 of the three bytes "abc", written out so that the digests are held against
// fixed values and not against the code that computes them.
const std::string kMd5Abc = "900150983cd24fb0d6963f7d28e17f72";
const std::string kSha256Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Gives the text of the EConteudoDiferente thrown, or "" when the comparison passes. The returned
// TConferencia is dropped, so "" does not tell a complete check from a size-only one. An exception
// of another type escapes and fails the test.
std::string Erro(const std::string& arquivo, const TConteudo& conteudo,
                 const TRegistroPublicado& registro) {
  try {
    ConferirComRegistro(arquivo, conteudo, registro);
  } catch (const EConteudoDiferente& erro) {
    return erro.what();
  }
  return "";
}

}  // namespace

TEST(Conteudo, DigestsOfKnownBytes) {
  TConteudo conteudo = ConteudoDosBytes("abc");
  EXPECT_EQ(conteudo.size, 3u);
  EXPECT_EQ(conteudo.md5hex, kMd5Abc);
  EXPECT_EQ(conteudo.sha256hex, kSha256Abc);
  // Empty content is valid input: it has size 0 and the digest MD5 defines for no bytes, not an
  // empty string.
  TConteudo vazio = ConteudoDosBytes("");
  EXPECT_EQ(vazio.size, 0u);
  EXPECT_EQ(vazio.md5hex, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Conteudo, StreamingInPiecesGivesTheSameAsAtOnce) {
  std::string bytes;
  // The cast keeps the low 8 bits of i * 7. As 7 is odd, the pattern goes through all 256 byte
  // values before it repeats.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7);
  // As a download streams: the digests of its pieces.
  TStreamDigests resumo;
  // 4093 is no multiple of the 64-byte block both digests work on, so the pieces end at changing
  // places inside a block. substr shortens the last one: 48 pieces take 196464 bytes and the 49th
  // has 3536.
  for (std::size_t de = 0; de < bytes.size(); de += 4093) {
    const std::string_view parte = std::string_view(bytes).substr(de, 4093);
    resumo.Update(parte.data(), parte.size());
  }
  const TDownloadDigests digests = resumo.Current();
  const TConteudo emPartes{static_cast<std::uint64_t>(digests.bytes), digests.md5, digests.sha256};
  TConteudo deUmaVez = ConteudoDosBytes(bytes);
  EXPECT_EQ(emPartes.size, bytes.size());
  EXPECT_EQ(emPartes.md5hex, deUmaVez.md5hex);
  EXPECT_EQ(emPartes.sha256hex, deUmaVez.sha256hex);

  TempFolder pasta;
  WriteFile(pasta.Path("arquivo.bin"), bytes);
  TConteudo doArquivo = ConteudoDoArquivo(pasta.Path("arquivo.bin"));
  EXPECT_EQ(doArquivo.sha256hex, deUmaVez.sha256hex);
  EXPECT_EQ(doArquivo.size, bytes.size());
}

TEST(Conteudo, MissingFileIsNamed) {
  TempFolder pasta;
  // FAIL() returns from the test without throwing, so a missing exception cannot be taken for the
  // expected one.
  try {
    ConteudoDoArquivo(pasta.Path("nao-existe.exe"));
    FAIL();
  } catch (const ERelease& erro) {
    EXPECT_NE(std::string(erro.what()).find("nao-existe.exe"), std::string::npos) << erro.what();
  }
}

TEST(Conteudo, Md5OfAnEtag) {
  // A tag counts as an MD5 only with exactly 32 hexadecimal digits, with or without quotes, and
  // comes back in lower case. One digit short, or a "g" among 32 characters, gives "".
  const struct {
    std::string etag, md5;
  } casos[] = {
      {"\"" + kMd5Abc + "\"", kMd5Abc},
      {kMd5Abc, kMd5Abc},
      {"\"900150983CD24FB0D6963F7D28E17F72\"", kMd5Abc},
      {"\"" + kMd5Abc + "-3\"", ""},  // an upload in parts
      {"\"" + kMd5Abc.substr(1) + "\"", ""},
      {"\"" + kMd5Abc.substr(1) + "g\"", ""},
      {"", ""},
      {"\"\"", ""},
  };
  for (const auto& caso : casos) EXPECT_EQ(Md5DoEtag(caso.etag), caso.md5) << caso.etag;
}

TEST(Conteudo, ComparisonWithTheStoresRecord) {
  const TConteudo abc = ConteudoDosBytes("abc");
  const std::string etag = "\"" + kMd5Abc + "\"";
  EXPECT_EQ(ConferirComRegistro("20.1/VEK.exe", abc, {3, etag}), TConferencia::Completa);
  EXPECT_EQ(ConferirComRegistro("20.1/VEK.exe", abc, {3, "\"0123456789abcdef0123456789abcdef-2\""}),
            TConferencia::SomenteTamanho);

  // "abd" is as long as "abc", so the size check passes and the MD5 has to find the difference.
  const TConteudo abd = ConteudoDosBytes("abd");
  const struct {
    TConteudo conteudo;
    TRegistroPublicado registro;
    std::string erro;
  } casos[] = {
      {abc, {4, etag}, "Arquivo 20.1/VEK.exe difere do publicado: tamanho 3, esperado 4"},
      {abd,
       {3, etag},
       "Arquivo 20.1/VEK.exe difere do publicado: MD5 " + abd.md5hex + ", esperado " + kMd5Abc},
      // an upload in parts still has its size checked
      {abc,
       {2, "\"" + kMd5Abc + "-2\""},
       "Arquivo 20.1/VEK.exe difere do publicado: tamanho 3, esperado 2"},
  };
  for (const auto& caso : casos) {
    EXPECT_EQ(Erro("20.1/VEK.exe", caso.conteudo, caso.registro), caso.erro);
  }
}

TEST(Conteudo, ComparisonWithTheManifestsEntry) {
  const TConteudo abc = ConteudoDosBytes("abc");
  EXPECT_NO_THROW(ConferirComEsperado("dll.zip", abc, 3, kSha256Abc));
  try {
    // The size is right and 64 zeros have the form of a SHA-256, so only the digest comparison can
    // refuse this.
    ConferirComEsperado("dll.zip", abc, 3, std::string(64, '0'));
    FAIL();
  } catch (const EConteudoDiferente& erro) {
    EXPECT_STREQ(erro.what(), ("Arquivo dll.zip difere do publicado: SHA-256 " + kSha256Abc +
                               ", esperado " + std::string(64, '0'))
                                  .c_str());
  }
  // The matching SHA-256 does not excuse a wrong size: 3 bytes against 4 listed.
  EXPECT_THROW(ConferirComEsperado("dll.zip", abc, 4, kSha256Abc), EConteudoDiferente);
}

TEST(Conteudo, SizeOnlyLogLineNamesTheFile) {
  EXPECT_EQ(TextoSomenteTamanho("instalacao/dll.zip"),
            "ARQUIVO instalacao/dll.zip: SOMENTE O TAMANHO FOI CONFERIDO (O ETAG PUBLICADO NÃO "
            "TRAZ O MD5)");
}
