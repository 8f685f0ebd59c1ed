#pragma once
// The program's settings, read from "atualizador.ini" beside the executable or from the
// file that --config names (format: update/Ini.h). The AWS_ACCESS_KEY_ID and
// AWS_SECRET_ACCESS_KEY variables override the two keys. A missing file, a missing key and an
// empty value leave the default; what cannot be taken as written throws EConfiguracao, whose
// message names the file and the line. A key or section the program does not know is no
// error (older and newer updaters share the file): it is kept in `avisos`.
#include <string>
#include <vector>

#include "http/Retry.h"
#include "storage/StorageSettings.h"
#include "update/Ini.h"

struct TConfiguracoes {
  std::string arquivo;  // the settings file read; empty when none was (tests)
  TStorageSettings armazenamento;
  std::string enderecoRelease;  // [release] web_address: scheme and host, no trailing "/"
  std::string siteDownload;     // [release] download_site
  std::string chavePublica;     // [release] public_key: the maker's Ed25519 key, base64
  // [release] mirror, or --origem for one run: a folder or LAN address holding the bucket's
  // keys, tried before the store; empty: none.
  std::string espelho;
  // Where the highest manifest sequence seen is kept; empty: beside the executable.
  std::string arquivoSequencia;
  std::string senhaSysdba;  // [firebird] sysdba_password
  std::string logSuporte;   // [log] support_log; empty: "atualizador.log" beside the executable
  // Each key and section of the file that the program does not read, naming the file, the
  // line and the known name closest to it; the session logs them at start.
  std::vector<std::string> avisos;
  // Retries of downloads and storage requests, and the longest wait of a download for its
  // next bytes. Not settings of the file: tests shorten them.
  http::TRetryPolicy tentativas;
  long esperaSemDadosMs = 30000;
};

// Reads the settings; an empty `pArquivo` means the file beside the executable.
TConfiguracoes LerConfiguracoes(const std::string& pArquivo);
