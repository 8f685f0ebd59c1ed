#pragma once
// The highest manifest sequence this installation has seen, kept in a small file beside
// the executable, so that an older signed release cannot be served again.
#include <cstdint>
#include <string>

namespace release {

inline const char kArquivoSequencia[] = "atualizador.sequencia";

class TSequenciaVista {
 public:
  explicit TSequenciaVista(std::string caminho) : FCaminho(std::move(caminho)) {}

  // 0 when the file does not exist yet. A file that does not hold one decimal number raises
  // ERelease naming it: treating it as 0 would open the door to an older release.
  std::uint64_t Ler() const;
  // Whether this installation has accepted a signed manifest: the file exists, whatever it
  // holds. Only deleting it on purpose takes the installation back to unsigned releases.
  bool AceitouManifesto() const;
  // Accepts a manifest's sequence: a lower one than the highest seen raises
  // ERetrocessoManifesto; a higher one is written (atomically) as the new highest.
  void Aceitar(std::uint64_t sequencia);

  const std::string& Caminho() const { return FCaminho; }

 private:
  std::string FCaminho;
};

}  // namespace release
