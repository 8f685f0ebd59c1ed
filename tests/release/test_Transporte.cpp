// Settings that carry release files: verified transport only, except a store on loopback.
#include <gtest/gtest.h>

#include "release/ErrosRelease.h"
#include "release/Transporte.h"

using namespace release;

// Checks the rules for where release files may travel, from the smallest question to the whole
// settings. HostLocal judges one host and DominioLocal a service domain with an optional port.
// ConferirTransporte takes all the settings together and lets plain http through only for a store
// on loopback. ConferirEnderecoHttps applies the https rule to a single address. Each table row
// pairs an input with its expected answer.
TEST(Transporte, LoopbackHosts) {
  // An IPv4 host counts only as four plain decimal parts from 0 to 255 starting with 127. So
  // 127.1, 0x7f.0.0.1 and 0127.0.0.1 are false, though some resolvers read such spellings as
  // addresses. A name must be localhost or end in ".localhost": "evillocalhost" lacks the dot and
  // "localhost.evil.com" ends in another domain.
  const struct {
    const char* host;
    bool local;
  } casos[] = {
      {"127.0.0.1", true},
      {"127.255.3.9", true},
      {"localhost", true},
      {"LocalHost", true},
      {"s3.localhost", true},
      {"a.b.localhost.", true},
      {"::1", true},
      {"[::1]", true},
      {"0:0:0:0:0:0:0:1", true},
      {"[0000::0001]", true},
      {"128.0.0.1", false},
      {"10.0.0.1", false},
      {"127.0.0", false},
      {"127.0.0.1.1", false},
      {"127.0.0.256", false},
      {"0127.0.0.1", false},
      {"127.1", false},
      {"0x7f.0.0.1", false},
      {"localhost.evil.com", false},
      {"evillocalhost", false},
      {"..localhost", false},
      {"a@localhost", false},
      {"::2", false},
      {"::", false},
      {"1::1::1", false},
      {"", false},
      {"example.com", false},
  };
  for (const auto& caso : casos) EXPECT_EQ(HostLocal(caso.host), caso.local) << caso.host;
}

TEST(Transporte, LoopbackServiceDomains) {
  // The domain is joined to the end of a service name, so s3-sa-east-1 and ".localhost:7480" give
  // s3-sa-east-1.localhost:7480. That is why the leading dot is required and why nothing but a
  // numeric port may follow the name.
  const struct {
    const char* dominio;
    bool local;
  } casos[] = {
      {".localhost:7480", true},
      {".localhost", true},
      {".rgw.localhost:22000", true},
      {".amazonaws.com", false},
      {"localhost:7480", false},   // endpoints would be s3-sa-east-1localhost
      {".127.0.0.1:7480", false},  // s3-sa-east-1.127.0.0.1 is a name, not an address
      {".localhost:80x", false},
      {".localhost@evil.com", false},
      {".localhost/x", false},
      {".localhost.evil.com:7480", false},
      {"", false},
  };
  for (const auto& caso : casos) EXPECT_EQ(DominioLocal(caso.dominio), caso.local) << caso.dominio;
}

TEST(Transporte, SettingsTable) {
  const std::string kWeb =
      "Configuração [release] web_address recusada: o endereço deve começar com https:// e um "
      "servidor";
  const std::string kSite =
      "Configuração [release] download_site recusada: o endereço deve começar com https:// e um "
      "servidor";
  const std::string kHttp =
      "Configuração [storage] protocol=http recusada: só é aceita para um armazenamento neste "
      "computador (127.0.0.1, ::1, localhost)";
  const std::string kProtocolo = "Configuração [storage] protocol recusada: use https";
  const std::string kBom = "https://release.example.com";
  // The four values are the release address, the download site, the store's protocol and its
  // service domain. Scheme and protocol match in either case. The loopback exception covers http
  // only: ftp is refused even with ".localhost", and an empty protocol is not taken for https.
  const struct {
    TTransporte transporte;
    std::string erro;  // empty: accepted
  } casos[] = {
      {{kBom, "https://downloads.example.com", "https", ".amazonaws.com"}, ""},
      {{"HTTPS://release.example.com", "", "HTTPS", ".amazonaws.com"}, ""},
      {{"", "", "https", ".amazonaws.com"}, ""},  // unset addresses fetch nothing
      {{kBom, "", "http", ".localhost:7480"}, ""},
      {{kBom, "", "HTTP", ".localhost"}, ""},
      {{"http://release.example.com", "", "https", ""}, kWeb},
      {{"ftp://release.example.com", "", "https", ""}, kWeb},
      {{"https://", "", "https", ""}, kWeb},
      {{"https:///caminho", "", "https", ""}, kWeb},
      {{"release.example.com", "", "https", ""}, kWeb},
      {{kBom, "http://downloads.example.com", "https", ""}, kSite},
      {{kBom, "", "http", ".amazonaws.com"}, kHttp},
      {{kBom, "", "http", ".localhost.evil.com"}, kHttp},
      {{kBom, "", "ftp", ".localhost"}, kProtocolo},
      {{kBom, "", "", ".localhost"}, kProtocolo},
  };
  for (const auto& caso : casos) {
    // Stays empty when nothing is thrown, which is what the accepted rows expect. Another type of
    // exception would escape the catch and fail the test.
    std::string erro;
    try {
      ConferirTransporte(caso.transporte);
    } catch (const EConfiguracaoInsegura& e) {
      erro = e.what();
    }
    EXPECT_EQ(erro, caso.erro) << caso.transporte.enderecoRelease << " | "
                               << caso.transporte.siteDownload << " | "
                               << caso.transporte.protocoloArmazenamento << " | "
                               << caso.transporte.dominioServico;
  }
}

TEST(Transporte, OneAddressNamesItsSetting) {
  EXPECT_NO_THROW(ConferirEnderecoHttps("[release] download_site", "https://d.example.com/x"));
  try {
    // An empty address is refused here, while ConferirTransporte accepts one as unset. The caller
    // passes the setting's name so that the message can point to it.
    ConferirEnderecoHttps("[release] download_site", "");
    FAIL();
  } catch (const EConfiguracaoInsegura& erro) {
    EXPECT_NE(std::string(erro.what()).find("[release] download_site"), std::string::npos);
  }
}
