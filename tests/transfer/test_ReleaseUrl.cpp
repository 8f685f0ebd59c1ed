#include <gtest/gtest.h>

#include "platform/PathParts.h"
#include "transfer/ReleaseUrl.h"

namespace {

struct TCaso {
  const char* pasta;
  const char* destino;
  const char* endereco;
};

class ReleaseFileUrlTable : public testing::TestWithParam<TCaso> {};

TEST_P(ReleaseFileUrlTable, FolderUnencodedAndFileNameEncoded) {
  const TCaso& caso = GetParam();
  EXPECT_EQ(
      ReleaseFileUrl("https://release.example", caso.pasta, platform::FileNameOf(caso.destino)),
      caso.endereco);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ReleaseFileUrlTable,
    testing::Values(
        TCaso{"instalacao/firebird", "/vek/firebird-3.0.64.exe",
              "https://release.example/instalacao/firebird/firebird-3.0.64.exe"},
        TCaso{"", "/vek/dll.zip", "https://release.example/dll.zip"},
        TCaso{"2024.10", "/vek/exe/Relatorio novo~1.zip",
              "https://release.example/2024.10/Relatorio%20novo%7E1.zip"},
        TCaso{"instalacao", "/vek/A%41.bin", "https://release.example/instalacao/A%2541.bin"},
        TCaso{"instalacao", "/vek/a\xC3\xA7o.txt",
              "https://release.example/instalacao/a%C3%A7o.txt"},
        TCaso{"instalacao", "sem_pasta.zip", "https://release.example/instalacao/sem_pasta.zip"}));

TEST(EncodeFileName, KeepsOnlyLettersDigitsHyphenDotUnderscore) {
  EXPECT_EQ(EncodeFileName("AZaz09-._"), "AZaz09-._");
  EXPECT_EQ(EncodeFileName("a+b&c=d/e\\f"), "a%2Bb%26c%3Dd%2Fe%5Cf");
  EXPECT_EQ(EncodeFileName(std::string("\x7F\xFF", 2)), "%7F%FF");
  EXPECT_EQ(EncodeFileName(""), "");
}

TEST(EncodeFileName, EveryByteOutsideTheKeptSetBecomesOneEscape) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_';
    const std::string expected =
        kept ? std::string(1, c) : std::string{'%', kHex[byte >> 4], kHex[byte & 15]};
    EXPECT_EQ(EncodeFileName(std::string(1, c)), expected) << byte;
  }
}

}  // namespace
