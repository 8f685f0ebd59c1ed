#include "update/Motivos.h"

#include "storage/StorageErrors.h"
#include "update/Catalogo.h"

std::string MotivoSemResposta(http::TFailure pFalha, const std::string& pTextoDoTransporte) {
  const std::string& texto = pTextoDoTransporte;
  switch (pFalha) {
    case http::TFailure::Resolve:
      return "nome do servidor nao encontrado";
    case http::TFailure::Connect:
      if (texto.find("refused") != std::string::npos) return "conexao recusada";
      if (texto.find("timed out") != std::string::npos ||
          texto.find("Timeout") != std::string::npos)
        return "sem resposta ao conectar";
      return "servidor inalcancavel";
    case http::TFailure::Tls:
      return "falha na conexao segura (certificado ou protocolo)";
    case http::TFailure::Timeout:
    case http::TFailure::Stall:
    case http::TFailure::TooSlow:
      return "o armazenamento parou de responder";
    case http::TFailure::Reset:
    case http::TFailure::ShortBody:
    case http::TFailure::LongBody:
      return "a conexao foi interrompida";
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
    return "Nao foi possivel conectar ao armazenamento (" + pEndereco +
           "): " + MotivoSemResposta(semResposta->Failure(), semResposta->what());
  }
  if (dynamic_cast<const EIncompleteListing*>(&pErro) != nullptr) {
    return "Lista de versoes incompleta (" + pEndereco + "): " + pErro.what();
  }
  if (dynamic_cast<const EStorageError*>(&pErro) != nullptr) {
    return "O armazenamento (" + pEndereco + ") recusou a lista de versoes: " + pErro.what();
  }
  return std::string("Nao foi possivel listar as versoes: ") + pErro.what();
}

std::string ListagemSemResposta(const std::string& pEndereco, int pSegundos) {
  return "Nao foi possivel conectar ao armazenamento (" + pEndereco + "): sem resposta em " +
         std::to_string(pSegundos) + " s";
}
