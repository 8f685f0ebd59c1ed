#pragma once
// An update run whose listings come from the test radosgw and whose downloads come from the
// test nginx, which serves the bucket's bytes (the store refuses requests signed far from its
// own time: the clock of AtualizacaoBase.h stands still at the real moment). Built with
// ATUALIZACAO_EM_MEMORIA, the same tests run on the bucket and web server in memory
// (AtualizacaoEmMemoria.h), with no server.
#include <gtest/gtest.h>

#ifdef ATUALIZACAO_EM_MEMORIA
#include "AtualizacaoEmMemoria.h"
using AtualizacaoTeste = AtualizacaoEmMemoria;
#else

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AtualizacaoBase.h"
#include "Nginx.h"
#include "Radosgw.h"
#include "ReleaseWeb.h"
#include "update/Ganchos.h"

class AtualizacaoTeste : public AtualizacaoBase {
 protected:
  void SetUp() override {
    AtualizacaoBase::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string nome = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : nome) {
      if (c == '/') c = '_';
    }
    FPrefixoWeb = "atualizacao/" + nome;
    // A name with "exe" in it would select the folder "exe".
    const std::string numero = std::to_string(std::hash<std::string>()(nome) % 1000000007);
    versao = "20.atualizacao-" + numero;
    FBalde = "atualizacao-" + numero;
    std::filesystem::remove_all(nginx::WwwRoot() + "/" + FPrefixoWeb);

    config.armazenamento = radosgw::Settings(FBalde);
    config.armazenamento.caFile = nginx::CaFile();
    config.enderecoRelease = nginx::BaseUrl() + "/" + FPrefixoWeb;
  }

  void TearDown() override {
    AtualizacaoBase::TearDown();
    std::filesystem::remove_all(nginx::WwwRoot() + "/" + FPrefixoWeb);
  }

  IArmazenamento& Armazenamento() override {
    if (!FArmazenamento) {
      FArmazenamento = std::make_unique<TArmazenamentoS3>(config.armazenamento);
      FArmazenamento->DefinirGanchos(GanchosArmazenamento(relatos.relatores), config.tentativas);
    }
    return *FArmazenamento;
  }

  // Lists these names under the version folder of the test's bucket, besides what the web
  // server serves.
  void Listar(const std::vector<std::string>& pNomes) {
    for (const std::string& nome : pNomes)
      FListados.push_back(radosgw::Put(versao + "/" + nome, "x"));
  }
  // Lists this key of the test's bucket as it stands, outside the version folder.
  void ListarChave(const std::string& pChave) { FListados.push_back(radosgw::Put(pChave, "x")); }
  // The next runs list only what the web server serves and what is listed from now on.
  void EsquecerListados() { FListados.clear(); }
  // Changes a file on the web server alone: the bucket keeps what it holds.
  void Adulterar(const std::string& pRelativo, const std::string& pConteudo) {
    if (FEspelhar) Espelhar();
    nginx::PutFile(FPrefixoWeb + "/" + pRelativo, pConteudo);
  }
  // The bucket now holds what the web server serves; the runs keep the bucket as it is from
  // now on (a signed manifest stays).
  void Espelhar() {
    releaseweb::EspelharNoBalde(FBalde, FPrefixoWeb, FListados);
    FEspelhar = false;
  }
  const std::string& PrefixoWeb() const { return FPrefixoWeb; }
  const std::string& Balde() const { return FBalde; }

 private:
  void Servir(const std::string& pRelativo, const std::string& pConteudo) override {
    nginx::PutFile(FPrefixoWeb + "/" + pRelativo, pConteudo);
  }
  void Retirar(const std::string& pRelativo) override {
    std::filesystem::remove(nginx::WwwRoot() + "/" + FPrefixoWeb + "/" + pRelativo);
  }
  void AntesDeExecutar() override {
    if (FEspelhar) releaseweb::EspelharNoBalde(FBalde, FPrefixoWeb, FListados);
  }

  std::string FPrefixoWeb;
  std::string FBalde;
  std::vector<radosgw::TStep> FListados;
  bool FEspelhar = true;
  std::unique_ptr<TArmazenamentoS3> FArmazenamento;
};
#endif
