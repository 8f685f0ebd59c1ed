/*
 * Lists, inspects, downloads, uploads and deletes the objects of one S3 bucket. Construction puts
 * the settings on the connection Amc and then builds the service S3 over it, which the operations
 * use. Listings run through ReadListingPages, whose callback gets each page from LerPagina and
 * returns its entry count and next marker. Downloads are written to a side file that replaces the
 * destination at the end, while uploads hold the whole content in memory and pass through Enviar.
 * The two uploads that generate a name leave it in sNmContaArquivo.
 */
#include "storage/TdmAmazon.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "platform/PathParts.h"
#include "platform/Platform.h"
#include "storage/Digests.h"
#include "storage/ListingPages.h"

namespace {

std::string ExtensaoDoArquivo(const std::string& pCaminho) {
  std::string nome = platform::FileNameOf(pCaminho);
  // The search runs on the file name alone, so a dot in a folder name does not count. The dot is
  // kept: "a.tar.gz" gives ".gz".
  std::size_t ponto = nome.find_last_of('.');
  return ponto == std::string::npos ? std::string() : nome.substr(ponto);
}

std::string LerArquivo(const std::string& pCaminho) {
  std::ifstream arquivo(pCaminho, std::ios::binary);
  if (!arquivo) throw std::runtime_error("Não foi possível abrir o arquivo \"" + pCaminho + "\"");
  return std::string(std::istreambuf_iterator<char>(arquivo), std::istreambuf_iterator<char>());
}

std::string ReplaceAll(std::string texto, const std::string& de, const std::string& para) {
  // An empty search text matches at every position, and the loop below would not end.
  if (de.empty()) return texto;
  for (std::size_t at = texto.find(de); at != std::string::npos; at = texto.find(de, at)) {
    texto.replace(at, de.size(), para);
    // Continues after the inserted text, so a replacement that contains the search text is not
    // replaced again.
    at += para.size();
  }
  return texto;
}

std::string CodigoDoServico(const std::string& pXml) {
  // Spares parsing a body that holds no error document, such as a full listing; the code is then
  // empty.
  if (pXml.find("<Error") == std::string::npos) return std::string();
  pugi::xml_document documento;
  if (!documento.load_buffer(pXml.data(), pXml.size())) return std::string();
  return documento.document_element().child("Code").text().get();
}

// The HTTP text of the status line: the storage client appends the service's message.
std::string TextoHttp(const TCloudResponseInfo& pResposta) {
  const std::string& texto = pResposta.StatusMessage;
  // "Not Found - some message" gives "Not Found"; without the separator find returns npos and
  // substr keeps the whole text.
  return texto.substr(0, texto.find(" - "));
}

// Why a page of the listing is no listing: the service's refusal, or an answer of another
// kind.
EStorageError RecusaDaPagina(const TCloudResponseInfo& pResposta, const std::string& pXml) {
  if (pResposta.StatusCode != 200)
    return EStorageError::FromAnswer(pResposta.StatusCode, TextoHttp(pResposta),
                                     CodigoDoServico(pXml));
  // Reached with status 200 when the body did not read as a listing; the cause then says so after
  // the status text.
  return EStorageError(
      pResposta.StatusCode, TextoHttp(pResposta), CodigoDoServico(pXml),
      EStorageError::FromAnswer(pResposta.StatusCode, TextoHttp(pResposta), "").what() +
          std::string(": a resposta não é uma listagem"));
}

// A page of a version listing: its versions and delete markers in the service's order
// (newest first within a key; delete markers have IsDeleted set), and where the next page
// starts.
struct TPaginaDeVersoes {
  std::vector<TAmazonObjectResult> Entradas;
  TListingMarker Proxima;
};

// The service's own next-page pointer is exact even when the page ends in delete markers; the
// markers of the last entry serve when it sends none.
TPaginaDeVersoes LerPaginaDeVersoes(const std::string& pXml) {
  TPaginaDeVersoes pagina;
  pugi::xml_document documento;
  if (!documento.load_buffer(pXml.data(), pXml.size())) return pagina;
  const pugi::xml_node raiz = documento.document_element();
  for (pugi::xml_node filho : raiz.children()) {
    const std::string nome = filho.name();
    const bool apagada = nome == "DeleteMarker";
    // The root also holds elements that are not entries, such as the next markers read below.
    if (!apagada && nome != "Version") continue;
    TAmazonObjectResult entrada;
    if (!TAmazonStorageService::PopulateResultItem(filho, entrada)) continue;
    entrada.IsDeleted = apagada;
    pagina.Entradas.push_back(std::move(entrada));
  }
  std::string chave = raiz.child("NextKeyMarker").text().get();
  std::string versao = raiz.child("NextVersionIdMarker").text().get();
  if (chave.empty() && !pagina.Entradas.empty()) {
    // Delete markers are in Entradas too, so the last entry is the true end of the page even when
    // it is one of them.
    chave = pagina.Entradas.back().Name;
    versao = pagina.Entradas.back().VersionId;
  }
  // Without a key Proxima stays empty, and ReadListingPages refuses the page if it is truncated.
  if (!chave.empty())
    pagina.Proxima.Parameters = {{"key-marker", chave}, {"version-id-marker", versao}};
  return pagina;
}

void PedirDepois(TNameValueList& pParametros, const TListingMarker& pMarcador) {
  // SetValue replaces the marker of the previous page and leaves other parameters, such as the
  // prefix, alone. An empty version-id-marker removes the old one, so it cannot be paired with a
  // new key.
  for (const auto& [nome, valor] : pMarcador.Parameters) pParametros.SetValue(nome, valor);
}

}  // namespace

TdmAmazon::TdmAmazon(const TStorageSettings& settings)
    : Amc(settings.serviceDomain), FSettings(settings) {
  DataModuleCreate();
}

TdmAmazon::~TdmAmazon() = default;

void TdmAmazon::DataModuleCreate() {
  // The region is named here and again as amzrSAEast1 in CarregarConfiguracoes; a change of region
  // must touch both.
  Amc.SetStorageEndpoint(Amc.Endpoints().DashRegional("sa-east-1"));
  Amc.SetUseDefaultEndpoints(false);
  Amc.Protocol = FSettings.protocol;
  Amc.RequestProxyHost = FSettings.proxyHost;
  Amc.RequestProxyPort = FSettings.proxyPort;
  Amc.RequestOptions.caFile = FSettings.caFile;
  Amc.RequestOptions.totalTimeoutMs = FSettings.timeoutMs;
  CarregarConfiguracoes();
}

void TdmAmazon::CarregarConfiguracoes() {
  FBucketName = FSettings.bucket;
  FAcountName = FSettings.accessKeyId;
  FAcountKey = FSettings.secretAccessKey;
  Amc.SetAccountName(FAcountName);
  Amc.SetAccountKey(FAcountKey);
  // Built only after the account name and key are on Amc, so the service starts over a complete
  // connection. A second call replaces the service.
  S3 = std::make_unique<TAmazonStorageService>(Amc);
  S3Region = TAmazonRegion::amzrSAEast1;
  FRegion = TAmazonStorageService::GetRegionString(TAmazonRegion::amzrSAEast1);
  FStorageEndpoint = Amc.StorageEndpoint();
}

// Returns the parsed page or throws, never null, and leaves the raw XML in pXml for callers that
// read it again. A failure on page 1 is an EStorageError, as nothing was read yet; on a later page
// it is an EIncompleteListing that counts the pages before it, so a failure on page 3 reports 2.
std::unique_ptr<TAmazonBucketResult> TdmAmazon::LerPagina(TNameValueList& pParametros, int pPagina,
                                                          std::string& pXml, TListagem pListagem) {
  using TMotivo = EIncompleteListing::TReason;
  // Declared outside the try so that the handler can still read the status of an answer that
  // failed later.
  TCloudResponseInfo resposta;
  try {
    pXml = pListagem == TListagem::Versoes
               ? S3->GetBucketObjectVersionsXML(FBucketName, &pParametros, &resposta)
               : S3->GetBucketXML(FBucketName, &pParametros, &resposta);
    if (resposta.StatusCode == 200) {
      if (auto pagina = S3->GetBucketInternal(pXml, &resposta)) {
        if (pagina->Objects.size() > kMaxListingPageEntries)
          throw std::runtime_error("a página tem mais de " +
                                   std::to_string(kMaxListingPageEntries) + " entradas");
        return pagina;
      }
    }
  } catch (const http::ECancelled&) {
    // Cancellation passes through unchanged; the handler below would report it as a storage
    // failure.
    throw;
  } catch (const std::exception& erro) {
    // No answer, or an answer that does not read.
    int status = resposta.StatusCode;
    const std::string causa = "página " + std::to_string(pPagina) + ": " + erro.what();
    if (const auto* semResposta = dynamic_cast<const http::ETransportError*>(&erro)) {
      // Only a first page with status 0 counts as unreachable. If the transfer broke after a
      // status had arrived, the plain EStorageError below keeps that status.
      if (pPagina == 1 && status == 0) throw EStorageUnreachable(semResposta->Kind(), erro.what());
      if (pPagina > 1) throw EIncompleteListing(pPagina - 1, causa, semResposta->Kind());
    }
    if (pPagina == 1) throw EStorageError(status, TextoHttp(resposta), "", erro.what());
    throw EIncompleteListing(TMotivo::PageFailed, pPagina - 1, causa, status, TextoHttp(resposta));
  }
  // Reached when the status is not 200, or when it is 200 but GetBucketInternal gave no page.
  EStorageError recusa = RecusaDaPagina(resposta, pXml);
  if (pPagina == 1) throw recusa;
  throw EIncompleteListing(TMotivo::PageFailed, pPagina - 1,
                           "página " + std::to_string(pPagina) + ": " + recusa.what(),
                           recusa.StatusCode(), recusa.StatusText(), recusa.ServiceCode());
}

// Returns the stored versions of the whole bucket, without the delete markers.
std::vector<TAmazonObjectResult> TdmAmazon::ListarVersoes() {
  std::vector<TAmazonObjectResult> versoes;
  TNameValueList parametros;
  ReadListingPages(LimitePaginasListagem, [&](int pPagina, const TListingMarker& pDepois) {
    PedirDepois(parametros, pDepois);
    std::string xml;
    const bool truncada = LerPagina(parametros, pPagina, xml)->IsTruncated;
    // The same XML is read a second time because this reading supplies the version markers and
    // flags the delete markers.
    TPaginaDeVersoes lida = LerPaginaDeVersoes(xml);
    for (TAmazonObjectResult& entrada : lida.Entradas) {
      if (!entrada.IsDeleted) versoes.push_back(std::move(entrada));
    }
    // Delete markers still count here, so a truncated page made only of them is not taken for an
    // empty one. Moving entries out leaves the vector's size unchanged.
    return TListingPage{truncada, lida.Entradas.size(), std::move(lida.Proxima)};
  });
  return versoes;
}

// Returns the versions of exactly one key, delete markers included, which ListarVersoes drops;
// callers tell them apart by IsDeleted.
std::vector<TAmazonObjectResult> TdmAmazon::VersoesDaChave(const std::string& pChave) {
  std::vector<TAmazonObjectResult> versoes;
  TNameValueList parametros;
  // The prefix narrows the listing but also lets longer keys in: "a/x.zip" brings "a/x.zip.sig"
  // too, hence the name test below.
  parametros.SetValue("prefix", pChave);
  ReadListingPages(LimitePaginasListagem, [&](int pPagina, const TListingMarker& pDepois) {
    PedirDepois(parametros, pDepois);
    std::string xml;
    const bool truncada = LerPagina(parametros, pPagina, xml)->IsTruncated;
    TPaginaDeVersoes lida = LerPaginaDeVersoes(xml);
    bool depoisDaChave = false;
    for (TAmazonObjectResult& entrada : lida.Entradas) {
      // Keys come in order: past this one only longer keys with the same start remain.
      if (entrada.Name != pChave) {
        depoisDaChave = entrada.Name > pChave;
        if (depoisDaChave) break;
        continue;
      }
      versoes.push_back(std::move(entrada));
    }
    // The last field is Done: once a later key shows up, the walk ends even if the page is
    // truncated, and no marker is needed.
    return TListingPage{truncada, lida.Entradas.size(), std::move(lida.Proxima), depoisDaChave};
  });
  return versoes;
}

std::vector<TAmazonObjectResult> TdmAmazon::ListarObjetos(const std::string& pPrefixo) {
  std::vector<TAmazonObjectResult> objetos;
  TNameValueList parametros;
  parametros.SetValue("prefix", pPrefixo);
  ReadListingPages(LimitePaginasListagem, [&](int pPagina, const TListingMarker& pDepois) {
    PedirDepois(parametros, pDepois);
    std::string xml;
    std::unique_ptr<TAmazonBucketResult> lida =
        LerPagina(parametros, pPagina, xml, TListagem::Objetos);
    // The count and the marker are taken before the objects are moved out below; afterwards the
    // last Name could be empty.
    TListingPage pagina{lida->IsTruncated, lida->Objects.size()};
    if (!lida->Objects.empty()) pagina.Next.Parameters = {{"marker", lida->Objects.back().Name}};
    objetos.insert(objetos.end(), std::make_move_iterator(lida->Objects.begin()),
                   std::make_move_iterator(lida->Objects.end()));
    return pagina;
  });
  return objetos;
}

std::vector<std::string> TdmAmazon::FolderList() {
  std::vector<std::string> pastas;
  for (const TAmazonObjectResult& versao : ListarVersoes()) {
    std::size_t barra = versao.Name.find('/');
    // Keys without a slash, or starting with one, have no top folder. "docs/a.txt" and
    // "docs/b/c.txt" both give "docs", listed once.
    if (barra == std::string::npos || barra == 0) continue;
    std::string pasta = versao.Name.substr(0, barra);
    if (std::find(pastas.begin(), pastas.end(), pasta) == pastas.end()) pastas.push_back(pasta);
  }
  return pastas;
}

std::vector<std::string> TdmAmazon::FileList(const std::string& pDiretorio) {
  std::vector<std::string> arquivos;
  std::string pasta = pDiretorio + "/";
  // Goes by versions, so a key with three stored versions appears three times.
  for (const TAmazonObjectResult& versao : ListarVersoes()) {
    // The folder may stand anywhere in the key: "img" accepts "img/a.png" and also
    // "site/img/a.png".
    if (pDiretorio.empty() || versao.Name.find(pasta) != std::string::npos) {
      arquivos.push_back(versao.Name);
    }
  }
  return arquivos;
}

std::vector<std::string> TdmAmazon::FileListSemPath(const std::string& pDiretorio) {
  std::vector<std::string> arquivos;
  std::string pasta = pDiretorio + "/";
  for (const TAmazonObjectResult& versao : ListarVersoes()) {
    if (pDiretorio.empty()) {
      arquivos.push_back(versao.Name);
    } else if (versao.Name.find(pasta) != std::string::npos) {
      // Cuts out the folder wherever it stands and keeps the rest: with "img", "site/img/a.png"
      // becomes "site/a.png".
      arquivos.push_back(ReplaceAll(versao.Name, pasta, ""));
    }
  }
  return arquivos;
}

TMetadadosObjeto TdmAmazon::ObterMetadados(const std::string& pChave) {
  TCloudResponseInfo resposta;
  try {
    if (S3->HeadObject(FBucketName, pChave, &resposta)) {
      TMetadadosObjeto metadados;
      // The reference points into resposta, so the values are copied into metadados before
      // returning.
      const TNameValueList& cabecalhos = *resposta.Headers();
      const std::string tamanho = cabecalhos.Values("Content-Length");
      auto [fim, erro] =
          std::from_chars(tamanho.data(), tamanho.data() + tamanho.size(), metadados.Tamanho);
      // The whole text must be a number: "12x" stops early at "x" and is rejected, like an empty
      // or overflowing value.
      if (erro != std::errc() || fim != tamanho.data() + tamanho.size() || tamanho.empty())
        metadados.Tamanho = -1;  // the store did not say
      metadados.ETag = cabecalhos.Values("ETag");
      metadados.VersionId = cabecalhos.Values("x-amz-version-id");
      metadados.LastModified = cabecalhos.Values("Last-Modified");
      return metadados;
    }
  } catch (const http::ECancelled&) {
    throw;
  } catch (const std::exception& erro) {
    throw EStorageError(resposta.StatusCode, TextoHttp(resposta), "", erro.what());
  }
  // An answer to HEAD has no body, so there is no service code to pass on.
  throw EStorageError::FromAnswer(resposta.StatusCode, TextoHttp(resposta), "");
}

void TdmAmazon::DownloadObject(const std::string& pFolder, const std::string& pFileName) {
  // pFileName is both the local destination and the source of the key's last part: folder "v1" and
  // "/tmp/a.zip" read "v1/a.zip" into "/tmp/a.zip".
  BaixarParaArquivo(pFolder + "/" + platform::FileNameOf(pFileName), pFileName);
}

void TdmAmazon::DownloadObjectV2(const std::string& pFolder, const std::string& pFileName,
                                 const std::string& pDestino) {
  BaixarParaArquivo(pFolder + "/" + pFileName, pDestino);
}

// Writes beside the destination and swaps at the end, so a failed or partial download never
// replaces an existing file. Each failure path deletes the side file first.
void TdmAmazon::BaixarParaArquivo(const std::string& pChave, const std::string& pDestino) {
  const std::string parcial = pDestino + ".part";
  TCloudResponseInfo resposta;
  bool baixado = false;
  try {
    std::ofstream destino(parcial, std::ios::binary | std::ios::trunc);
    if (!destino) throw std::runtime_error("Não foi possível criar o arquivo \"" + parcial + "\"");
    TAmazonGetObjectOptionals opcoes;
    opcoes.MaxBytes = 0;  // into a file: any size
    baixado = S3->GetObject(FBucketName, pChave, opcoes, destino, &resposta);
    // Closing writes out what is still buffered, so a full disk may show only now; the test must
    // come after it.
    destino.close();
    if (!destino) throw std::runtime_error("Não foi possível gravar o arquivo \"" + parcial + "\"");
  } catch (const std::exception& erro) {
    // The stream was local to the try block and is already closed here, which Windows normally
    // requires before a file can be deleted.
    platform::DeleteLeftover(parcial);
    throw std::runtime_error("Error Message" + std::string(erro.what()));
  }
  if (!baixado) {
    // The store's error document is no object: the destination stays as it was.
    platform::DeleteLeftover(parcial);
    const EStorageError recusa =
        EStorageError::FromAnswer(resposta.StatusCode, TextoHttp(resposta), resposta.ServiceCode);
    // Rebuilt to put the prefix before the cause while keeping the status and service code
    // readable; the other failures here are plain runtime errors.
    throw EStorageError(recusa.StatusCode(), recusa.StatusText(), recusa.ServiceCode(),
                        "Error Message" + std::string(recusa.what()));
  }
  if (const platform::FileResult trocado = platform::ReplaceFile(parcial, pDestino); !trocado) {
    platform::DeleteLeftover(parcial);
    throw std::runtime_error("Error MessageNão foi possível substituir \"" + pDestino +
                             "\": " + trocado.Reason());
  }
}

// All three upload methods end here, so the content type and the public-read access set below
// apply to each of them.
bool TdmAmazon::Enviar(const std::string& pKey, const std::string& pConteudo) {
  TNameValueList metadados;
  metadados.SetValue("Content-type", "text/xml");
  TCloudResponseInfo resposta;
  return S3->UploadObject(FBucketName, pKey, pConteudo, false, &metadados, nullptr,
                          TAmazonACLType::amzbaPublicRead, &resposta);
}

bool TdmAmazon::UploadObject(const std::string& pFolder, const std::string& pFileName) {
  if (FBucketName.empty()) return false;
  // Read outside the try, so a file that cannot be opened is reported in its own words, without
  // the upload prefix.
  std::string conteudo = LerArquivo(pFileName);
  try {
    std::string nome = platform::FileNameOf(pFileName);
    // An empty folder gives the bare name, since a leading slash would become part of the key.
    return Enviar(pFolder.empty() ? nome : pFolder + "/" + nome, conteudo);
  } catch (const std::exception& erro) {
    throw std::runtime_error("Error ao UploadObject, \r\n" + std::string(erro.what()));
  }
}

bool TdmAmazon::UploadObjectArquivo(const std::string& pFolder, const std::string& pFileName,
                                    const std::string& pContaId) {
  if (FBucketName.empty()) return false;
  // The MD5 is taken from the text of pFileName, not from the content, so the same account and
  // path give the same key again. Account "7" and "foto.png" give "7", 32 hexadecimal digits and
  // ".png".
  sNmContaArquivo = pContaId + CalcularMD5(pFileName) + ExtensaoDoArquivo(pFileName);
  std::string conteudo = LerArquivo(pFileName);
  try {
    return Enviar(pFolder + "/" + sNmContaArquivo, conteudo);
  } catch (const std::exception& erro) {
    throw std::runtime_error("Erro ao ENVIAR ARQUIVOS,\r\n" + std::string(erro.what()));
  }
}

bool TdmAmazon::UploadTodasImagens(const std::string& pFolder, const std::string& pFileName,
                                   const std::string& pContaId, std::istream& pFile) {
  if (FBucketName.empty()) return false;
  sNmContaArquivo = pContaId + CalcularMD5(pFileName) + ExtensaoDoArquivo(pFileName);
  // pFileName only shapes the key; the content comes from pFile, from its current position on. The
  // extra parentheses keep this line from being parsed as a function declaration.
  std::string conteudo((std::istreambuf_iterator<char>(pFile)), std::istreambuf_iterator<char>());
  try {
    return Enviar(pFolder + "/" + sNmContaArquivo, conteudo);
  } catch (const std::exception& erro) {
    throw std::runtime_error("Erro ao ENVIAR ARQUIVOS,\r\n" + std::string(erro.what()));
  }
}

void TdmAmazon::DeleteObject(const std::string& pFolder, const std::string& pFileName) {
  // With no bucket configured the call does nothing and reports nothing, while the uploads return
  // false.
  if (FBucketName.empty()) return;
  try {
    TCloudResponseInfo resposta;
    S3->DeleteObject(FBucketName, pFolder + "/" + platform::FileNameOf(pFileName), &resposta);
  } catch (const std::exception& erro) {
    throw std::runtime_error("Erro ao DELETAR ARQUIVOS, \r\n" + std::string(erro.what()));
  }
}

std::string TdmAmazon::CalcularMD5(const std::string& pTexto) {
  // 7-bit ASCII: each character outside it becomes one "?".
  std::string ascii;
  ascii.reserve(pTexto.size());
  for (char c : pTexto) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      ascii += c;
    } else if (byte >= 0xC0) {
      ascii += '?';  // continuation bytes (0x80..0xBF) belong to the same character
    }
  }
  return digests::Md5HexUpper(ascii);
}
