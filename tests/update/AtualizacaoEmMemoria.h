#pragma once
// The update run with the bucket and the web server in memory (tests/fixtures/FakeRelease.h):
// no server. The web serves what the test publishes at once; the bucket holds, at each run,
// what the web serves plus the names the test lists, as the servers' fixture mirrors them.
#include <map>
#include <set>

#include "AtualizacaoBase.h"
#include "FakeRelease.h"

class AtualizacaoEmMemoria : public AtualizacaoBase {
 protected:
  void SetUp() override {
    AtualizacaoBase::SetUp();
    versao = "20.atualizacao";
    config.enderecoRelease = TReleaseFalsa::kEnderecoRelease;
    config.siteDownload = TReleaseFalsa::kSiteDownload;
    // Retries as in the program, without its waits.
    config.tentativas.delaysMs = {1};
    config.tentativas.jitter = 0;
  }

  IArmazenamento& Armazenamento() override { return release.armazenamento; }
  std::shared_ptr<http::ITransport> Transporte() override { return release.web; }

  // Lists these names under the version folder, besides what the web server serves.
  void Listar(const std::vector<std::string>& pNomes) {
    for (const std::string& nome : pNomes) FListados.insert(versao + "/" + nome);
  }
  // Lists this key as it stands, outside the version folder.
  void ListarChave(const std::string& pChave) { FListados.insert(pChave); }
  void EsquecerListados() { FListados.clear(); }

  TReleaseFalsa release;

 private:
  void Servir(const std::string& pChave, const std::string& pConteudo) override {
    FWeb[pChave] = pConteudo;
    release.web->Servir(TReleaseFalsa::Url(pChave), pConteudo);
  }
  void Retirar(const std::string& pChave) override {
    FWeb.erase(pChave);
    release.web->Retirar(TReleaseFalsa::Url(pChave));
  }
  // The bucket holds what the web serves, and each listed name (with the served bytes, or
  // others when the web does not serve it).
  void AntesDeExecutar() override {
    release.armazenamento.objetos.Objetos.clear();
    for (const std::string& chave : FListados) {
      const auto servido = FWeb.find(chave);
      release.SoNoBalde(chave, servido == FWeb.end() ? "x" : servido->second);
    }
    for (const auto& [chave, bytes] : FWeb) release.SoNoBalde(chave, bytes);
  }

  std::map<std::string, std::string> FWeb;
  std::set<std::string> FListados;
};
