#pragma once
// The time after which a signed manifest is no longer accepted. Installations of before
// refuse any manifest member they do not know, so it travels as an entry of "keys" that
// names no file:
//
//   "validade/2027-03-18T12:00:00Z": {"sha256": "<SHA-256 of nothing>", "size": 0}
//
// Never downloaded: no object of the bucket has that key.
#include <optional>
#include <string>

#include "release/Manifesto.h"

namespace release {

inline const char kPrefixoValidade[] = "validade/";
inline constexpr unsigned kDiasValidadePadrao = 90;
inline constexpr unsigned kDiasValidadeMaximo = 3650;

bool EntradaDeValidade(const std::string& chave);
// The manifest's expiry (UTC, the manifest's form); nothing for one made without it. Raises
// EManifestoInvalido for two such entries, a malformed time or an entry that is not empty.
std::optional<std::string> ValidadeDoManifesto(const TManifesto& manifesto);
// Puts the expiry `dias` days after the one clock's time in place of any the manifest had.
void DefinirValidade(TManifesto& manifesto, unsigned dias);
// True once the one clock has passed `validade`.
bool ValidadeVencida(const std::string& validade);
// "18/03/2027 12:00:00 UTC", for the operator.
std::string ValidadeLegivel(const std::string& validade);

}  // namespace release
