// Update run of the main window: the controls give the session's run its inputs.
#include "app/TfrmPrincipal.h"
#include "update/Atualizacao.h"

void TfrmPrincipal::ExecutarOpcao(const TOpcao& pOpcao) {
  TBloqueio bloqueio(*this);
  TomarPastaInstalacao();
  FSessao->ExecutarOpcao(cbbPasta->currentText().toUtf8().toStdString(), pOpcao);
}

void TfrmPrincipal::RestaurarVersaoAnterior() {
  TBloqueio bloqueio(*this);
  TAtualizacao atualizacao = FSessao->Atualizacao();
  const std::string pergunta = atualizacao.PerguntaRestaurar();
  // With nothing to put back, the run itself says so.
  if (!pergunta.empty() &&
      !FMensagens.Perguntar(TDonoMensagem::Janela, "Restaurar versao anterior", pergunta)) {
    return;
  }
  atualizacao.RestaurarVersaoAnterior();
}
