#pragma once
// Why something failed, as the operator reads it: the one place where a cause that travelled
// up typed (the store's HTTP status and code, the transport's kind of failure) becomes text in
// Portuguese. The system's own reasons come from platform's Reason(), in the system's language.
#include <exception>
#include <string>

#include "http/Http.h"

// "conexão recusada", "nome do servidor não encontrado", ...: a request that got no answer.
std::string MotivoSemResposta(http::TFailure pFalha, const std::string& pTextoDoTransporte);

// The operation log's line for a version listing that failed: "Nao foi possivel conectar ao
// armazenamento (s3-sa-east-1.amazonaws.com): conexão recusada", "O armazenamento (...)
// recusou a lista de versões: 403 Forbidden (SignatureDoesNotMatch)", ... `pErro` may be the
// listing's EFalhaListagem or the store's error itself.
std::string FalhaAoListarVersoes(const std::exception& pErro, const std::string& pEndereco);
// The line for a listing that the window stopped when the store gave no answer in time.
std::string ListagemSemResposta(const std::string& pEndereco, int pSegundos);
