/*
 * Builds a main window whose release address and download folder both carry the running test's
 * name, so tests do not find each other's files. Publicar places a file where Endereco and the
 * window's configuration point, Local gives a path to download to, and Log returns what the window
 * wrote. SetUp settles FPrefixo before it creates the window, because the configuration is built
 * from it.
 */
#pragma once
// A window whose release web address is a folder of its own on the test nginx.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "MensagensGravadas.h"
#include "Nginx.h"
#include "app/TfrmPrincipal.h"

inline std::string Ler(const std::string& pCaminho) {
  std::ifstream arquivo(pCaminho, std::ios::binary);
  std::stringstream conteudo;
  conteudo << arquivo.rdbuf();
  return conteudo.str();
}

class JanelaTransferencias : public testing::Test {
 protected:
  void SetUp() override {
    const auto* teste = testing::UnitTest::GetInstance()->current_test_info();
    std::string id = std::string(teste->test_suite_name()) + "." + teste->name();
    // Parameterized tests have slashes in their names: "Enderecos/EnderecoDeDownload" becomes
    // "Enderecos_EnderecoDeDownload", which keeps the id a single folder level.
    for (char& c : id)
      if (c == '/') c = '_';
    FPrefixo = "transferencias/" + id;
    pasta = std::filesystem::temp_directory_path() /
            ("transferencias-" + std::to_string(getpid()) + "-" + id);
    std::filesystem::remove_all(pasta);
    std::filesystem::create_directories(pasta);
    TConfiguracoes config;
    config.enderecoRelease = nginx::BaseUrl() + "/" + FPrefixo;
    config.armazenamento.caFile = nginx::CaFile();
    janela = std::make_unique<TfrmPrincipal>(config, caixas);
  }
  void TearDown() override {
    janela.reset();
    std::filesystem::remove_all(pasta);
    std::filesystem::remove_all(nginx::WwwRoot() + "/" + FPrefixo);
  }

  // Puts a release file at `pRelativo` under this test's release web address.
  void Publicar(const std::string& pRelativo, const std::string& pConteudo) {
    nginx::PutFile(FPrefixo + "/" + pRelativo, pConteudo);
  }
  std::string Endereco(const std::string& pRelativo) const {
    return nginx::BaseUrl() + "/" + FPrefixo + "/" + pRelativo;
  }
  std::string Local(const std::string& pNome) const { return (pasta / pNome).string(); }

  // An empty log still gives one empty string, not an empty list.
  QStringList Log() const { return janela->memLog->toPlainText().split('\n'); }

  std::string FPrefixo;
  std::filesystem::path pasta;
  TMensagensGravadas caixas;
  std::unique_ptr<TfrmPrincipal> janela;
};
