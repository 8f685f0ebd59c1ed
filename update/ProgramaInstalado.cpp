/*
 * The first of the two files that exists decides the text, so an OrvantaERP.exe without a version
 * is reported as such even beside a VEK.exe that has one.
 */
#include "update/ProgramaInstalado.h"

#include "platform/Platform.h"

std::string TextoProgramaInstalado(const std::string& pPastaPrograma) {
  for (const std::string nome : {"OrvantaERP.exe", "VEK.exe"}) {
    const std::string caminho = platform::ResolveCase(pPastaPrograma + nome);
    if (!platform::FileExists(caminho)) continue;
    const auto versao = platform::FileVersion(caminho);
    return versao ? "Instalada: " + nome + " " + *versao : nome + " sem versão";
  }
  return "Nenhum programa do ERP instalado em " + pPastaPrograma;
}
