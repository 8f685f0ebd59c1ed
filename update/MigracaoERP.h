#pragma once
// The move from the old executable VEK.exe to the new OrvantaERP.exe: the configuration file,
// the desktop shortcuts, and the retirement of VEK.exe. All or nothing, and it repairs
// itself: VEK.exe goes last, only once everything else is written, so a run that failed
// half-way leaves the move for the next one to finish.
#include <string>

#include "update/Relatores.h"

// After the program file `pNome` was put in place in `pPastaPrograma` (with its trailing
// separator): when the name holds "ERP" and OrvantaERP.exe is there, finishes whatever part
// of the move still waits (MigrarConfiguracaoERP), then retires VEK.exe to its dated name.
// Throws with the reason when a step fails; VEK.exe then stays.
void AposentarVEK(const std::string& pPastaPrograma, const std::string& pPastaInstalacao,
                  const std::string& pNome, const TRelatores& pRelatores);

// Copies Exe/VEK.ini to Exe/OrvantaERP.ini under the installation base (the installation
// folder upper-cased without any folder named "EXE") when the first exists and the second
// does not, then CriarAtalhoERP.
void MigrarConfiguracaoERP(const std::string& pPastaInstalacao,
                           const TRelatores* pRelatores = nullptr);
// Replaces VEK.lnk by "ORVANTA ERP.lnk" on the user's and on the Public desktop, wherever
// VEK.lnk is: the new shortcut is saved before the old one goes.
void CriarAtalhoERP(const std::string& pPastaInstalacao, const TRelatores* pRelatores = nullptr);

// The installation base: `pPastaInstalacao` upper-cased, without any folder named "EXE".
std::string BaseInstalacao(const std::string& pPastaInstalacao);
