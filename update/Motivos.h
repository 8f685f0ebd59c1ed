#pragma once
// Why something failed: the one place where a cause that travelled up typed (the store's HTTP
// status and code, the transport's kind of failure, the system's error) becomes a code for
// scripts and text in Portuguese for the operator. The system's own reasons come from
// platform's Reason(), in the system's language.
#include <exception>
#include <string>

#include "base/Erro.h"
#include "http/Http.h"

// "conexão recusada", "nome do servidor não encontrado", ...: a request that got no answer.
std::string MotivoSemResposta(http::TFailure pFalha, const std::string& pTextoDoTransporte);

// The code of a failure: the first level of the chain (the exception, then its nested cause,
// then that one's...) that knows it, by its own code or by its type; TCodigoErro::Falha when
// none does.
TCodigoErro CodigoDaFalha(const std::exception& pErro);
TCodigoErro CodigoDaFalha(const std::exception_ptr& pErro);

// The operation log's line for a version listing that failed: "Nao foi possivel conectar ao
// armazenamento (s3-sa-east-1.amazonaws.com): conexão recusada", "O armazenamento (...)
// recusou a lista de versões: 403 Forbidden (SignatureDoesNotMatch)", ... `pErro` may be the
// listing's EFalhaListagem or the store's error itself.
std::string FalhaAoListarVersoes(const std::exception& pErro, const std::string& pEndereco);
// The line for a listing that the window stopped when the store gave no answer in time.
std::string ListagemSemResposta(const std::string& pEndereco, int pSegundos);
