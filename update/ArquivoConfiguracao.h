#pragma once
// The copy of the system's configuration file to the new executable's name.
#include <string>

// Writes the lines of `pOrigem` to `pDestino`, replacing it, each line ended by CR LF. The
// byte-order mark of the source (UTF-8, UTF-16 LE or BE) is kept with its encoding; without
// one the bytes of each line are copied as they are. Lines may end in CR LF, LF or CR.
// The new file appears only once complete. Throws std::runtime_error when a file cannot be
// read or written, and EConfiguracao, naming the line, when a UTF-16 source is not whole
// UTF-16 text (a lone surrogate, a NUL, a byte missing); the old `pDestino` then stays as it
// was.
void CopiarArquivoConfiguracao(const std::string& pOrigem, const std::string& pDestino);
