#pragma once
// Releases for computers without internet: a version written to a folder (a USB stick) as
// the bucket lays it out, a LAN mirror kept current from the store, and the check of either
// against the maker's signature. A bundle and a mirror folder are the same thing: the signed
// manifest and its signature exactly as in the bucket, and each key's file under its key.
#include <chrono>
#include <functional>
#include <string>

#include "update/Armazenamento.h"
#include "update/Configuracoes.h"
#include "update/Relatores.h"

// The keys a bundle holds, one a line, when it holds less than the whole manifest.
inline const char kConteudoDoPacote[] = "atualizador/conteudo.txt";

// --exportar: the version's files, the packages, the patches the manifest lists for them and
// `pExecutavel` (the running updater) into `pPasta`; the manifest and its signature last.
// Resumable: a file already there as published is not fetched again. Needs the maker's key.
void ExportarVersao(const TConfiguracoes& pConfiguracoes, IArmazenamento& pArmazenamento,
                    TRelatores& pRelatores, const std::string& pEntradaVersao,
                    const std::string& pPasta, const std::string& pExecutavel);

// --espelhar: every key of the store's signed manifest into `pPasta`, the manifest and its
// signature last, under the lock file of that folder (another run there is waited for up to
// `pEspera`, then it is busy). Safe to kill at any moment; a second run fetches only what is
// missing or changed.
void EspelharArmazenamento(const TConfiguracoes& pConfiguracoes, IArmazenamento& pArmazenamento,
                           TRelatores& pRelatores, const std::string& pPasta,
                           std::chrono::milliseconds pEspera);

// --conferir: the folder's manifest against the maker's key and the installation's sequence,
// then every file it should hold against it. Raises, naming what is missing or different.
void ConferirPasta(const TConfiguracoes& pConfiguracoes, TRelatores& pRelatores,
                   const std::string& pPasta);
