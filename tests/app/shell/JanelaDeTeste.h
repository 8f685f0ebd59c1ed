#pragma once
// A window over a storage module that reaches nothing, with its boxes recorded.
#include <unistd.h>

#include <QString>
#include <filesystem>
#include <memory>
#include <string>

#include "RelatoresGravados.h"
#include "app/TfrmPrincipal.h"
#include "platform/Platform.h"

// Nothing listens on this port, so every listing fails at once.
inline TConfiguracoes ConfiguracoesSemServidor() {
  TConfiguracoes config;
  config.armazenamento.serviceDomain = ".localhost:" + std::to_string(RGW_PORT + 97);
  config.armazenamento.protocol = "http";
  config.armazenamento.accessKeyId = "AKIAIOSFODNN7EXAMPLE";
  config.armazenamento.secretAccessKey = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  // The test's executable folders need not exist: the support log goes where it can be
  // written, so the window's log holds only the entries under test.
  config.logSuporte = (std::filesystem::temp_directory_path() /
                       ("atualizador-janela-" + std::to_string(getpid()) + ".log"))
                          .string();
  return config;
}

// `pTexto` with each "\" turned into the platform's separator.
inline std::string Caminho(std::string pTexto) {
  for (char& c : pTexto) {
    if (c == '\\') c = platform::kSeparator;
  }
  return pTexto;
}

struct TJanelaDeTeste {
  explicit TJanelaDeTeste(TAmbiente pAmbiente = TAmbiente::DoSistema(),
                          TConfiguracoes pConfig = ConfiguracoesSemServidor())
      : janela(std::make_unique<TfrmPrincipal>(pConfig, caixas, std::move(pAmbiente))) {}
  ~TJanelaDeTeste() { janela.reset(); }

  TMensagensGravadas caixas;
  std::unique_ptr<TfrmPrincipal> janela;
};

inline QStringList LinhasDoLog(const TfrmPrincipal& pJanela) {
  return pJanela.memLog->toPlainText().split('\n');
}
