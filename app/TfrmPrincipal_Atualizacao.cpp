// Update run of the main window: the controls give the session's run its inputs.
#include "app/TfrmPrincipal.h"
#include "update/Atualizacao.h"

void TfrmPrincipal::ExecutarOpcao(const TOpcao& pOpcao, bool pPerguntar) {
  const std::string entrada = cbbPasta->currentText().toUtf8().toStdString();
  ExecutarOperacao([this, pastas = PastasEscolhidas(), entrada, pOpcao, pPerguntar] {
    TomarPastaInstalacao(pastas);
    FSessao->ExecutarOpcao(entrada, pOpcao, pPerguntar);
  });
}

void TfrmPrincipal::RestaurarVersaoAnterior() {
  ExecutarOperacao([this, pastas = PastasEscolhidas()] {
    TomarPastaSistema(pastas);
    FSessao->RestaurarVersaoAnterior(true);
  });
}
