#include "release/ArmazenamentoTdmAmazon.h"

#include <set>
#include <sstream>

#include "release/Arquivos.h"
#include "release/ErrosRelease.h"
#include "storage/TdmAmazon.h"

namespace release {

namespace {

constexpr int kNaoEncontrado = 404;

[[noreturn]] void FalhaDoArmazenamento(const std::string& acao, const std::string& chave,
                                       const TCloudResponseInfo& resposta) {
  throw ERelease("Falha ao " + acao + " " + chave + " no armazenamento: HTTP " +
                 std::to_string(resposta.StatusCode) + " " + resposta.StatusMessage);
}

[[noreturn]] void ListagemIncompleta(const std::string& prefixo, const std::string& motivo) {
  throw ERelease("Falha ao listar " + prefixo + " no armazenamento: listagem incompleta, " +
                 motivo);
}

std::string Cabecalho(const TCloudResponseInfo& resposta, const std::string& nome) {
  return resposta.Headers() ? resposta.Headers()->Values(nome) : std::string();
}

}  // namespace

std::vector<TObjetoListado> TArmazenamentoTdmAmazon::Listar(const std::string& prefixo) {
  std::vector<TObjetoListado> objetos;
  TNameValueList parametros;
  parametros.SetValue("prefix", prefixo);
  std::set<std::string> marcadoresVistos;
  for (int numero = 1;; ++numero) {
    // A listing that never ends, or stops moving, is no listing: it would ask for ever or
    // leave files out without a word.
    if (numero > kMaxListingPages)
      ListagemIncompleta(prefixo, "mais de " + std::to_string(kMaxListingPages) + " paginas");
    TCloudResponseInfo resposta;
    std::unique_ptr<TAmazonBucketResult> pagina =
        FModulo.S3->GetBucket(FModulo.FBucketName, &parametros, &resposta);
    if (!pagina) FalhaDoArmazenamento("listar", prefixo, resposta);
    for (const TAmazonObjectResult& objeto : pagina->Objects) {
      objetos.push_back({objeto.Name, {static_cast<std::uint64_t>(objeto.Size), objeto.ETag}});
    }
    if (objetos.size() > kMaxListingEntries)
      ListagemIncompleta(prefixo, "mais de " + std::to_string(kMaxListingEntries) + " entradas");
    if (!pagina->IsTruncated) break;
    if (pagina->Objects.empty())
      ListagemIncompleta(prefixo, "pagina " + std::to_string(numero) + " truncada e vazia");
    const std::string& marcador = pagina->Objects.back().Name;
    if (!marcadoresVistos.insert(marcador).second)
      ListagemIncompleta(
          prefixo, "pagina " + std::to_string(numero) + " volta ao marcador \"" + marcador + "\"");
    parametros.SetValue("marker", marcador);
  }
  return objetos;
}

std::optional<TRegistroPublicado> TArmazenamentoTdmAmazon::Cabecalho(const std::string& chave) {
  TAmazonStorageService& s3 = *FModulo.S3;
  const std::string& bucket = FModulo.FBucketName;
  std::unique_ptr<TNameValueList> cabecalhos = s3.InitHeaders(bucket);
  TCloudResponseInfo resposta;
  s3.SendHead(s3.GetConnectionInfo().StorageURL(bucket) + "/" + chave, cabecalhos.get(), &resposta,
              "/" + bucket + "/" + chave);
  if (resposta.StatusCode == kNaoEncontrado) return std::nullopt;
  if (resposta.StatusCode != 200) FalhaDoArmazenamento("consultar", chave, resposta);
  TRegistroPublicado registro;
  registro.etag = release::Cabecalho(resposta, "ETag");
  try {
    registro.size = std::stoull(release::Cabecalho(resposta, "Content-Length"));
  } catch (const std::exception&) {
    throw ERelease("Falha ao consultar " + chave + " no armazenamento: resposta sem tamanho");
  }
  return registro;
}

std::string TArmazenamentoTdmAmazon::Enviar(const std::string& chave, const std::string& bytes) {
  TCloudResponseInfo resposta;
  if (!FModulo.S3->UploadObject(FModulo.FBucketName, chave, bytes, false, nullptr, nullptr,
                                TAmazonACLType::amzbaPublicRead, &resposta)) {
    FalhaDoArmazenamento("enviar", chave, resposta);
  }
  return release::Cabecalho(resposta, "x-amz-version-id");
}

void TArmazenamentoTdmAmazon::EnviarArquivo(const std::string& chave, const std::string& caminho) {
  Enviar(chave, LerArquivo(caminho));
}

std::optional<std::string> TArmazenamentoTdmAmazon::Baixar(const std::string& chave) {
  std::ostringstream bytes;
  TCloudResponseInfo resposta;
  if (FModulo.S3->GetObject(FModulo.FBucketName, chave, bytes, &resposta)) return bytes.str();
  if (resposta.StatusCode == kNaoEncontrado) return std::nullopt;
  FalhaDoArmazenamento("baixar", chave, resposta);
}

std::vector<TVersaoObjeto> TArmazenamentoTdmAmazon::Versoes(const std::string& chave) {
  std::vector<TAmazonObjectResult> listadas;
  try {
    listadas = FModulo.VersoesDaChave(chave);
  } catch (const EStorageError& erro) {
    throw ERelease("Falha ao listar as versoes de " + chave + " no armazenamento: " + erro.what());
  }
  std::vector<TVersaoObjeto> versoes;
  for (const TAmazonObjectResult& listada : listadas) {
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
  FalhaDoArmazenamento("baixar", chave + " (versao " + versionId + ")", resposta);
}

}  // namespace release
