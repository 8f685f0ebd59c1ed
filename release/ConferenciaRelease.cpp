/*
 * Decides, once per operation, whether downloads are checked against a signed manifest or against
 * the store's own record. The constructor makes that choice: with a public key it verifies the
 * store's manifest, then the mirror's if there is one, and keeps the verifier with the higher
 * sequence in FVerificador. The other methods only ask whether FVerificador is set. Without it,
 * bucket files are compared with FArmazenamento's record and site files are not compared at all.
 */
#include "release/ConferenciaRelease.h"

#include <exception>

#include "http/Http.h"
#include "release/ErrosRelease.h"
#include "release/SequenciaVista.h"

namespace release {

std::string TextoChaveAusente(const std::string& arquivoSequencia) {
  return "Esta instalação já aceitou releases assinadas pelo fabricante (" + arquivoSequencia +
         "), mas [release] public_key não está configurada: nenhum arquivo foi baixado nem "
         "instalado. Escreva a chave pública do fabricante em public_key, na seção [release] "
         "do arquivo de configuração, e execute de novo. Só apague " +
         arquivoSequencia + " para voltar de propósito às releases sem assinatura.";
}

TConferenciaRelease::TConferenciaRelease(IArmazenamentoRelease& armazenamento,
                                         const std::string& chavePublica,
                                         const std::string& arquivoSequencia, TLog log,
                                         IArmazenamentoRelease* espelho,
                                         const std::string& nomeEspelho)
    : FArmazenamento(armazenamento), FLog(std::move(log)) {
  TSequenciaVista sequencia(arquivoSequencia);
  if (chavePublica.empty()) {
    // A misspelt, misplaced or deleted key must not turn the signature checks off.
    if (sequencia.AceitouManifesto()) throw EChaveAusente(TextoChaveAusente(arquivoSequencia));
    if (FLog) FLog(kLogSemAssinatura);
    return;
  }
  // Keeps the store's failure while the mirror gets its turn. It is set exactly when the store
  // gave no verifier and a mirror exists.
  std::exception_ptr falhaArmazenamento;
  try {
    FVerificador = std::make_unique<TVerificadorRelease>(armazenamento, chavePublica, sequencia);
  } catch (const http::ECancelled&) {
    throw;
  } catch (const std::exception& erro) {
    if (!espelho) throw;
    falhaArmazenamento = std::current_exception();
    if (FLog) FLog("MANIFESTO DO ARMAZENAMENTO NÃO OBTIDO: " + std::string(erro.what()));
  }
  if (!espelho) return;
  // Verified as the store's, the sequence included: a mirror older than the store's manifest
  // (or than one seen) is refused here.
  try {
    auto doEspelho = std::make_unique<TVerificadorRelease>(*espelho, chavePublica, sequencia);
    // The mirror has to be strictly newer. With the store at 7, a mirror at 7 changes nothing and
    // one at 8 takes over; with no verified store, any mirror that verifies is used.
    if (!FVerificador || doEspelho->Manifesto().sequencia > FVerificador->Manifesto().sequencia) {
      if (FLog) {
        FLog("MANIFESTO DO ESPELHO " + nomeEspelho + " EM USO: sequência " +
             std::to_string(doEspelho->Manifesto().sequencia));
      }
      FVerificador = std::move(doEspelho);
    }
  } catch (const http::ECancelled&) {
    throw;
  } catch (const std::exception& erro) {
    if (FLog) FLog("MANIFESTO DO ESPELHO " + nomeEspelho + " RECUSADO: " + erro.what());
    // With both sources lost, the caller gets the store's error, since the mirror's has just been
    // logged. With a verified store the mirror's failure ends here.
    if (!FVerificador) std::rethrow_exception(falhaArmazenamento);
  }
}

TConferenciaRelease::~TConferenciaRelease() = default;

void TConferenciaRelease::ConferirDoBucket(const std::string& chave, const TConteudo& conteudo,
                                           const TRegistroPublicado* daListagem) {
  // The signed SHA-256 decides alone: the store's MD5 would add nothing to it.
  if (FVerificador) {
    FVerificador->ConferirChave(chave, conteudo);
    return;
  }
  // A mismatch leaves as an exception; the return value only tells how much could be compared, and
  // a comparison by size alone must leave a trace in the log.
  if (ConferirNoArmazenamento(FArmazenamento, chave, conteudo, daListagem) ==
          TConferencia::SomenteTamanho &&
      FLog) {
    FLog(TextoSomenteTamanho(chave));
  }
}

// The pointer leads into the manifest held through FVerificador: the caller must not free it or
// keep it longer than this object.
const TEntradaManifesto* TConferenciaRelease::EntradaAssinada(const std::string& chave) const {
  if (!FVerificador) return nullptr;
  const auto entrada = FVerificador->Manifesto().chaves.find(chave);
  return entrada == FVerificador->Manifesto().chaves.end() ? nullptr : &entrada->second;
}

void TConferenciaRelease::ConferirDoSite(const std::string& endereco, const TConteudo& conteudo) {
  // Without a manifest there is nothing to compare a site file with, so the call returns without a
  // word.
  if (FVerificador) FVerificador->ConferirEndereco(endereco, conteudo);
}

const TManifesto* TConferenciaRelease::ManifestoAssinado() const {
  return FVerificador ? &FVerificador->Manifesto() : nullptr;
}

}  // namespace release
