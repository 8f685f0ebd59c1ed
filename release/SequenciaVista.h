#pragma once
// What this installation has seen of signed manifests, kept in small files beside the
// executable: the highest sequence, so that an older signed release cannot be served again;
// whether a manifest with an expiry was accepted, so that one without cannot come back; and
// the maker's key learnt from a published key change.
#include <cstdint>
#include <optional>
#include <string>

namespace release {

inline const char kArquivoSequencia[] = "atualizador.sequencia";
inline const char kArquivoValidade[] = "atualizador.validade";
inline const char kArquivoChave[] = "atualizador.chave";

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

  // Whether a manifest with an expiry was accepted since the sequence file was made.
  bool AceitouValidade() const;
  // Keeps that the manifest accepted carries the expiry `validade`.
  void AceitarValidade(const std::string& validade);

  // The key learnt from key changes followed from the settings key `chaveConfigurada`;
  // nothing when none was, or when it was from another settings key: a key written in the
  // settings on purpose wins. A file that cannot be read raises ERelease naming it.
  std::optional<std::string> ChaveAprendida(const std::string& chaveConfigurada) const;
  // Keeps `chave` as the maker's key for the settings key `chaveConfigurada`.
  void AprenderChave(const std::string& chaveConfigurada, const std::string& chave);

  const std::string& Caminho() const { return FCaminho; }
  std::string CaminhoValidade() const { return AoLado(kArquivoValidade); }
  std::string CaminhoChave() const { return AoLado(kArquivoChave); }

 private:
  std::string AoLado(const char* nome) const;
  // Atomically, as the sequence; not at all when the file holds it already.
  static void Gravar(const std::string& caminho, const std::string& texto);

  std::string FCaminho;
};

}  // namespace release
