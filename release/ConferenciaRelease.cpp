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
  // The signed SHA-256 decides alone: the store's MD5 would add nothing to it.
  if (FVerificador) {
    FVerificador->ConferirChave(chave, conteudo);
    return;
  }
  if (ConferirNoArmazenamento(FArmazenamento, chave, conteudo, daListagem) ==
          TConferencia::SomenteTamanho &&
      FLog) {
    FLog(TextoSomenteTamanho(chave));
  }
}

const TEntradaManifesto* TConferenciaRelease::EntradaAssinada(const std::string& chave) const {
  if (!FVerificador) return nullptr;
  const auto entrada = FVerificador->Manifesto().chaves.find(chave);
  return entrada == FVerificador->Manifesto().chaves.end() ? nullptr : &entrada->second;
}

void TConferenciaRelease::ConferirDoSite(const std::string& endereco, const TConteudo& conteudo) {
  if (FVerificador) FVerificador->ConferirEndereco(endereco, conteudo);
}

}  // namespace release
