#pragma once
// A window over a storage module that reaches nothing, with its boxes recorded.
#include <unistd.h>

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "RelatoresGravados.h"
#include "TempFolder.h"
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

// Unless told otherwise, the updater's executable lies in a folder of the test's own: test
// programs that ctest runs side by side never share an installation, nor its lock.
struct TJanelaDeTeste {
  TJanelaDeTeste() : TJanelaDeTeste(std::nullopt, ConfiguracoesSemServidor()) {}
  explicit TJanelaDeTeste(TConfiguracoes pConfig)
      : TJanelaDeTeste(std::nullopt, std::move(pConfig)) {}
  explicit TJanelaDeTeste(TAmbiente pAmbiente, TConfiguracoes pConfig = ConfiguracoesSemServidor())
      : TJanelaDeTeste(std::optional<TAmbiente>(std::move(pAmbiente)), std::move(pConfig)) {}
  ~TJanelaDeTeste() { janela.reset(); }

  TempFolder pasta;
  TMensagensGravadas caixas;
  std::unique_ptr<TfrmPrincipal> janela;

 private:
  TJanelaDeTeste(std::optional<TAmbiente> pAmbiente, TConfiguracoes pConfig)
      : janela(std::make_unique<TfrmPrincipal>(
            std::move(pConfig), caixas, pAmbiente ? std::move(*pAmbiente) : AmbienteNaPasta())) {}

  TAmbiente AmbienteNaPasta() const {
    TAmbiente ambiente = TAmbiente::DoSistema();
    ambiente.caminhoExecutavel = pasta.Path() + platform::kSeparator + "atualizador";
    return ambiente;
  }
};

inline QStringList LinhasDoLog(const TfrmPrincipal& pJanela) {
  return pJanela.memLog->toPlainText().split('\n');
}
