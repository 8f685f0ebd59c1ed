#include "update/Motivos.h"

#include "storage/StorageErrors.h"
#include "update/Catalogo.h"

std::string MotivoSemResposta(http::TFailure pFalha, const std::string& pTextoDoTransporte) {
  const std::string& texto = pTextoDoTransporte;
  switch (pFalha) {
    case http::TFailure::Resolve:
      return "nome do servidor não encontrado";
    case http::TFailure::Connect:
      if (texto.find("refused") != std::string::npos) return "conexão recusada";
      if (texto.find("timed out") != std::string::npos ||
          texto.find("Timeout") != std::string::npos)
        return "sem resposta ao conectar";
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
  return "falha de rede (" + texto + ")";
}

std::string FalhaAoListarVersoes(const std::exception& pErro, const std::string& pEndereco) {
  if (const auto* listagem = dynamic_cast<const EFalhaListagem*>(&pErro)) {
    return FalhaAoListarVersoes(listagem->Causa(), pEndereco);
  }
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
