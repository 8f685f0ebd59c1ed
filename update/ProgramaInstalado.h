#pragma once
// Which ERP program the program folder holds, and its version, as the window shows it.
#include <string>

// "Instalada: OrvantaERP.exe 20.2.0.15": the program the updates replace in the program
// folder `pPastaPrograma` (with its trailing separator), OrvantaERP.exe when present, else
// VEK.exe; or why no version can be shown.
std::string TextoProgramaInstalado(const std::string& pPastaPrograma);
