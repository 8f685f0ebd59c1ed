// The modes that run the window's operations without showing it.
#include "app/Headless.h"

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <memory>

#include "app/Configuracoes.h"
#include "app/TfrmPrincipal.h"
#include "storage/TdmAmazon.h"

namespace {

QString ProximoValor(const QStringList& pArgumentos, int& pIndice, const QString& pNome) {
  if (pIndice + 1 >= pArgumentos.size()) {
    throw TErroLinhaComando(("Falta o valor de " + pNome).toStdString());
  }
  return pArgumentos[++pIndice];
}

void DefinirModo(TLinhaComando& pLinha, TModo pModo) {
  if (pLinha.modo != TModo::Janela) throw TErroLinhaComando("Escolha um modo so");
  pLinha.modo = pModo;
}

void Escrever(FILE* pSaida, const QString& pTexto) {
  QString texto = pTexto;
  texto.replace("\r\n", "\n");
  std::fputs(texto.toUtf8().constData(), pSaida);
  std::fputc('\n', pSaida);
  std::fflush(pSaida);
}

// Boxes become lines on standard error; a warning or an error marks the run as failed.
class TMensagensConsole : public IMensagens {
 public:
  void Mostrar(QWidget*, const QString& titulo, const QString& texto,
               TIconeMensagem icone) override {
    Escrever(stderr, titulo + ": " + texto);
    if (icone == TIconeMensagem::Aviso || icone == TIconeMensagem::Erro) FFalhou = true;
  }
  bool Falhou() const { return FFalhou; }

 private:
  bool FFalhou = false;
};

// Puts `pVersao` in the version box as the operator would: chosen from the list, or typed
// when the box is editable.
void EscolherVersao(TfrmPrincipal& pJanela, const QString& pVersao) {
  const int indice = pJanela.cbbPasta->findText(pVersao, Qt::MatchExactly);
  if (indice >= 0) {
    pJanela.cbbPasta->setCurrentIndex(indice);
  } else if (pJanela.cbbPasta->isEditable()) {
    pJanela.cbbPasta->setEditText(pVersao);
  } else {
    throw std::runtime_error(("Versao nao encontrada: " + pVersao).toStdString());
  }
}

void ListarOpcoes(TfrmPrincipal& pJanela) {
  for (QAction* item : pJanela.popListaS3->actions()) {
    if (item->isSeparator()) {
      Escrever(stdout, QString());
    } else {
      const QVariant original = item->data();
      Escrever(stdout, original.isValid() ? original.toString() : item->text());
    }
  }
}

void ExecutarModo(TfrmPrincipal& pJanela, const TLinhaComando& pLinha) {
  switch (pLinha.modo) {
    case TModo::ListarVersoes:
      // The window only turns the box editable; unattended, a failed listing must not pass
      // for an empty catalogue.
      if (!pJanela.FFalhaListaVersoes.isEmpty()) {
        pJanela.Mensagens().Mostrar(nullptr, "Atualizador", pJanela.FFalhaListaVersoes,
                                    TIconeMensagem::Erro);
        break;
      }
      for (int i = 0; i < pJanela.cbbPasta->count(); ++i) {
        Escrever(stdout, pJanela.cbbPasta->itemText(i));
      }
      break;
    case TModo::ListarOpcoes:
      pJanela.Tratar([&] {
        EscolherVersao(pJanela, pLinha.versao);
        pJanela.cbbPastaChange();
        ListarOpcoes(pJanela);
      });
      break;
    case TModo::Executar:
      pJanela.Tratar([&] {
        EscolherVersao(pJanela, pLinha.versao);
        pJanela.cbbPastaChange();
        pJanela.ExecutarOpcao(pLinha.opcao.toUtf8().toStdString());
      });
      break;
    case TModo::InstalarFirebird:
      pJanela.Tratar([&] { pJanela.btnBaixarFBClick(); });
      break;
    case TModo::BaixarIBExpert:
      pJanela.Tratar([&] { pJanela.btnBaixarIBExpertClick(); });
      break;
    case TModo::MigrarBanco:
      pJanela.edtCaminhoBD->setText(pLinha.arquivoBanco);
      pJanela.chkInstalarFB->setChecked(pLinha.instalarFB);
      pJanela.Tratar([&] { pJanela.Button2Click(); });
      break;
    case TModo::Janela:
    case TModo::Captura:
      break;
  }
}

}  // namespace

TLinhaComando LerLinhaComando(const QStringList& pArgumentos) {
  TLinhaComando linha;
  for (int i = 0; i < pArgumentos.size(); ++i) {
    const QString& argumento = pArgumentos[i];
    if (argumento == "--listar-versoes") {
      DefinirModo(linha, TModo::ListarVersoes);
    } else if (argumento == "--listar-opcoes") {
      DefinirModo(linha, TModo::ListarOpcoes);
      linha.versao = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--executar") {
      DefinirModo(linha, TModo::Executar);
      linha.versao = ProximoValor(pArgumentos, i, argumento);
      linha.opcao = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--instalar-firebird") {
      DefinirModo(linha, TModo::InstalarFirebird);
    } else if (argumento == "--baixar-ibexpert") {
      DefinirModo(linha, TModo::BaixarIBExpert);
    } else if (argumento == "--migrar-banco") {
      DefinirModo(linha, TModo::MigrarBanco);
      linha.arquivoBanco = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--captura") {
      DefinirModo(linha, TModo::Captura);
      linha.captura = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--instalar-fb") {
      linha.instalarFB = true;
    } else if (argumento == "--bits") {
      const QString bits = ProximoValor(pArgumentos, i, argumento);
      if (bits != "32" && bits != "64") throw TErroLinhaComando("--bits aceita 32 ou 64");
      linha.bits = bits.toInt();
    } else if (argumento == "--config") {
      linha.config = ProximoValor(pArgumentos, i, argumento);
    } else {
      throw TErroLinhaComando(("Argumento desconhecido: " + argumento).toStdString());
    }
  }
  return linha;
}

QString UsoLinhaComando() {
  return "uso: atualizador [--config ARQUIVO.ini] [--bits 32|64] MODO\n"
         "  (sem modo)                    abre a janela\n"
         "  --listar-versoes              lista as versoes publicadas\n"
         "  --listar-opcoes VERSAO        lista as opcoes de uma versao\n"
         "  --executar VERSAO OPCAO       atualiza (OPCAO: arquivo, dll, schemas, relatorios "
         "ou \"\" para a versao inteira)\n"
         "  --instalar-firebird           baixa e instala o Firebird 3.0\n"
         "  --baixar-ibexpert             baixa o IBExpert\n"
         "  --migrar-banco ARQUIVO.FDB [--instalar-fb]  migra o banco do Firebird 2.5 para 3.0";
}

int ExecutarSemJanela(const TLinhaComando& pLinha) {
  TMensagensConsole mensagens;
  TfrmPrincipal janela(CarregarConfiguracoesArquivo(pLinha.config), mensagens);
  janela.DefinirSaidaLog([](const QString& pEntrada) { Escrever(stdout, pEntrada); });
  std::unique_ptr<TdmAmazon> modulo;
  janela.Tratar([&] {
    modulo = std::make_unique<TdmAmazon>(janela.Configuracoes().armazenamento);
    janela.dmAmazon = modulo.get();
  });
  janela.Tratar([&] { janela.FormShow(); });
  if (pLinha.bits) janela.rdgSistemaOperacional->SetItemIndex(*pLinha.bits == 64 ? 1 : 0);
  ExecutarModo(janela, pLinha);
  return mensagens.Falhou() ? 1 : 0;
}

int CapturarJanela(const TLinhaComando& pLinha) {
  TMensagensConsole mensagens;
  TfrmPrincipal janela(CarregarConfiguracoesArquivo(pLinha.config), mensagens);
  janela.show();
  QApplication::processEvents();
  if (!janela.grab().save(pLinha.captura, "PNG")) {
    Escrever(stderr, "Nao foi possivel gravar " + pLinha.captura);
    return 1;
  }
  return 0;
}
