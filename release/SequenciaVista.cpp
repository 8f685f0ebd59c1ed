#include "release/SequenciaVista.h"

#include "base/PartialFile.h"
#include "platform/Platform.h"
#include "release/Arquivos.h"
#include "release/ErrosRelease.h"

namespace release {

std::uint64_t TSequenciaVista::Ler() const {
  if (!platform::NameExists(FCaminho)) return 0;
  std::string texto = LerArquivo(FCaminho);
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
  std::uint64_t valor = 0;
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
  if (sequencia <= vista) return;
  try {
    base::WriteWholeFile(FCaminho, std::to_string(sequencia) + "\n");
  } catch (const std::exception& erro) {
    throw ERelease(erro.what());
  }
}

}  // namespace release
