#pragma once
// Files the updater writes are never left half-written: the bytes go under a temporary name
// beside the target and take its name only once complete, so a failure (a full disk, a
// killed run) leaves the old file as it was. Whole contents: base::WriteWholeFile.
#include <string>

#include "platform/Platform.h"

// A file step that must succeed: throws `pPasso` + ": " + the system's reason when it failed.
void ExigirPasso(const platform::FileResult& pResultado, const std::string& pPasso);

// Copies `pOrigem` over `pDestino`. Throws "Não foi possível copiar ... para ...: cause".
void CopiarArquivoInteiro(const std::string& pOrigem, const std::string& pDestino);

// True when both files can be read and hold the same bytes.
bool MesmoConteudo(const std::string& pUm, const std::string& pOutro);

// A free backup name for `pNome` (relative to `pPasta`, the result too): the day's
// ("20261215_X.exe") keeps the file as it was before the first change of that day; later
// changes take the minute's name, then the second's, then that with a counter. A backup is
// never overwritten, and there is always a free name.
std::string NomeDoBackup(const std::string& pPasta, const std::string& pNome);
