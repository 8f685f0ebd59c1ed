#pragma once
// A window started over a bucket of the local store, with its boxes recorded.
#include <unistd.h>

#include <QAction>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "JanelaMostrada.h"
#include "Radosgw.h"
#include "RelatoresGravados.h"
#include "app/TfrmPrincipal.h"
#include "platform/Platform.h"

inline bool ComecaCom(const std::string& pTexto, const std::string& pInicio) {
  return pTexto.rfind(pInicio, 0) == 0;
}

// Nothing listens on this port, so every request fails at once.
inline std::string EnderecoFechado() {
  return "https://127.0.0.1:" + std::to_string(RGW_PORT + 97);
}

inline TConfiguracoes ConfiguracoesSemServidor() {
  TConfiguracoes config;
  config.armazenamento = radosgw::Settings("sem-servidor");
  config.armazenamento.serviceDomain = ".localhost:" + std::to_string(RGW_PORT + 97);
  config.enderecoRelease = EnderecoFechado();
  return config;
}

// A bucket of its own per case; a key given twice is stored in two versions.
class TBaldeDeTeste {
 public:
  TBaldeDeTeste(const std::string& pNome, const std::vector<std::string>& pChaves)
      : FNome("catalogo-" + pNome + "-" + std::to_string(getpid())) {
    Dispor(pChaves);
  }
  void Dispor(const std::vector<std::string>& pChaves) {
    std::vector<radosgw::TStep> passos;
    for (const std::string& chave : pChaves) passos.push_back(radosgw::Put(chave, "conteúdo"));
    radosgw::LayOutBucket(FNome, true, passos);
  }
  TConfiguracoes Configuracoes() const {
    TConfiguracoes config;
    config.armazenamento = radosgw::Settings(FNome);
    config.enderecoRelease = EnderecoFechado();
    return config;
  }

 private:
  std::string FNome;
};

// The window as the program starts it: shown, over the bucket of its settings, with the executable
// in <tmp>/VEK/exe/ so the update run writes nothing outside the temporary folder.
struct TJanelaCatalogo {
  explicit TJanelaCatalogo(const TConfiguracoes& pConfig) {
    TAmbiente ambiente;
    const std::string sep(1, platform::kSeparator);
    ambiente.caminhoExecutavel =
        pasta.path().toStdString() + sep + "VEK" + sep + "exe" + sep + "atualizador";
    ambiente.pastaTrabalho = pasta.path().toStdString();
    EXPECT_TRUE(platform::CreateFolders(pasta.path().toStdString() + sep + "VEK" + sep + "exe"));
    janela = std::make_unique<TfrmPrincipal>(pConfig, caixas, ambiente);
    MostrarEAguardarVersoes(*janela);  // the first showing fills the version box
  }
  ~TJanelaCatalogo() { janela.reset(); }

  // The operator's choice of entry `pIndice` from the list, once its options are in.
  void Escolher(int pIndice) {
    janela->cbbPasta->setCurrentIndex(pIndice);
    emit janela->cbbPasta->activated(pIndice);
    Aguardar();
  }
  // Until the operation the window runs has ended.
  void Aguardar() { AguardarOperacao(*janela); }
  QStringList Versoes() const {
    QStringList entradas;
    for (int i = 0; i < janela->cbbPasta->count(); ++i) entradas << janela->cbbPasta->itemText(i);
    return entradas;
  }
  // The captions of the options menu as the operator reads them ("&&" shows one "&"), the
  // separator as "-".
  QStringList Opcoes() const {
    QStringList legendas;
    for (QAction* item : janela->popListaS3->actions()) {
      legendas << (item->isSeparator() ? QString("-") : QString(item->text()).replace("&&", "&"));
    }
    return legendas;
  }

  QTemporaryDir pasta;
  TMensagensGravadas caixas;
  std::unique_ptr<TfrmPrincipal> janela;
};
