#pragma once
// A window whose downloads come from the test nginx, serving the bytes of the test's bucket,
// and whose outside programs are small
// shell scripts that record their calls; the fixed Windows program folders lie in a
// temporary folder.
#include <gtest/gtest.h>

#include <QStringList>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChavesTeste.h"
#include "JanelaMostrada.h"
#include "Nginx.h"
#include "RelatoresGravados.h"
#include "ReleaseWeb.h"
#include "TempFolder.h"
#include "Zip.h"

inline bool ComecaCom(const std::string& pTexto, const std::string& pInicio) {
  return pTexto.rfind(pInicio, 0) == 0;
}
#include "app/TfrmPrincipal.h"
#include "platform/Platform.h"
#include "release/ArmazenamentoTdmAmazon.h"
#include "release/Publicacao.h"
#include "storage/TdmAmazon.h"

class BancoTeste : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string nome = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : nome) {
      if (c == '/') c = '_';
    }
    FPrefixo = "database/" + nome;
    std::filesystem::remove_all(nginx::WwwRoot() + "/" + FPrefixo);
    platform::SetProgramFilesRootForTests(FPasta / "windows");
    config.enderecoRelease = nginx::BaseUrl() + "/" + FPrefixo;
    config.siteDownload = nginx::BaseUrl() + "/" + FPrefixo + "/site";
    FBalde = "banco-" + std::to_string(std::hash<std::string>()(nome) % 1000000007);
    config.armazenamento = radosgw::Settings(FBalde);
    config.armazenamento.caFile = nginx::CaFile();
    config.senhaSysdba = "masterkey";
    config.arquivoSequencia = Pasta("atualizador.sequencia");
    radosgw::LayOutBucket(FBalde, true, {});
  }

  void TearDown() override { std::filesystem::remove_all(nginx::WwwRoot() + "/" + FPrefixo); }

  // The window's environment; caminhoExecutavel: the updater it starts elevated.
  TAmbiente ambiente{};

  TfrmPrincipal& Janela() {
    if (!FJanela) FJanela = std::make_unique<TfrmPrincipal>(config, caixas, ambiente);
    return *FJanela;
  }

  // The next Janela() is a new window that takes `config` as it is now.
  void NovaJanela() { FJanela.reset(); }

  // The test's folder under the web root: the release files, and the download site in site/.
  const std::string& Prefixo() const { return FPrefixo; }

  // A path in the test's own folder.
  std::string Pasta(const std::string& pRelativo) const { return FPasta / pRelativo; }

  // Puts a file under the release web address.
  void PublicarRelease(const std::string& pRelativo, const std::string& pConteudo) {
    nginx::PutFile(FPrefixo + "/" + pRelativo, pConteudo);
    releaseweb::EspelharNoBalde(FBalde, FPrefixo);
  }
  // Changes a file on the web server alone, after it was published.
  void AdulterarRelease(const std::string& pRelativo, const std::string& pConteudo) {
    nginx::PutFile(FPrefixo + "/" + pRelativo, pConteudo);
  }
  // Puts a file under the download site.
  void PublicarSite(const std::string& pRelativo, const std::string& pConteudo) {
    nginx::PutFile(FPrefixo + "/site/" + pRelativo, pConteudo);
  }

  // Publishes a manifest signed with the maker's test key that lists what the download site
  // serves now, by address; the next window checks every download against it.
  void AssinarRelease() {
    namespace fs = std::filesystem;
    const fs::path raiz = nginx::WwwRoot() + "/" + FPrefixo + "/site";
    std::vector<release::TArquivoSite> site;
    for (const auto& entrada : fs::recursive_directory_iterator(raiz)) {
      if (!entrada.is_regular_file()) continue;
      site.push_back({config.siteDownload + "/" + entrada.path().lexically_relative(raiz).string(),
                      entrada.path().string()});
    }
    fs::create_directories(Pasta("publicação"));
    TdmAmazon modulo(config.armazenamento);
    release::TArmazenamentoTdmAmazon balde(modulo);
    release::Publicar(Pasta("publicação"), chaves::kPemOpenssl, balde, {}, site);
    config.chavePublica = chaves::kPublicaOpenssl;
    NovaJanela();
  }

  // A shell script that appends one line to the record: its name and each argument after a
  // "|", then `pDepois` runs with the script's status.
  std::string Programa(const std::string& pNome, const std::string& pDepois = "exit 0") const {
    return "#!/bin/sh\nr='" + pNome + "'\nfor a in \"$@\"; do r=\"$r|$a\"; done\n" +
           "printf '%s\\n' \"$r\" >> '" + Registro() + "'\n" + pDepois + "\n";
  }
  // The p7zip archiver behind a script that records its call.
  std::string Arquivador() const { return Programa("7za", "exec 7za \"$@\" >/dev/null"); }

  std::string Registro() const { return FPasta / "registro"; }
  QStringList Chamadas() const {
    QStringList linhas = QString::fromStdString(ReadFile(Registro())).split('\n');
    if (!linhas.isEmpty() && linhas.last().isEmpty()) linhas.removeLast();
    return linhas;
  }

  QStringList Log() { return Janela().memLog->toPlainText().split('\n'); }

  TConfiguracoes config;
  TMensagensGravadas caixas;

 private:
  TempFolder FPasta;
  std::string FPrefixo;
  std::string FBalde;
  std::unique_ptr<TfrmPrincipal> FJanela;
};

inline std::vector<std::string> ArquivosEm(const std::string& pPasta) {
  std::vector<std::string> arquivos;
  for (const auto& entrada : std::filesystem::recursive_directory_iterator(pPasta)) {
    if (entrada.is_regular_file()) arquivos.push_back(entrada.path().string());
  }
  return arquivos;
}
