#pragma once
// Unpacking of the ZIP packages of the update run (DLLs, schemas, reports).
#include <string>

// Extracts every entry of the ZIP archive `pArquivo` below `pPasta`: subfolders are
// created, existing files are overwritten. Every entry name is checked before anything is
// written: a name that is absolute, carries a drive or climbs with "..", and a symbolic
// link, refuse the whole archive. Each file is written to a temporary name first, so a
// damaged entry never replaces a good file. Throws std::runtime_error with the reason.
// Returns the number of entries.
size_t ExtrairPacote(const std::string& pArquivo, const std::string& pPasta);
