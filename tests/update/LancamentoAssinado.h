#pragma once
// A signed release sent to the test bucket as the maker sends one: the version's programs and
// the three packages under `pPasta` (laid out as the bucket), then the manifest signed with
// the test key.
#include <filesystem>
#include <map>
#include <string>

#include "ChavesTeste.h"
#include "TempFolder.h"
#include "Zip.h"
#include "release/ArmazenamentoTdmAmazon.h"
#include "release/Publicacao.h"
#include "storage/StorageSettings.h"
#include "storage/TdmAmazon.h"

inline void PublicarLancamentoAssinado(const std::string& pPasta, const std::string& pVersao,
                                       const std::map<std::string, std::string>& pProgramas,
                                       const TStorageSettings& pArmazenamento) {
  for (const auto& [nome, conteudo] : pProgramas) {
    WriteFile(pPasta + "/" + pVersao + "/" + nome, conteudo);
  }
  std::filesystem::create_directories(pPasta + "/instalacao");
  CriarZip(pPasta + "/instalacao/dll.zip", {{"a.dll", "dll nova"}});
  CriarZip(pPasta + "/instalacao/schemas.zip", {{"script/s.sql", "create"}});
  CriarZip(pPasta + "/instalacao/relatorios.zip", {{"relatorios/r.fr3", "r"}});
  TdmAmazon modulo(pArmazenamento);
  release::TArmazenamentoTdmAmazon balde(modulo);
  release::Publicar(pPasta, chaves::kPemOpenssl, balde, {});
}
