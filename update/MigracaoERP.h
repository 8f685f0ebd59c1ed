#pragma once
// The move from the old executable VEK.exe to the new OrvantaERP.exe: the configuration file,
// the desktop shortcuts, and the retirement of VEK.exe, as one journaled swap
// (update/Transacao.h) that joins the record of the update, so that undoing the update undoes
// the move as well. All or nothing: VEK.exe goes last, and a move that failed leaves
// everything as it was for the next run to finish. Nothing is lost: the old shortcuts are
// kept in the program folder.
#include <string>
#include <vector>

#include "update/Relatores.h"
#include "update/Transacao.h"

// After the program file `pNome` was put in place in `pPastaPrograma` (with its trailing
// separator): when the name holds "ERP" and OrvantaERP.exe is there, makes whatever part of
// the move still waits, VEK.exe's retirement last. `pRegistro`: Continuacao when this run's
// update swapped files, whose record the move then joins. Throws with the reason when the
// move fails; nothing of it stays then. False when the move does not concern `pNome`.
bool AposentarVEK(const std::string& pPastaPrograma, const std::string& pPastaInstalacao,
                  const std::string& pNome, const TRelatores& pRelatores,
                  transacao::TRegistro pRegistro = transacao::TRegistro::Atualizacao,
                  const transacao::TAntesDoPasso& pAntesDoPasso = {});

// A move that could not be made (a Public desktop without rights) waits, recorded in the
// program folder (transacao::kMudancaPendente) with its reason, until a run makes it.
bool MudancaParaERPPendente(const std::string& pPastaPrograma);
void RegistrarMudancaPendente(const std::string& pPastaPrograma, const std::string& pMotivo);
void EsquecerMudancaPendente(const std::string& pPastaPrograma);

// The steps of the move that wait, their new files staged in the program folder's
// transacao::kPreparo: Exe/VEK.ini copied to Exe/OrvantaERP.ini under the installation base
// when the first exists and the second does not, then CriarAtalhoERP's. Throws when a new
// file cannot be made.
std::vector<TTroca> MigrarConfiguracaoERP(const std::string& pPastaPrograma,
                                          const std::string& pPastaInstalacao);
// VEK.lnk replaced by "ORVANTA ERP.lnk" on the user's and on the Public desktop, wherever
// VEK.lnk is: the new shortcut is placed before the old one goes to the program folder.
std::vector<TTroca> CriarAtalhoERP(const std::string& pPastaPrograma,
                                   const std::string& pPastaInstalacao);

// The places of the move as the system and the session tell them now: the configuration
// file's folder under the installation base, the user's and the Public desktop.
transacao::TLugares LugaresDaMudanca(const std::string& pPastaInstalacao);

// A free name in the program folder for the current bytes of `pTroca`'s file: a dated name
// beside a program file; for a file outside, one that also tells its place.
std::string NomeDoBackupDe(const std::string& pPastaPrograma, const TTroca& pTroca);

// The installation base: `pPastaInstalacao` upper-cased, without any folder named "EXE".
std::string BaseInstalacao(const std::string& pPastaInstalacao);
