#pragma once
// Which settings may carry release files: only verified transport, except for a store that
// lives on this computer.
#include <string>

namespace release {

struct TTransporte {
  std::string enderecoRelease;         // [release] web_address
  std::string siteDownload;            // [release] download_site
  std::string protocoloArmazenamento;  // [storage] protocol
  std::string dominioServico;          // [storage] service_domain
};

// Raises EConfiguracaoInsegura naming the first setting that would let files travel in
// clear. An empty address is left to the operation that needs it: it fetches nothing.
void ConferirTransporte(const TTransporte& transporte);
// Raises EConfiguracaoInsegura naming `configuracao` when `endereco` is not https:// with a
// host (an empty one included).
void ConferirEnderecoHttps(const std::string& configuracao, const std::string& endereco);

// A loopback host: 127.0.0.0/8, ::1 (bracketed or not), "localhost" and names under it.
bool HostLocal(const std::string& host);
// True when every endpoint host the storage client forms from the service domain (a label
// followed by the domain, which may carry a port) is a loopback host.
bool DominioLocal(const std::string& dominioServico);

}  // namespace release
