#include "update/Configuracoes.h"

#include <cstdlib>

#include "update/Ini.h"
#include "update/Pastas.h"

namespace {

// An empty value keeps the default, as a key left out does.
void Texto(const TArquivoIni& pIni, const char* pSecao, const char* pChave, std::string& pValor) {
  const std::optional<std::string> valor = pIni.Valor(pSecao, pChave);
  if (valor && !valor->empty()) pValor = *valor;
}

template <typename TNumero>
void Numero(const TArquivoIni& pIni, const char* pSecao, const char* pChave, TNumero& pValor) {
  const std::optional<std::string> valor = pIni.Valor(pSecao, pChave);
  if (!valor || valor->empty()) return;
  if (valor->size() > 9 || valor->find_first_not_of("0123456789") != std::string::npos) {
    throw pIni.Erro(pSecao, pChave,
                    std::string(pChave) + " deve ser um numero inteiro de ate 9 digitos, nao \"" +
                        *valor + "\"");
  }
  pValor = static_cast<TNumero>(std::stol(*valor));
}

void SobreporComVariavel(const char* pVariavel, std::string& pValor) {
  const char* valor = std::getenv(pVariavel);
  if (valor != nullptr && *valor != '\0') pValor = valor;
}

}  // namespace

TConfiguracoes LerConfiguracoes(const std::string& pArquivo) {
  TConfiguracoes config;
  const TArquivoIni ini = TArquivoIni::DeArquivo(
      pArquivo.empty() ? ArquivoAoLadoDoExecutavel("atualizador.ini") : pArquivo);
  TStorageSettings& s3 = config.armazenamento;
  Texto(ini, "storage", "service_domain", s3.serviceDomain);
  Texto(ini, "storage", "bucket", s3.bucket);
  Texto(ini, "storage", "access_key_id", s3.accessKeyId);
  Texto(ini, "storage", "secret_access_key", s3.secretAccessKey);
  Texto(ini, "storage", "protocol", s3.protocol);
  Numero(ini, "storage", "timeout_ms", s3.timeoutMs);
  Texto(ini, "network", "ca_file", s3.caFile);
  Texto(ini, "network", "proxy_host", s3.proxyHost);
  Numero(ini, "network", "proxy_port", s3.proxyPort);
  Texto(ini, "release", "web_address", config.enderecoRelease);
  Texto(ini, "release", "download_site", config.siteDownload);
  Texto(ini, "release", "public_key", config.chavePublica);
  Texto(ini, "firebird", "sysdba_password", config.senhaSysdba);
  Texto(ini, "log", "support_log", config.logSuporte);
  SobreporComVariavel("AWS_ACCESS_KEY_ID", s3.accessKeyId);
  SobreporComVariavel("AWS_SECRET_ACCESS_KEY", s3.secretAccessKey);
  return config;
}
