/*
 * Carries a manifest's expiry inside its key map, as an empty entry whose name holds the time.
 * DefinirValidade writes that entry from the clock and ValidadeDoManifesto reads it back, refusing
 * one that is repeated, malformed or not empty. The time it returns is the text that
 * ValidadeVencida compares and ValidadeLegivel rearranges, and both count on its fixed layout.
 */
#include "release/Validade.h"

#include <chrono>
#include <cstdio>

#include "platform/Clock.h"
#include "release/Conteudo.h"
#include "release/ErrosRelease.h"

namespace release {

namespace {

std::string MomentoUtc(std::chrono::sys_seconds momento) {
  // Flooring to the day leaves the time since midnight as the remainder that hh_mm_ss splits.
  const std::chrono::sys_days dia = std::chrono::floor<std::chrono::days>(momento);
  const std::chrono::year_month_day data(dia);
  const std::chrono::hh_mm_ss hora(momento - dia);
  char texto[32];
  std::snprintf(texto, sizeof texto, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<int>(data.year()), static_cast<unsigned>(data.month()),
                static_cast<unsigned>(data.day()), static_cast<int>(hora.hours().count()),
                static_cast<int>(hora.minutes().count()), static_cast<int>(hora.seconds().count()));
  return texto;
}

const std::string& Sha256DoVazio() {
  static const std::string sha = ConteudoDosBytes("").sha256hex;
  return sha;
}

[[noreturn]] void ValidadeInvalida(const std::string& motivo) {
  throw EManifestoInvalido("Manifesto de release inválido: " + motivo);
}

}  // namespace

bool EntradaDeValidade(const std::string& chave) { return chave.rfind(kPrefixoValidade, 0) == 0; }

std::optional<std::string> ValidadeDoManifesto(const TManifesto& manifesto) {
  std::optional<std::string> validade;
  // The map is ordered, so entries with the prefix stand together and the loop ends at the first
  // key without it.
  for (auto item = manifesto.chaves.lower_bound(kPrefixoValidade);
       item != manifesto.chaves.end() && EntradaDeValidade(item->first); ++item) {
    if (validade) ValidadeInvalida("mais de uma validade");
    // sizeof counts the closing null, so 10 - 1 = 9 characters are dropped.
    const std::string momento = item->first.substr(sizeof kPrefixoValidade - 1);
    if (!MomentoValidoManifesto(momento)) ValidadeInvalida("validade mal formada: " + momento);
    if (item->second.size != 0 || item->second.sha256hex != Sha256DoVazio() || item->second.patch) {
      ValidadeInvalida("a entrada da validade não é vazia");
    }
    validade = momento;
  }
  return validade;
}

void DefinirValidade(TManifesto& manifesto, unsigned dias) {
  // An old entry with another time would stay beside the new one, and ValidadeDoManifesto refuses
  // two.
  std::erase_if(manifesto.chaves, [](const auto& item) { return EntradaDeValidade(item.first); });
  const auto momento =
      std::chrono::floor<std::chrono::seconds>(platform::clock::Now()) + std::chrono::days(dias);
  manifesto.chaves[kPrefixoValidade + MomentoUtc(momento)] = {Sha256DoVazio(), 0};
}

bool ValidadeVencida(const std::string& validade) {
  // One fixed form: the order of the texts is the order of the times.
  return MomentoManifesto() > validade;
}

std::string ValidadeLegivel(const std::string& validade) {
  // Positions rely on "2027-03-18T12:00:00Z": 8 gives "18", 5 "03", 0 "2027" and 11 "12:00:00".
  return validade.substr(8, 2) + "/" + validade.substr(5, 2) + "/" + validade.substr(0, 4) + " " +
         validade.substr(11, 8) + " UTC";
}

}  // namespace release
