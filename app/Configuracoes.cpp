// Reading the program's settings file.
#include "app/Configuracoes.h"

#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <cstdlib>

#include "platform/Platform.h"

namespace {

// QSettings turns a value with a comma into a list; the settings are single texts. A key
// left without a value keeps its default.
std::string Texto(const QSettings& pArquivo, const QString& pChave, const std::string& pPadrao) {
  const QVariant valor = pArquivo.value(pChave);
  if (!valor.isValid()) return pPadrao;
  const QString texto =
      valor.typeId() == QMetaType::QStringList ? valor.toStringList().join(',') : valor.toString();
  return texto.isEmpty() ? pPadrao : texto.toUtf8().toStdString();
}

// The whole trimmed text must parse as a decimal integer that fits a long. A missing key, an empty
// value, "30s" or an overflowing number all keep the default, while " 30 " gives 30.
long Numero(const QSettings& pArquivo, const QString& pChave, long pPadrao) {
  bool ok = false;
  const long valor = pArquivo.value(pChave).toString().trimmed().toLong(&ok);
  return ok ? valor : pPadrao;
}

// A variable that is set but empty counts as absent, so it can't blank a value that came from the
// file.
void SobreporComVariavel(const char* pVariavel, std::string& pValor) {
  const char* valor = std::getenv(pVariavel);
  if (valor != nullptr && *valor != '\0') pValor = valor;
}

// The path is built from the executable's folder rather than the working directory, so it doesn't
// depend on where the program was started. An executable in /opt/app gives
// /opt/app/atualizador.ini.
QString ArquivoAoLadoDoExecutavel() {
  const QString executavel = QString::fromUtf8(platform::ExecutablePath());
  return QFileInfo(executavel).absolutePath() + "/atualizador.ini";
}

}  // namespace

TConfiguracoes CarregarConfiguracoesArquivo(const QString& arquivo) {
  TConfiguracoes config;
  const QString caminho = arquivo.isEmpty() ? ArquivoAoLadoDoExecutavel() : arquivo;
  // A missing or unreadable file leaves every value at its default.
  if (QFileInfo(caminho).isReadable()) {
    const QSettings ini(caminho, QSettings::IniFormat);
    // A reference, so each line below passes the field's present value as its own default and
    // writes the result straight into config.
    TStorageSettings& s3 = config.armazenamento;
    s3.serviceDomain = Texto(ini, "storage/service_domain", s3.serviceDomain);
    s3.bucket = Texto(ini, "storage/bucket", s3.bucket);
    s3.accessKeyId = Texto(ini, "storage/access_key_id", s3.accessKeyId);
    s3.secretAccessKey = Texto(ini, "storage/secret_access_key", s3.secretAccessKey);
    s3.protocol = Texto(ini, "storage/protocol", s3.protocol);
    s3.timeoutMs = Numero(ini, "storage/timeout_ms", s3.timeoutMs);
    s3.caFile = Texto(ini, "network/ca_file", s3.caFile);
    s3.proxyHost = Texto(ini, "network/proxy_host", s3.proxyHost);
    s3.proxyPort = static_cast<int>(Numero(ini, "network/proxy_port", s3.proxyPort));
    config.enderecoRelease = Texto(ini, "release/web_address", config.enderecoRelease);
    config.siteDownload = Texto(ini, "release/download_site", config.siteDownload);
    config.senhaSysdba = Texto(ini, "firebird/sysdba_password", config.senhaSysdba);
  }
  // These run after the file and outside its block: the environment wins over the file, and it
  // also supplies the keys when there is no file.
  SobreporComVariavel("AWS_ACCESS_KEY_ID", config.armazenamento.accessKeyId);
  SobreporComVariavel("AWS_SECRET_ACCESS_KEY", config.armazenamento.secretAccessKey);
  return config;
}
