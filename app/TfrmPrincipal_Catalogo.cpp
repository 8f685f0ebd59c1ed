// Version catalogue and options menu of the main window.
#include <QAction>
#include <QLineEdit>
#include <stdexcept>

#include "app/ErroLista.h"
#include "app/TfrmPrincipal.h"
#include "storage/TdmAmazon.h"

namespace {

std::string ParaUtf8(const QString& pTexto) { return pTexto.toUtf8().toStdString(); }

void RemoverTodas(std::string& pTexto, const std::string& pTrecho) {
  if (pTrecho.empty()) return;
  for (size_t pos = pTexto.find(pTrecho); pos != std::string::npos;
       pos = pTexto.find(pTrecho, pos)) {
    pTexto.erase(pos, pTrecho.size());
  }
}

std::string SubstituirTodas(const std::string& pTexto, const std::string& pDe,
                            const std::string& pPara) {
  std::string resultado;
  size_t inicio = 0;
  for (size_t pos = pTexto.find(pDe); pos != std::string::npos; pos = pTexto.find(pDe, inicio)) {
    resultado += pTexto.substr(inicio, pos - inicio) + pPara;
    inicio = pos + pDe.size();
  }
  return resultado + pTexto.substr(inicio);
}

std::string MaiusculasAscii(std::string pTexto) {
  for (char& c : pTexto) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return pTexto;
}

// Where a menu item keeps its caption as built, before Qt reads "&" as a mnemonic mark.
constexpr int kLegendaOriginal = Qt::UserRole;

}  // namespace

// The module for a listing; the caller puts the listing's text before these causes.
TdmAmazon& TfrmPrincipal::Armazenamento() {
  if (dmAmazon == nullptr) {
    throw std::runtime_error("Modulo de armazenamento nao criado");
  }
  // Unsigned keys would only get an empty listing back, which looks like an empty bucket.
  const TStorageSettings& s3 = FConfiguracoes.armazenamento;
  if (s3.accessKeyId.empty() || s3.secretAccessKey.empty()) {
    throw std::runtime_error(
        "Chaves de acesso nao configuradas: informe access_key_id e "
        "secret_access_key em [storage] do atualizador.ini, ou AWS_ACCESS_KEY_ID e "
        "AWS_SECRET_ACCESS_KEY");
  }
  return *dmAmazon;
}

std::string TfrmPrincipal::PastaVersao() const {
  const std::string texto = ParaUtf8(cbbPasta->currentText());
  if (MaiusculasAscii(texto).find("EXE") != std::string::npos) return "exe";
  return texto;
}

void TfrmPrincipal::CarregarVersoes() {
  std::vector<std::string> pastas;
  try {
    pastas = ComErroDeLista([this] { return Armazenamento().FolderList(); });
    FFalhaListaVersoes.clear();
  } catch (const std::exception& falha) {
    FFalhaListaVersoes = QString::fromUtf8(falha.what());
    // The operator may still type a folder name.
    if (!cbbPasta->isEditable()) {
      cbbPasta->setEditable(true);
      cbbPasta->setInsertPolicy(QComboBox::NoInsert);
      cbbPasta->setCurrentIndex(-1);
      cbbPasta->clearEditText();
      connect(cbbPasta->lineEdit(), &QLineEdit::textEdited, this,
              [this] { Tratar([this] { cbbPastaChange(); }); });
    }
    return;
  }
  QStringList entradas{"PADRAO"};
  for (const std::string& pasta : pastas) {
    if (pasta.find("20.") == std::string::npos) continue;
    entradas << QString::fromUtf8(SubstituirTodas(pasta, "exe", "exe (Última Versão)"));
  }
  cbbPasta->clear();
  cbbPasta->addItems(entradas);
  cbbPasta->setCurrentIndex(-1);
}

void TfrmPrincipal::CarregarOpcoes() {
  const std::string pasta = PastaVersao();
  FListaArquivos = ComErroDeLista([&] { return Armazenamento().FileList(pasta); });
  popListaS3->clear();
  for (const std::string& chave : FListaArquivos) {
    std::string legenda = chave;
    RemoverTodas(legenda, pasta + "/");
    const QString texto = QString::fromUtf8(legenda);
    QAction* item = popListaS3->addAction(texto);
    item->setData(texto);
    connect(item, &QAction::triggered, this,
            [this, item] { Tratar([this, item] { mniArquivoClick(item); }); });
  }
  AdicionarOpcoesFixas();
}

void TfrmPrincipal::AdicionarOpcoesFixas() {
  popListaS3->addSeparator();
  connect(popListaS3->addAction("Atualizar Schemas"), &QAction::triggered, this,
          [this] { Tratar([this] { mniAtualizarSchemas1Click(); }); });
  connect(popListaS3->addAction("Atualizar DLL"), &QAction::triggered, this,
          [this] { Tratar([this] { mniAtualizarDLLClick(); }); });
  connect(popListaS3->addAction("Atualizar Relatorios"), &QAction::triggered, this,
          [this] { Tratar([this] { mniAtualizarRelatrios1Click(); }); });
}

void TfrmPrincipal::cbbPastaChange() {
  CarregarOpcoes();
  btnOpcoes->setMenu(popListaS3);
}

void TfrmPrincipal::btnRecarregarClick() {
  CarregarOpcoes();
  btnOpcoes->setMenu(popListaS3);
}

void TfrmPrincipal::mniArquivoClick(QAction* pItem) {
  const QVariant original = pItem->data();
  QString legenda = original.isValid() ? original.toString() : pItem->text();
  legenda.remove('&');
  ExecutarOpcao(ParaUtf8(legenda));
}

void TfrmPrincipal::mniAtualizarSchemas1Click() { ExecutarOpcao("schemas"); }

void TfrmPrincipal::mniAtualizarDLLClick() { ExecutarOpcao("dll"); }

void TfrmPrincipal::mniAtualizarRelatrios1Click() { ExecutarOpcao("relatorios"); }
