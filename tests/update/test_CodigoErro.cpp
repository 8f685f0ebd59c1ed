// The code of a failure, from the cause where it was made up through every wrapper, and the
// published table of codes and exit statuses.
#ifdef _WIN32
#include <windows.h>
#endif
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <system_error>

#ifndef _WIN32
#include "CopiaSemEspaco.h"
#endif
#include "TempFolder.h"
#include "base/Erro.h"
#include "base/PartialFile.h"
#include "base/Text.h"
#include "http/Retry.h"
#include "release/ErrosRelease.h"
#include "storage/StorageErrors.h"
#include "update/Arquivos.h"
#include "update/Catalogo.h"
#include "update/Ini.h"
#include "update/Motivos.h"
#include "update/Transferencias.h"

namespace {

using C = TCodigoErro;

// Fills in just the status and its text, which is all the EHttpStatus cases below set.
http::TResponse Resposta(int pStatus, const std::string& pTexto) {
  http::TResponse resposta;
  resposta.status = pStatus;
  resposta.statusText = pTexto;
  return resposta;
}

// `pCausa` thrown, then wrapped as the operations wrap it, in a catch block.
template <class TEmbrulho>
std::exception_ptr Embrulhada(std::exception_ptr pCausa, TEmbrulho pEmbrulhar) {
  // The wrapper has to be built inside the catch block: only there is the cause the current
  // exception, which a wrapper can capture as it is constructed. Built after the block, it would
  // have no cause to carry. The callable returns the wrapper by its concrete type, so
  // make_exception_ptr stores it without slicing.
  try {
    std::rethrow_exception(pCausa);
  } catch (...) {
    return std::make_exception_ptr(pEmbrulhar());
  }
}

// The generic category gives the number its errno meaning on every platform, so the same cases
// hold on Windows, where the system category numbers errors differently.
std::exception_ptr ErroDoDisco(int pErrno) {
  return std::make_exception_ptr(
      ErroDoSistema(std::error_code(pErrno, std::generic_category()), "Cannot write x"));
}

}  // namespace

TEST(CodigoErro, CadaCausaDaSeuCodigoAtravesDosEmbrulhos) {
  // Used bare and under several wrappers, so the same cause must give the same code at each depth.
  const auto recusada = std::make_exception_ptr(
      http::ETransportError(http::TFailure::Refused, "Failed to connect: Connection refused"));
  const auto proibido =
      std::make_exception_ptr(EStorageError::FromAnswer(403, "Forbidden", "SignatureDoesNotMatch"));
  // The nullopt says that this level has no code of its own, so the code must come from the cause
  // beneath it.
  const auto download = [](std::exception_ptr pCausa) {
    return Embrulhada(pCausa, [] { return EOperacao(std::nullopt, "Erro ao baixar \"x\"."); });
  };
  // The source of a status matters as well as its number: a 404 with NoSuchBucket from the store
  // is a configuration error, while a 404 of a download is an unexpected answer. A 403 means
  // refused keys from either. A later listing page is judged by what stopped it: a stall gives
  // SemConexao, a 403 gives ChavesRecusadas. A plain runtime_error falls to the general Falha.
  struct Caso {
    const char* nome;
    std::exception_ptr erro;
    TCodigoErro codigo;
  } casos[] = {
      {"conexão recusada", recusada, C::SemConexao},
      {"sem resposta ao conectar",
       std::make_exception_ptr(http::ETransportError(http::TFailure::ConnectTimeout, "t")),
       C::SemConexao},
      {"página seguinte da lista sem resposta",
       std::make_exception_ptr(
           EIncompleteListing(2, "página 3: Read timed out", http::TFailure::Stall)),
       C::SemConexao},
      {"página seguinte da lista recusada",
       std::make_exception_ptr(EIncompleteListing(EIncompleteListing::TReason::PageFailed, 2,
                                                  "página 3", 403, "Forbidden")),
       C::ChavesRecusadas},
      {"armazenamento mudo",
       std::make_exception_ptr(EStorageUnreachable(http::TFailure::Stall, "Read timed out")),
       C::SemConexao},
      {"certificado", std::make_exception_ptr(http::ETransportError(http::TFailure::Tls, "SSL")),
       C::ConexaoInsegura},
      {"403 do armazenamento", proibido, C::ChavesRecusadas},
      {"balde inexistente",
       std::make_exception_ptr(EStorageError::FromAnswer(404, "Not Found", "NoSuchBucket")),
       C::Configuracao},
      {"503 depois das tentativas",
       std::make_exception_ptr(EStorageError::FromAnswer(503, "Service Unavailable", "")),
       C::SemConexao},
      {"404 de um download", std::make_exception_ptr(http::EHttpStatus(Resposta(404, "Not Found"))),
       C::RespostaInesperada},
      {"403 de um download", std::make_exception_ptr(http::EHttpStatus(Resposta(403, "Forbidden"))),
       C::ChavesRecusadas},
      {"listagem recusada",
       std::make_exception_ptr(EFalhaListagem(
           "Erro ao Carregar Lista!", std::make_shared<EStorageError>(EStorageError::FromAnswer(
                                          403, "Forbidden", "InvalidAccessKeyId")))),
       C::ChavesRecusadas},
      {"arquivo diferente", std::make_exception_ptr(EConteudoDiferente("difere")),
       C::ConteudoRecusado},
      {"assinatura", std::make_exception_ptr(EManifestoInvalido("assinatura")),
       C::AssinaturaRecusada},
      {"manifesto mais antigo", std::make_exception_ptr(ERetrocessoManifesto("antigo")),
       C::AssinaturaRecusada},
      {"chave publica ausente", std::make_exception_ptr(EChaveAusente("sem chave")),
       C::Configuracao},
      {"arquivo de configuracao", std::make_exception_ptr(EConfiguracao("linha 3")),
       C::Configuracao},
      {"chaves nao preenchidas", std::make_exception_ptr(EChavesAusentes("preencha")),
       C::Configuracao},
      {"disco cheio", ErroDoDisco(ENOSPC), C::DiscoCheio},
      {"arquivo grande demais para o disco", ErroDoDisco(EFBIG), C::DiscoCheio},
      {"sem permissao", ErroDoDisco(EACCES), C::SemPermissao},
      {"system_error", std::make_exception_ptr(std::system_error(EROFS, std::generic_category())),
       C::SemPermissao},
      {"cancelado", std::make_exception_ptr(http::ECancelled()), C::Cancelado},
      {"sem causa conhecida", std::make_exception_ptr(std::runtime_error("?")), C::Falha},
      {"download embrulhado duas vezes",
       Embrulhada(download(recusada),
                  [] { return EOperacao(std::nullopt, "Erro ao baixar x = ..."); }),
       C::SemConexao},
      {"download de varios",
       Embrulhada(proibido, [] { return EFalhaDownload(2, "Erro ao baixar \"x\".", "x"); }),
       C::ChavesRecusadas},
      {"consulta do manifesto",
       Embrulhada(recusada, [] { return ERelease("Falha ao baixar manifest.json"); }),
       C::SemConexao},
      // The level that knows better speaks first: a swap that could not be put back blocks
      // the installation whatever refused its step.
      {"troca pendente sobre permissao",
       Embrulhada(ErroDoDisco(EACCES),
                  [] { return EOperacao(C::TrocaPendente, "nao foi possivel voltar"); }),
       C::TrocaPendente},
  };
  for (const Caso& caso : casos) {
    // For the download wrapped twice, both EOperacao layers carry no code, so the search goes down
    // through them to the refused connection and gives SemConexao.
    EXPECT_EQ(CodigoDaFalha(caso.erro), caso.codigo) << caso.nome;
  }
}

#ifdef _WIN32
// The system's own codes of a refused file step, as the Windows layer gives them.
TEST(CodigoErro, CodigosDoWindows) {
  // DWORD is unsigned and std::error_code takes an int, hence the cast. The system category is
  // what makes the number a Windows error code.
  const auto codigo = [](DWORD pErro) {
    return CodigoDoSistema(std::error_code(static_cast<int>(pErro), std::system_category()));
  };
  // Windows has two codes for a full disk, and both must give the same result. A file in use stays
  // apart from a denied access, and a code with no entry of its own, such as a file not found,
  // becomes Falha.
  EXPECT_EQ(codigo(ERROR_DISK_FULL), C::DiscoCheio);
  EXPECT_EQ(codigo(ERROR_HANDLE_DISK_FULL), C::DiscoCheio);
  EXPECT_EQ(codigo(ERROR_ACCESS_DENIED), C::SemPermissao);
  EXPECT_EQ(codigo(ERROR_SHARING_VIOLATION), C::ArquivoEmUso);
  EXPECT_EQ(codigo(ERROR_FILE_NOT_FOUND), C::Falha);
}
#else
// A real write that does not fit: the system's code goes up through the copy's wrapper.
TEST(CodigoErro, DiscoCheioDeUmaCopiaDeVerdade) {
  // Declared before the copy so that the folder outlives everything made in it.
  const TempFolder tmp;
  const TCopiaSemEspaco copia = CopiarSemEspaco(tmp);
  // Must stop the test here: rethrowing a null exception_ptr is undefined behaviour.
  ASSERT_TRUE(copia.falha) << "no failure";
  try {
    std::rethrow_exception(copia.falha);
  } catch (const std::exception& erro) {
    // Takes the caught exception by reference, where the table above passes an exception_ptr; both
    // ways in must reach the cause below the wrapper.
    EXPECT_EQ(CodigoDaFalha(erro), C::DiscoCheio) << erro.what();
    // The description keeps the text of the outermost exception, although the code comes from the
    // cause.
    EXPECT_EQ(DescreverFalha(erro).mensagem, erro.what());
  }
}
#endif

// Published numbers, names and statuses: scripts depend on them, so none may change; a new
// code takes a new number.
TEST(CodigoErro, TabelaPublicadaNaoMuda) {
  // Written out by hand and not derived from the table under test, so that a change there shows up
  // here. The exit status is coarser than the number: 50, 51 and 52 all leave with status 8, and
  // the number or name tells them apart.
  struct Publicado {
    int numero;
    const char* nome;
    int status;
  } publicados[] = {
      {0, "sucesso", 0},
      {1, "falha", 1},
      {2, "linha-de-comando", 2},
      {3, "nada-a-fazer", 3},
      {10, "sem-conexao", 4},
      {11, "conexao-insegura", 4},
      {12, "resposta-inesperada", 4},
      {20, "chaves-recusadas", 5},
      {30, "conteudo-recusado", 6},
      {31, "assinatura-recusada", 6},
      {40, "disco-cheio", 7},
      {41, "sem-permissao", 7},
      {50, "instalacao-ocupada", 8},
      {51, "arquivo-em-uso", 8},
      {52, "troca-pendente", 8},
      {60, "configuracao", 9},
      {70, "programa-externo", 10},
      {80, "cancelado", 11},
  };
  // The sizes must match before the loop indexes both lists by the same position. It also makes a
  // code added without its row here fail.
  ASSERT_EQ(TabelaCodigos().size(), std::size(publicados));
  std::set<std::string> nomes;
  for (size_t i = 0; i < std::size(publicados); ++i) {
    const TDescricaoCodigo& d = TabelaCodigos()[i];
    EXPECT_EQ(static_cast<int>(d.codigo), publicados[i].numero);
    // Compares the characters; a plain equality on two C strings would compare their addresses.
    EXPECT_STREQ(d.nome, publicados[i].nome);
    EXPECT_EQ(d.status, publicados[i].status) << d.nome;
    // Compares addresses: the lookup must return the table's own entry and not a copy or another
    // row with equal content.
    EXPECT_EQ(&Descricao(d.codigo), &d);
    // The insertion reports false for a name already seen, so two codes can't share one.
    EXPECT_TRUE(nomes.insert(d.nome).second) << d.nome;
  }
}

TEST(JsonString, EscapaOQueOJsonPedeEGuardaOUtf8) {
  struct Caso {
    // The text is a std::string because one case holds a NUL, which is appended separately: a
    // string built from a plain literal would end there.
    std::string texto, json;
  } casos[] = {
      {"", "\"\""},
      {"VEK.exe", "\"VEK.exe\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"Erro!\r\n403\tx", "\"Erro!\\r\\n403\\tx\""},
      {std::string("\x1b[31m\x01\x7f", 7) + std::string(1, '\0'),
       "\"\\u001b[31m\\u0001\\u007f\\u0000\""},
      {"Versão ação € 𝄞", "\"Versão ação € 𝄞\""},
      // Bytes that are no UTF-8 (a Windows-1252 "ç", a cut sequence, an overlong "/", a
      // surrogate) never reach the output as they are.
      {"a\xe7"
       "b",
       "\"a\\ufffdb\""},
      {"\xc3", "\"\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
  };
  for (const Caso& caso : casos) EXPECT_EQ(base::JsonString(caso.texto), caso.json) << caso.texto;
}
