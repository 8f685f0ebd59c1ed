#include "release/ConferenciaRelease.h"

#include "release/SequenciaVista.h"

namespace release {

TConferenciaRelease::TConferenciaRelease(IArmazenamentoRelease& armazenamento,
                                         const std::string& chavePublica,
                                         const std::string& arquivoSequencia, TLog log)
    : FArmazenamento(armazenamento), FLog(std::move(log)) {
  if (chavePublica.empty()) {
    if (FLog) FLog(kLogSemAssinatura);
    return;
  }
  TSequenciaVista sequencia(arquivoSequencia);
  FVerificador = std::make_unique<TVerificadorRelease>(armazenamento, chavePublica, sequencia);
}

TConferenciaRelease::~TConferenciaRelease() = default;

void TConferenciaRelease::ConferirDoBucket(const std::string& chave, const TConteudo& conteudo,
                                           const TRegistroPublicado* daListagem) {
  if (ConferirNoArmazenamento(FArmazenamento, chave, conteudo, daListagem) ==
          TConferencia::SomenteTamanho &&
      FLog) {
    FLog(TextoSomenteTamanho(chave));
  }
  if (FVerificador) FVerificador->ConferirChave(chave, conteudo);
}

void TConferenciaRelease::ConferirDoSite(const std::string& endereco, const TConteudo& conteudo) {
  if (FVerificador) FVerificador->ConferirEndereco(endereco, conteudo);
}

}  // namespace release
