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
  FSessao->RestaurarVersaoAnterior(true);
}
