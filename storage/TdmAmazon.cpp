#include "storage/TdmAmazon.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>

#include "storage/Digests.h"

namespace {

std::string NomeDoArquivo(const std::string& pCaminho) {
  std::size_t separador = pCaminho.find_last_of("/\\");
  return separador == std::string::npos ? pCaminho : pCaminho.substr(separador + 1);
}

std::string ExtensaoDoArquivo(const std::string& pCaminho) {
  std::string nome = NomeDoArquivo(pCaminho);
  std::size_t ponto = nome.find_last_of('.');
  return ponto == std::string::npos ? std::string() : nome.substr(ponto);
}

std::string LerArquivo(const std::string& pCaminho) {
  std::ifstream arquivo(pCaminho, std::ios::binary);
  if (!arquivo) throw std::runtime_error("Cannot open file \"" + pCaminho + "\"");
  return std::string(std::istreambuf_iterator<char>(arquivo), std::istreambuf_iterator<char>());
}

std::string ReplaceAll(std::string texto, const std::string& de, const std::string& para) {
  if (de.empty()) return texto;
  for (std::size_t at = texto.find(de); at != std::string::npos; at = texto.find(de, at)) {
    texto.replace(at, de.size(), para);
    at += para.size();
  }
  return texto;
}

// The service's own pointer to the next page of a version listing.
struct TProximaPagina {
  std::string KeyMarker;
  std::string VersionIdMarker;
};

TProximaPagina LerProximaPagina(const std::string& pXml) {
  TProximaPagina proxima;
  pugi::xml_document documento;
  if (!documento.load_buffer(pXml.data(), pXml.size())) return proxima;
  pugi::xml_node raiz = documento.document_element();
  proxima.KeyMarker = raiz.child("NextKeyMarker").text().get();
  proxima.VersionIdMarker = raiz.child("NextVersionIdMarker").text().get();
  return proxima;
}

// "403 Forbidden (SignatureDoesNotMatch)": the status and the service's error code, which
// the status text already carries when the error document had a message.
std::string CausaDaRecusa(const TCloudResponseInfo& pResposta, const std::string& pXml) {
  std::string causa = std::to_string(pResposta.StatusCode) + " " + pResposta.StatusMessage;
  pugi::xml_document documento;
  if (documento.load_buffer(pXml.data(), pXml.size())) {
    const std::string codigo = documento.document_element().child("Code").text().get();
    if (!codigo.empty() && causa.find("(" + codigo + ")") == std::string::npos) {
      causa += " (" + codigo + ")";
    }
  }
  return causa;
}

}  // namespace

TdmAmazon::TdmAmazon(const TStorageSettings& settings)
    : Amc(settings.serviceDomain), FSettings(settings) {
  DataModuleCreate();
}

TdmAmazon::~TdmAmazon() = default;

void TdmAmazon::DataModuleCreate() {
  Amc.SetStorageEndpoint(Amc.Endpoints().DashRegional("sa-east-1"));
  Amc.SetUseDefaultEndpoints(false);
  Amc.Protocol = FSettings.protocol;
  Amc.RequestProxyHost = FSettings.proxyHost;
  Amc.RequestProxyPort = FSettings.proxyPort;
  Amc.RequestCAFile = FSettings.caFile;
  Amc.RequestTimeoutMs = FSettings.timeoutMs;
  CarregarConfiguracoes();
}

void TdmAmazon::CarregarConfiguracoes() {
  FBucketName = FSettings.bucket;
  FAcountName = FSettings.accessKeyId;
  FAcountKey = FSettings.secretAccessKey;
  Amc.SetAccountName(FAcountName);
  Amc.SetAccountKey(FAcountKey);
  S3 = std::make_unique<TAmazonStorageService>(Amc);
  S3Region = TAmazonRegion::amzrSAEast1;
  FRegion = TAmazonStorageService::GetRegionString(TAmazonRegion::amzrSAEast1);
  FStorageEndpoint = Amc.StorageEndpoint();
}

std::vector<TAmazonObjectResult> TdmAmazon::ListarVersoes() {
  std::vector<TAmazonObjectResult> versoes;
  TNameValueList parametros;
  for (;;) {
    TCloudResponseInfo resposta;
    std::string xml = S3->GetBucketObjectVersionsXML(FBucketName, &parametros, &resposta);
    std::unique_ptr<TAmazonBucketResult> pagina = S3->GetBucketInternal(xml, &resposta);
    if (!pagina && !parametros.Empty()) {
      // Pages already read are only part of the bucket: a catalogue cut short would let a
      // whole-version run skip files without a word.
      throw std::runtime_error("Lista de versoes incompleta: pagina seguinte ilegivel (HTTP " +
                               std::to_string(resposta.StatusCode) + " " + resposta.StatusMessage +
                               ")");
    }
    if (!pagina) throw std::runtime_error(CausaDaRecusa(resposta, xml));
    versoes.insert(versoes.end(), std::make_move_iterator(pagina->Objects.begin()),
                   std::make_move_iterator(pagina->Objects.end()));
    if (!pagina->IsTruncated) break;
    // The service's next-page pointer is exact even when the page ends in delete markers;
    // the markers taken from the last entry serve when it sends none.
    TProximaPagina proxima = LerProximaPagina(xml);
    if (proxima.KeyMarker.empty() && resposta.Headers()) {
      proxima.KeyMarker = resposta.Headers()->Values("key-marker");
      proxima.VersionIdMarker = resposta.Headers()->Values("version-id-marker");
    }
    if (proxima.KeyMarker.empty()) break;
    if (proxima.KeyMarker == parametros.Values("key-marker") &&
        proxima.VersionIdMarker == parametros.Values("version-id-marker")) {
      break;
    }
    parametros.Clear();
    parametros.SetValue("key-marker", proxima.KeyMarker);
    parametros.SetValue("version-id-marker", proxima.VersionIdMarker);
  }
  return versoes;
}

std::vector<std::string> TdmAmazon::FolderList() {
  try {
    std::vector<std::string> pastas;
    for (const TAmazonObjectResult& versao : ListarVersoes()) {
      std::size_t barra = versao.Name.find('/');
      if (barra == std::string::npos || barra == 0) continue;
      std::string pasta = versao.Name.substr(0, barra);
      if (std::find(pastas.begin(), pastas.end(), pasta) == pastas.end()) pastas.push_back(pasta);
    }
    return pastas;
  } catch (const std::exception& erro) {
    throw;
  }
}

std::vector<std::string> TdmAmazon::FileList(const std::string& pDiretorio) {
  try {
    std::vector<std::string> arquivos;
    std::string pasta = pDiretorio + "/";
    for (const TAmazonObjectResult& versao : ListarVersoes()) {
      if (pDiretorio.empty() || versao.Name.find(pasta) != std::string::npos) {
        arquivos.push_back(versao.Name);
      }
    }
    return arquivos;
  } catch (const std::exception& erro) {
    throw;
  }
}

std::vector<std::string> TdmAmazon::FileListSemPath(const std::string& pDiretorio) {
  try {
    std::vector<std::string> arquivos;
    std::string pasta = pDiretorio + "/";
    for (const TAmazonObjectResult& versao : ListarVersoes()) {
      if (pDiretorio.empty()) {
        arquivos.push_back(versao.Name);
      } else if (versao.Name.find(pasta) != std::string::npos) {
        arquivos.push_back(ReplaceAll(versao.Name, pasta, ""));
      }
    }
    return arquivos;
  } catch (const std::exception& erro) {
    throw;
  }
}

void TdmAmazon::DownloadObject(const std::string& pFolder, const std::string& pFileName) {
  try {
    std::ofstream destino(pFileName, std::ios::binary | std::ios::trunc);
    if (!destino) throw std::runtime_error("Cannot create file \"" + pFileName + "\"");
    S3->GetObject(FBucketName, pFolder + "/" + NomeDoArquivo(pFileName), destino);
  } catch (const std::exception& erro) {
    throw std::runtime_error("Error Message" + std::string(erro.what()));
  }
}

void TdmAmazon::DownloadObjectV2(const std::string& pFolder, const std::string& pFileName,
                                 const std::string& pDestino) {
  try {
    std::ofstream destino(pDestino, std::ios::binary | std::ios::trunc);
    if (!destino) throw std::runtime_error("Cannot create file \"" + pDestino + "\"");
    S3->GetObject(FBucketName, pFolder + "/" + pFileName, destino);
  } catch (const std::exception& erro) {
    throw std::runtime_error("Error Message" + std::string(erro.what()));
  }
}

bool TdmAmazon::Enviar(const std::string& pKey, const std::string& pConteudo) {
  TNameValueList metadados;
  metadados.SetValue("Content-type", "text/xml");
  TCloudResponseInfo resposta;
  return S3->UploadObject(FBucketName, pKey, pConteudo, false, &metadados, nullptr,
                          TAmazonACLType::amzbaPublicRead, &resposta);
}

bool TdmAmazon::UploadObject(const std::string& pFolder, const std::string& pFileName) {
  if (FBucketName.empty()) return false;
  std::string conteudo = LerArquivo(pFileName);
  try {
    std::string nome = NomeDoArquivo(pFileName);
    return Enviar(pFolder.empty() ? nome : pFolder + "/" + nome, conteudo);
  } catch (const std::exception& erro) {
    throw std::runtime_error("Error ao UploadObject, \r\n" + std::string(erro.what()));
  }
}

bool TdmAmazon::UploadObjectArquivo(const std::string& pFolder, const std::string& pFileName,
                                    const std::string& pContaId) {
  if (FBucketName.empty()) return false;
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
  std::string conteudo((std::istreambuf_iterator<char>(pFile)), std::istreambuf_iterator<char>());
  try {
    return Enviar(pFolder + "/" + sNmContaArquivo, conteudo);
  } catch (const std::exception& erro) {
    throw std::runtime_error("Erro ao ENVIAR ARQUIVOS,\r\n" + std::string(erro.what()));
  }
}

void TdmAmazon::DeleteObject(const std::string& pFolder, const std::string& pFileName) {
  if (FBucketName.empty()) return;
  try {
    TCloudResponseInfo resposta;
    S3->DeleteObject(FBucketName, pFolder + "/" + NomeDoArquivo(pFileName), &resposta);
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
