/*
 * Turns calls to the storage module into the plain results of the release store, so callers handle
 * strings, optionals and ERelease instead of client types. Two routes reach the bucket. Listings,
 * metadata and version lists go through FModulo's own methods, which report failure by exception,
 * while uploads and downloads call FModulo.S3 with FBucketName and are judged by a bool and a
 * TCloudResponseInfo. For metadata and downloads, HTTP 404 is an answer (nullopt or false) and
 * other failures are raised. The object holds no state but the reference to the module.
 */
#include "release/ArmazenamentoTdmAmazon.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "base/Path.h"
#include "release/Arquivos.h"
#include "release/ErrosRelease.h"
#include "storage/TdmAmazon.h"

namespace release {

namespace {

constexpr int kNaoEncontrado = 404;

// Being [[noreturn]], it can end a function that returns an optional without a return statement
// after it.
[[noreturn]] void FalhaDoArmazenamento(const std::string& acao, const std::string& chave,
                                       const TCloudResponseInfo& resposta) {
  throw ERelease("Falha ao " + acao + " " + chave + " no armazenamento: HTTP " +
                 std::to_string(resposta.StatusCode) + " " + resposta.StatusMessage);
}

// A response may come without a header list; that gives an empty string, the same as a header with
// no value.
std::string Cabecalho(const TCloudResponseInfo& resposta, const std::string& nome) {
  return resposta.Headers() ? resposta.Headers()->Values(nome) : std::string();
}

}  // namespace

// All or nothing: the objects are gathered in a local vector, so a listing that breaks off raises
// and the part already read is lost with it. A caller cannot mistake half a bucket for the whole.
std::vector<TObjetoListado> TArmazenamentoTdmAmazon::Listar(const std::string& prefixo) {
  std::vector<TObjetoListado> objetos;
  try {
    for (const TAmazonObjectResult& objeto : FModulo.ListarObjetos(prefixo)) {
      objetos.push_back({objeto.Name, {static_cast<std::uint64_t>(objeto.Size), objeto.ETag}});
    }
  } catch (const EIncompleteListing& erro) {
    throw ERelease("Falha ao listar " + prefixo + " no armazenamento: listagem incompleta, " +
                   erro.what());
  } catch (const EStorageError& erro) {
    throw ERelease("Falha ao listar " + prefixo + " no armazenamento: " + erro.what());
  }
  return objetos;
}

std::optional<TRegistroPublicado> TArmazenamentoTdmAmazon::Cabecalho(const std::string& chave) {
  TMetadadosObjeto metadados;
  try {
    metadados = FModulo.ObterMetadados(chave);
  } catch (const EStorageError& erro) {
    // The absence of the key is an ordinary result here, so it must be told apart before the error
    // is turned into ERelease.
    if (erro.StatusCode() == kNaoEncontrado) return std::nullopt;
    throw ERelease("Falha ao consultar " + chave + " no armazenamento: " + erro.what());
  }
  // The size is signed in the metadata and unsigned in the record. Without this test a -1 would
  // pass the cast below as 18446744073709551615.
  if (metadados.Tamanho < 0)
    throw ERelease("Falha ao consultar " + chave + " no armazenamento: resposta sem tamanho");
  return TRegistroPublicado{static_cast<std::uint64_t>(metadados.Tamanho), metadados.ETag};
}

std::string TArmazenamentoTdmAmazon::Enviar(const std::string& chave, const std::string& bytes) {
  TCloudResponseInfo resposta;
  if (!FModulo.S3->UploadObject(FModulo.FBucketName, chave, bytes, false, nullptr, nullptr,
                                TAmazonACLType::amzbaPublicRead, &resposta)) {
    FalhaDoArmazenamento("enviar", chave, resposta);
  }
  // The qualification is needed: inside the class, the member Cabecalho hides the free function of
  // the same name. The result is the id of the version just stored, or empty when the response has
  // no headers.
  return release::Cabecalho(resposta, "x-amz-version-id");
}

void TArmazenamentoTdmAmazon::EnviarArquivo(const std::string& chave, const std::string& caminho) {
  // The whole file is held in memory for the upload, and the version id that Enviar returns is
  // dropped.
  Enviar(chave, LerArquivo(caminho));
}

std::optional<std::string> TArmazenamentoTdmAmazon::Baixar(const std::string& chave) {
  std::ostringstream bytes;
  TCloudResponseInfo resposta;
  if (FModulo.S3->GetObject(FModulo.FBucketName, chave, bytes, &resposta)) return bytes.str();
  // Tested after the success path and before the general failure, so a missing key gives nullopt
  // while, say, a 403 or a 500 raises with its status.
  if (resposta.StatusCode == kNaoEncontrado) return std::nullopt;
  FalhaDoArmazenamento("baixar", chave, resposta);
}

std::optional<std::string> TArmazenamentoTdmAmazon::BaixarArquivo(const std::string& chave,
                                                                  std::uint64_t maximo) {
  std::ostringstream bytes;
  TCloudResponseInfo resposta;
  TAmazonGetObjectOptionals opcoes;
  // The client's limit is signed, so maximo has to fit in 63 bits.
  opcoes.MaxBytes = static_cast<std::int64_t>(maximo);
  if (FModulo.S3->GetObject(FModulo.FBucketName, chave, opcoes, bytes, &resposta)) {
    return bytes.str();
  }
  if (resposta.StatusCode == kNaoEncontrado) return std::nullopt;
  FalhaDoArmazenamento("baixar", chave, resposta);
}

std::vector<TVersaoObjeto> TArmazenamentoTdmAmazon::Versoes(const std::string& chave) {
  std::vector<TAmazonObjectResult> listadas;
  try {
    listadas = FModulo.VersoesDaChave(chave);
  } catch (const EStorageError& erro) {
    throw ERelease("Falha ao listar as versões de " + chave + " no armazenamento: " + erro.what());
  }
  std::vector<TVersaoObjeto> versoes;
  for (const TAmazonObjectResult& listada : listadas) {
    // Delete markers stay in the result with their flag set, in the order the module listed them;
    // leaving them out is up to the caller.
    versoes.push_back({listada.VersionId, listada.IsDeleted});
  }
  return versoes;
}

std::optional<std::string> TArmazenamentoTdmAmazon::BaixarVersao(const std::string& chave,
                                                                 const std::string& versionId) {
  std::ostringstream bytes;
  TCloudResponseInfo resposta;
  if (FModulo.S3->GetObjectVersion(FModulo.FBucketName, chave, versionId, bytes, &resposta)) {
    return bytes.str();
  }
  if (resposta.StatusCode == kNaoEncontrado) return std::nullopt;
  // The version goes into the key's text so that the message tells which of several versions
  // failed.
  FalhaDoArmazenamento("baixar", chave + " (versão " + versionId + ")", resposta);
}

// The file is created or emptied before the request is made. After a false or an exception there
// is still a file at caminho, which the caller must not take for the download.
bool TArmazenamentoTdmAmazon::BaixarVersaoParaArquivo(const std::string& chave,
                                                      const std::string& versionId,
                                                      const std::string& caminho,
                                                      std::uint64_t maximo) {
  // Cleared first, so that the message below cannot show the reason of an earlier, unrelated
  // failure.
  errno = 0;
  std::ofstream arquivo(base::PathFromUtf8(caminho), std::ios::binary | std::ios::trunc);
  if (!arquivo) throw ERelease("Não foi possível criar " + caminho + ": " + std::strerror(errno));
  TCloudResponseInfo resposta;
  TAmazonGetObjectOptionals opcoes;
  opcoes.MaxBytes = static_cast<std::int64_t>(maximo);
  // What an unversioned bucket keeps has the id "null", which the latest version stands for.
  const bool baixado =
      versionId == "null"
          ? FModulo.S3->GetObject(FModulo.FBucketName, chave, opcoes, arquivo, &resposta)
          : FModulo.S3->GetObjectVersion(FModulo.FBucketName, chave, versionId, opcoes, arquivo,
                                         &resposta);
  if (!baixado && resposta.StatusCode == kNaoEncontrado) return false;
  if (!baixado) FalhaDoArmazenamento("baixar", chave + " (versão " + versionId + ")", resposta);
  // The last buffered bytes reach the disk at the close, so a full disk may show only now. The
  // stream is therefore tested after it, and success is reported last.
  arquivo.close();
  if (!arquivo) throw ERelease("Não foi possível gravar " + caminho + ": " + std::strerror(errno));
  return true;
}

}  // namespace release
