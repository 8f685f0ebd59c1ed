/*
 * Builds the settings in three layers, each over the one before: the defaults of TConfiguracoes,
 * the values of the ini file, then the two environment variables. TLeitura does the file layer and
 * notes each key it is asked for, so the list of unknown keys is right only once the last key has
 * been read.
 */
#include "update/Configuracoes.h"

#include <cstdlib>

#include "update/Ini.h"
#include "update/Pastas.h"

namespace {

// Reads the file's keys, remembering each one asked for, so that what else the file holds
// can be named.
class TLeitura {
 public:
  explicit TLeitura(const TArquivoIni& pIni) : FIni(pIni) {}

  // An empty value keeps the default, as a key left out does.
  void Texto(const char* pSecao, const char* pChave, std::string& pValor) {
    const std::optional<std::string> valor = Valor(pSecao, pChave);
    if (valor && !valor->empty()) pValor = *valor;
  }

  // Takes digits only, so "-1", "1.5" and "30 s" are refused with the place in the file. The limit
  // of 9 digits keeps the largest value, 999999999, within a 32-bit long, so stol cannot overflow.
  template <typename TNumero>
  void Numero(const char* pSecao, const char* pChave, TNumero& pValor) {
    const std::optional<std::string> valor = Valor(pSecao, pChave);
    if (!valor || valor->empty()) return;
    if (valor->size() > 9 || valor->find_first_not_of("0123456789") != std::string::npos) {
      throw FIni.Erro(pSecao, pChave,
                      std::string(pChave) + " deve ser um número inteiro de até 9 dígitos, não \"" +
                          *valor + "\"");
    }
    pValor = static_cast<TNumero>(std::stol(*valor));
  }

  std::vector<std::string> Desconhecidas() const { return FIni.Desconhecidas(FLidas); }

 private:
  std::optional<std::string> Valor(const char* pSecao, const char* pChave) {
    // Noted before the lookup, so a key the file leaves out still counts as known.
    FLidas.push_back({pSecao, pChave});
    return FIni.Valor(pSecao, pChave);
  }

  const TArquivoIni& FIni;
  std::vector<TArquivoIni::TChaveConhecida> FLidas;
};

// A variable that is set but empty counts as unset: it cannot blank a value from the file.
void SobreporComVariavel(const char* pVariavel, std::string& pValor) {
  const char* valor = std::getenv(pVariavel);
  if (valor != nullptr && *valor != '\0') pValor = valor;
}

}  // namespace

TConfiguracoes LerConfiguracoes(const std::string& pArquivo) {
  TConfiguracoes config;
  config.arquivo = pArquivo.empty() ? ArquivoAoLadoDoExecutavel("atualizador.ini") : pArquivo;
  const TArquivoIni ini = TArquivoIni::DeArquivo(config.arquivo);
  TLeitura leitura(ini);
  TStorageSettings& s3 = config.armazenamento;
  leitura.Texto("storage", "service_domain", s3.serviceDomain);
  leitura.Texto("storage", "bucket", s3.bucket);
  leitura.Texto("storage", "access_key_id", s3.accessKeyId);
  leitura.Texto("storage", "secret_access_key", s3.secretAccessKey);
  leitura.Texto("storage", "protocol", s3.protocol);
  leitura.Numero("storage", "timeout_ms", s3.timeoutMs);
  leitura.Texto("network", "ca_file", s3.caFile);
  leitura.Texto("network", "proxy_host", s3.proxyHost);
  leitura.Numero("network", "proxy_port", s3.proxyPort);
  leitura.Texto("release", "web_address", config.enderecoRelease);
  leitura.Texto("release", "download_site", config.siteDownload);
  leitura.Texto("release", "public_key", config.chavePublica);
  leitura.Texto("release", "mirror", config.espelho);
  leitura.Texto("firebird", "sysdba_password", config.senhaSysdba);
  leitura.Texto("log", "support_log", config.logSuporte);
  // Must follow the last Texto or Numero call: a key read after this point would be reported as
  // unknown.
  config.avisos = leitura.Desconhecidas();
  SobreporComVariavel("AWS_ACCESS_KEY_ID", s3.accessKeyId);
  SobreporComVariavel("AWS_SECRET_ACCESS_KEY", s3.secretAccessKey);
  return config;
}
