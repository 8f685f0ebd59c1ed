/*
 * Turns a caught failure into a code for scripts and a line of text for the operator, judging by
 * the exception's type and the typed values it carries. CodigoDaFalha asks CodigoProprio about one
 * level of the chain and goes down to the cause while no level answers; CodigoProprio hands
 * transport kinds to CodigoDoTransporte and statuses to CodigoDoStatus. FalhaAoListarVersoes picks
 * the log line for a failed listing by type checks of its own and takes the network wording from
 * MotivoSemResposta. No state is kept between calls.
 */
#include "update/Motivos.h"

#include <optional>
#include <system_error>

#include "http/Retry.h"
#include "storage/StorageErrors.h"
#include "update/Catalogo.h"

// Several kinds share one text. Other leaves the switch, and its line is the one that shows the
// transport's own words, since no fixed text fits it.
std::string MotivoSemResposta(http::TFailure pFalha, const std::string& pTextoDoTransporte) {
  switch (pFalha) {
    case http::TFailure::Resolve:
      return "nome do servidor não encontrado";
    case http::TFailure::Refused:
      return "conexão recusada";
    case http::TFailure::ConnectTimeout:
      return "sem resposta ao conectar";
    case http::TFailure::Connect:
      return "servidor inalcançável";
    case http::TFailure::Tls:
      return "falha na conexão segura (certificado ou protocolo)";
    case http::TFailure::Timeout:
    case http::TFailure::Stall:
    case http::TFailure::TooSlow:
      return "o armazenamento parou de responder";
    case http::TFailure::Reset:
    case http::TFailure::ShortBody:
    case http::TFailure::LongBody:
      return "a conexão foi interrompida";
    case http::TFailure::TooLarge:
      return "resposta grande demais";
    case http::TFailure::Other:
      break;
  }
  return "falha de rede (" + pTextoDoTransporte + ")";
}

namespace {

TCodigoErro CodigoDoTransporte(http::TFailure pFalha) {
  switch (pFalha) {
    case http::TFailure::Tls:
      return TCodigoErro::ConexaoInsegura;
    case http::TFailure::TooLarge:
      return TCodigoErro::RespostaInesperada;
    default:
      // The remaining kinds, such as Resolve, Refused or Timeout, count as no connection, and so
      // will a kind added later unless it gets a case here.
      return TCodigoErro::SemConexao;
  }
}

// An answer with a status that is no success: refused keys, a store that fails, or an answer
// that names what is wrong.
TCodigoErro CodigoDoStatus(int pStatus, const std::string& pCodigoDoServico = {}) {
  if (pStatus == 401 || pStatus == 403) return TCodigoErro::ChavesRecusadas;
  // Tested before the service code, so a transient status gives SemConexao whatever the store
  // named.
  if (http::IsTransientStatus(pStatus)) return TCodigoErro::SemConexao;
  // The bucket the settings name does not exist.
  if (pCodigoDoServico == "NoSuchBucket") return TCodigoErro::Configuracao;
  return TCodigoErro::RespostaInesperada;
}

// The code this level of a chain gives by itself; none when it leaves it to its cause.
std::optional<TCodigoErro> CodigoProprio(const std::exception& pErro) {
  // Made where the cause is known; without a code of its own, its cause decides.
  if (const auto* operacao = dynamic_cast<const EOperacao*>(&pErro)) return operacao->Codigo();
  if (dynamic_cast<const http::ECancelled*>(&pErro)) return TCodigoErro::Cancelado;
  if (const auto* transporte = dynamic_cast<const http::ETransportError*>(&pErro)) {
    return CodigoDoTransporte(transporte->Kind());
  }
  if (const auto* status = dynamic_cast<const http::EHttpStatus*>(&pErro)) {
    // No service code goes along here, so a missing bucket can be recognised only from an
    // EStorageError below.
    return CodigoDoStatus(status->Status());
  }
  if (const auto* semResposta = dynamic_cast<const EStorageUnreachable*>(&pErro)) {
    return CodigoDoTransporte(semResposta->Failure());
  }
  if (const auto* listagem = dynamic_cast<const EIncompleteListing*>(&pErro);
      listagem != nullptr && listagem->TransportFailure()) {
    return CodigoDoTransporte(*listagem->TransportFailure());
  }
  if (const auto* armazenamento = dynamic_cast<const EStorageError*>(&pErro)) {
    return CodigoDoStatus(armazenamento->StatusCode(), armazenamento->ServiceCode());
  }
  if (const auto* sistema = dynamic_cast<const std::system_error*>(&pErro)) {
    return CodigoDoSistema(sistema->code());
  }
  return std::nullopt;
}

}  // namespace

TCodigoErro CodigoDaFalha(const std::exception& pErro) {
  // The outermost answer wins. A std::runtime_error thrown with std::throw_with_nested over an
  // EStorageError of status 403 gives no code itself; the nested pointer leads to the 403, and the
  // result is ChavesRecusadas.
  if (const std::optional<TCodigoErro> codigo = CodigoProprio(pErro)) return *codigo;
  if (const auto* listagem = dynamic_cast<const EFalhaListagem*>(&pErro)) {
    return CodigoDaFalha(listagem->Causa());
  }
  if (const auto* aninhada = dynamic_cast<const std::nested_exception*>(&pErro)) {
    return CodigoDaFalha(aninhada->nested_ptr());
  }
  return TCodigoErro::Falha;
}

TCodigoErro CodigoDaFalha(const std::exception_ptr& pErro) {
  // std::rethrow_exception must not get a null pointer, and nested_ptr() is null when the outer
  // exception was made while none was being handled.
  if (!pErro) return TCodigoErro::Falha;
  try {
    std::rethrow_exception(pErro);
  } catch (const std::exception& erro) {
    return CodigoDaFalha(erro);
  } catch (...) {
  }
  return TCodigoErro::Falha;
}

// Unlike CodigoDaFalha, this unwraps an EFalhaListagem but follows no nested cause: the error's
// own type picks the wording, and an unknown type gets the last line with its own text.
std::string FalhaAoListarVersoes(const std::exception& pErro, const std::string& pEndereco) {
  if (const auto* listagem = dynamic_cast<const EFalhaListagem*>(&pErro)) {
    return FalhaAoListarVersoes(listagem->Causa(), pEndereco);
  }
  if (dynamic_cast<const EChavesAusentes*>(&pErro) != nullptr) return pErro.what();
  if (const auto* semResposta = dynamic_cast<const EStorageUnreachable*>(&pErro)) {
    return "Não foi possível conectar ao armazenamento (" + pEndereco +
           "): " + MotivoSemResposta(semResposta->Failure(), semResposta->what());
  }
  if (dynamic_cast<const EIncompleteListing*>(&pErro) != nullptr) {
    return "Lista de versões incompleta (" + pEndereco + "): " + pErro.what();
  }
  if (dynamic_cast<const EStorageError*>(&pErro) != nullptr) {
    return "O armazenamento (" + pEndereco + ") recusou a lista de versões: " + pErro.what();
  }
  return std::string("Não foi possível listar as versões: ") + pErro.what();
}

std::string ListagemSemResposta(const std::string& pEndereco, int pSegundos) {
  return "Não foi possível conectar ao armazenamento (" + pEndereco + "): sem resposta em " +
         std::to_string(pSegundos) + " s";
}
