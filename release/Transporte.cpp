/*
 * Decides from the text of the settings alone whether they may carry release files.
 * ConferirTransporte passes the addresses that are set through the https check, then reads the
 * storage protocol: https is accepted, http only when the service domain proves to be on this
 * computer. That proof cuts off the port, puts a label before the domain and tests the result as
 * an IPv4, IPv6 or name form of loopback. No name is resolved, and a form the parsers do not
 * understand counts as not local.
 */
#include "release/Transporte.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "release/ErrosRelease.h"

namespace release {

namespace {

std::string Minusculas(std::string texto) {
  std::transform(texto.begin(), texto.end(), texto.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return texto;
}

bool SoDigitos(const std::string& texto) {
  return !texto.empty() && std::all_of(texto.begin(), texto.end(),
                                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Empty parts are kept: "a..b" gives three and an empty text gives one. The result therefore holds
// at least one part, which lets NomeLocal call back() on it.
std::vector<std::string> Partes(const std::string& texto, char separador) {
  std::vector<std::string> partes(1);
  for (char c : texto) {
    if (c == separador) {
      partes.emplace_back();
    } else {
      partes.back() += c;
    }
  }
  return partes;
}

bool Ipv4Local(const std::string& host) {
  const std::vector<std::string> octetos = Partes(host, '.');
  if (octetos.size() != 4) return false;
  for (const std::string& octeto : octetos) {
    // At most three digits reach std::stoi, so it cannot overflow. A leading zero is refused
    // because some address parsers read 010 as octal 8.
    if (!SoDigitos(octeto) || octeto.size() > 3 || (octeto.size() > 1 && octeto[0] == '0')) {
      return false;
    }
    if (std::stoi(octeto) > 255) return false;
  }
  return octetos[0] == "127";
}

// The eight groups of an IPv6 address without an embedded IPv4 part; empty when malformed.
std::vector<unsigned> GruposIpv6(const std::string& host) {
  const std::size_t duplo = host.find("::");
  // The second search starts one character on, so ":::" is refused as well as two separate gaps.
  if (duplo != std::string::npos && host.find("::", duplo + 1) != std::string::npos) return {};
  auto ler = [](const std::string& trecho, std::vector<unsigned>& grupos) {
    if (trecho.empty()) return true;
    for (const std::string& grupo : Partes(trecho, ':')) {
      if (grupo.empty() || grupo.size() > 4) return false;
      if (!std::all_of(grupo.begin(), grupo.end(),
                       [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        return false;
      }
      grupos.push_back(static_cast<unsigned>(std::stoul(grupo, nullptr, 16)));
    }
    return true;
  };
  std::vector<unsigned> antes, depois;
  if (duplo == std::string::npos) {
    if (!ler(host, antes) || antes.size() != 8) return {};
    return antes;
  }
  if (!ler(host.substr(0, duplo), antes) || !ler(host.substr(duplo + 2), depois)) return {};
  // A "::" stands for at least one group, hence 7. For "::1", antes is empty and depois is {1}:
  // antes grows to seven zeros and the 1 becomes the eighth group.
  if (antes.size() + depois.size() > 7) return {};
  antes.resize(8 - depois.size(), 0);
  antes.insert(antes.end(), depois.begin(), depois.end());
  return antes;
}

bool Ipv6Local(const std::string& host) {
  // A malformed address gives an empty vector, which cannot equal the eight groups of ::1.
  const std::vector<unsigned> grupos = GruposIpv6(host);
  return grupos == std::vector<unsigned>{0, 0, 0, 0, 0, 0, 0, 1};
}

bool NomeLocal(std::string host) {
  if (!host.empty() && host.back() == '.') host.pop_back();  // the root of the name
  const std::vector<std::string> rotulos = Partes(host, '.');
  if (rotulos.back() != "localhost") return false;
  // Each label must be non-empty and of plain characters, so "a..localhost" and "a/b.localhost"
  // are not local.
  return std::all_of(rotulos.begin(), rotulos.end(), [](const std::string& rotulo) {
    return !rotulo.empty() && std::all_of(rotulo.begin(), rotulo.end(), [](unsigned char c) {
      return std::isalnum(c) != 0 || c == '-' || c == '_';
    });
  });
}

// The host of "host", "host:port" or "[v6]:port"; empty when the port is not a number.
std::string HostSemPorta(const std::string& endereco) {
  // The brackets stay on the host: "[::1]:9000" gives "[::1]", by which DominioLocal recognises an
  // IPv6 literal.
  if (!endereco.empty() && endereco.front() == '[') {
    const std::size_t fecha = endereco.find(']');
    if (fecha == std::string::npos) return std::string();
    const std::string resto = endereco.substr(fecha + 1);
    if (!resto.empty() && (resto[0] != ':' || !SoDigitos(resto.substr(1)))) return std::string();
    return endereco.substr(0, fecha + 1);
  }
  const std::size_t doisPontos = endereco.rfind(':');
  if (doisPontos == std::string::npos) return endereco;
  if (!SoDigitos(endereco.substr(doisPontos + 1))) return std::string();
  return endereco.substr(0, doisPontos);
}

const char* const kPrefixoHttps = "https://";

}  // namespace

bool HostLocal(const std::string& host) {
  std::string nome = Minusculas(host);
  if (nome.size() > 2 && nome.front() == '[' && nome.back() == ']') {
    return Ipv6Local(nome.substr(1, nome.size() - 2));
  }
  // A colon here means IPv6, so a host that still carries its port, such as "localhost:80", is not
  // local.
  if (nome.find(':') != std::string::npos) return Ipv6Local(nome);
  return Ipv4Local(nome) || NomeLocal(nome);
}

bool DominioLocal(const std::string& dominioServico) {
  // ".localhost:9000" loses its port and is tested as "s3.localhost". A bracketed literal is
  // refused, since no label can stand before it.
  const std::string host = HostSemPorta(dominioServico);
  // Endpoint hosts are a label written right before the domain: "s3" stands for any of them.
  return !host.empty() && host.front() != '[' && HostLocal("s3" + host);
}

void ConferirEnderecoHttps(const std::string& configuracao, const std::string& endereco) {
  const std::string prefixo = Minusculas(endereco.substr(0, std::string(kPrefixoHttps).size()));
  const std::string resto = endereco.substr(std::min(endereco.size(), prefixo.size()));
  if (prefixo != kPrefixoHttps || resto.empty() || resto.front() == '/') {
    throw EConfiguracaoInsegura("Configuração " + configuracao +
                                " recusada: o endereço deve começar com https:// e um servidor");
  }
}

void ConferirTransporte(const TTransporte& transporte) {
  if (!transporte.enderecoRelease.empty()) {
    ConferirEnderecoHttps("[release] web_address", transporte.enderecoRelease);
  }
  if (!transporte.siteDownload.empty()) {
    ConferirEnderecoHttps("[release] download_site", transporte.siteDownload);
  }
  const std::string protocolo = Minusculas(transporte.protocoloArmazenamento);
  // An empty or unknown protocol matches neither branch and reaches the final throw.
  if (protocolo == "https") return;
  if (protocolo == "http") {
    if (DominioLocal(transporte.dominioServico)) return;
    throw EConfiguracaoInsegura(
        "Configuração [storage] protocol=http recusada: só é aceita para um armazenamento neste "
        "computador (127.0.0.1, ::1, localhost)");
  }
  throw EConfiguracaoInsegura("Configuração [storage] protocol recusada: use https");
}

}  // namespace release
