/*
 * Keeps what an installation has already accepted as small text files: the highest manifest
 * sequence in FCaminho, and an expiry and a learned key in files of their own. Aceitar reads the
 * stored sequence through Ler before it writes, so the number can only grow while the file exists.
 * A missing file means nothing was seen, whereas unreadable content raises ERelease instead of
 * passing for a fresh start.
 */
#include "release/SequenciaVista.h"

#include "base/PartialFile.h"
#include "base/Path.h"
#include "platform/Platform.h"
#include "release/Arquivos.h"
#include "release/Assinatura.h"
#include "release/ErrosRelease.h"

namespace release {

std::uint64_t TSequenciaVista::Ler() const {
  if (!platform::NameExists(FCaminho)) return 0;
  std::string texto = LerArquivo(FCaminho);
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
  std::uint64_t valor = 0;
  // The largest 64-bit value has 20 digits; a 20-digit number above it passes this check, and
  // stoull then throws, which also marks the text invalid.
  bool valido = !texto.empty() && texto.size() <= 20;
  for (char c : texto) {
    if (c < '0' || c > '9') valido = false;
  }
  if (valido) {
    try {
      valor = std::stoull(texto);
    } catch (const std::exception&) {
      valido = false;
    }
  }
  if (!valido) {
    throw ERelease("Arquivo " + FCaminho +
                   " ilegível: deveria guardar o número do último manifesto aceito");
  }
  return valor;
}

bool TSequenciaVista::AceitouManifesto() const { return platform::NameExists(FCaminho); }

void TSequenciaVista::Aceitar(std::uint64_t sequencia) {
  const std::uint64_t vista = Ler();
  if (sequencia < vista) {
    throw ERetrocessoManifesto("Manifesto de release com sequência " + std::to_string(sequencia) +
                               ", anterior a " + std::to_string(vista) +
                               " já vista nesta instalação: versão antiga recusada");
  }
  // With 7 stored, 6 has already raised, 7 returns here without touching the file, and 8 is
  // written.
  if (sequencia <= vista) return;
  try {
    base::WriteWholeFile(FCaminho, std::to_string(sequencia) + "\n");
  } catch (const std::exception& erro) {
    throw ERelease(erro.what());
  }
}

bool TSequenciaVista::AceitouValidade() const {
  // Deleting the sequence file on purpose forgets all that was seen.
  return AceitouManifesto() && platform::NameExists(CaminhoValidade());
}

void TSequenciaVista::AceitarValidade(const std::string& validade) {
  Gravar(CaminhoValidade(), validade + "\n");
}

std::optional<std::string> TSequenciaVista::ChaveAprendida(
    const std::string& chaveConfigurada) const {
  const std::string caminho = CaminhoChave();
  if (!platform::NameExists(caminho)) return std::nullopt;
  const std::string texto = LerArquivo(caminho);
  const std::string configurada = "configurada=";
  const std::string chave = "\nchave=";
  const std::size_t meio = texto.find(chave);
  const auto legivel = [&] {
    // The prefix test comes first so that an empty file returns before back() is called. It also
    // guarantees that meio is at least the prefix length, which the subtraction below relies on.
    if (texto.rfind(configurada, 0) != 0 || meio == std::string::npos || texto.back() != '\n')
      return false;
    try {
      ConferirChavePublica(
          texto.substr(meio + chave.size(), texto.size() - meio - chave.size() - 1));
      return true;
    } catch (const ERelease&) {
      return false;
    }
  };
  if (!legivel()) {
    throw ERelease("Arquivo " + caminho +
                   " ilegível: deveria guardar a chave do fabricante aprendida de uma troca de "
                   "chave. Apague-o para voltar à chave de [release] public_key");
  }
  // A learned key counts only for the configured key it was learned under; once the configuration
  // changes, it is ignored and the file stays.
  if (texto.substr(configurada.size(), meio - configurada.size()) != chaveConfigurada) {
    return std::nullopt;
  }
  // The final -1 drops the closing newline: for "configurada=A\nchave=B\n", meio is 13, the key
  // starts at 20 and its length is 22-13-7-1 = 1.
  return texto.substr(meio + chave.size(), texto.size() - meio - chave.size() - 1);
}

void TSequenciaVista::AprenderChave(const std::string& chaveConfigurada, const std::string& chave) {
  Gravar(CaminhoChave(), "configurada=" + chaveConfigurada + "\nchave=" + chave + "\n");
}

std::string TSequenciaVista::AoLado(const char* nome) const {
  return base::FolderOfName(FCaminho) + nome;
}

void TSequenciaVista::Gravar(const std::string& caminho, const std::string& texto) {
  // Identical content is not rewritten.
  if (platform::NameExists(caminho) && LerArquivo(caminho) == texto) return;
  try {
    base::WriteWholeFile(caminho, texto);
  } catch (const std::exception& erro) {
    throw ERelease(erro.what());
  }
}

}  // namespace release
