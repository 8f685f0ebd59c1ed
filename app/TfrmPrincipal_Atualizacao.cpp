// Update run of the main window: the controls give the operation its inputs.
#include "app/TfrmPrincipal.h"
#include "update/Atualizacao.h"

void TfrmPrincipal::ExecutarOpcao(const std::string& pOpcao) {
  TBloqueio bloqueio(*this);
  TAtualizacao atualizacao(
      FConfiguracoes, *FArmazenamento, FRelatores,
      {PastaPrograma(), FPastaSchemas, FPastaRelatorios, PastaInstalacaoEscolhida()});
  atualizacao.ExecutarOpcao(pOpcao, cbbPasta->currentText().toUtf8().toStdString());
}

void TfrmPrincipal::RestaurarVersaoAnterior() {
  TBloqueio bloqueio(*this);
  TAtualizacao atualizacao(
      FConfiguracoes, *FArmazenamento, FRelatores,
      {PastaPrograma(), FPastaSchemas, FPastaRelatorios, Texto(edtCaminhoInstalacao)});
  const std::string pergunta = atualizacao.PerguntaRestaurar();
  // With nothing to put back, the run itself says so.
  if (!pergunta.empty() &&
      !FMensagens.Perguntar(TDonoMensagem::Janela, "Restaurar versao anterior", pergunta)) {
    return;
  }
  atualizacao.RestaurarVersaoAnterior();
}
