#pragma once
// The install batch file "instalacao.bat" and the command lines that the database server
// tools write into it. Plain C++, so the lines can be built for either system anywhere.
#include <functional>
#include <string>
#include <vector>

namespace lote {

// Who reads the batch: cmd on Windows, /bin/sh -e elsewhere.
enum class TInterpretador { Cmd, Sh };

struct TEstilo {
  char separador;
  TInterpretador interpretador;
};

TEstilo EstiloDaPlataforma();
TEstilo EstiloWindows();

// A path made ready to stand between double quotes in a batch line, so that it cannot change
// the command. Throws std::runtime_error for a double quote or a line break; doubles "%" for
// cmd; escapes $ ` \ for /bin/sh.
std::string CaminhoNoLote(const std::string& pCaminho, TEstilo pEstilo);

// "firebird-3.0.64.exe" or "firebird-3.0.32.exe".
std::string NomeInstaladorFirebird(bool p64Bits);
// "migra_fb_64.zip" or "migra_fb_32.zip".
std::string NomePacoteMigracao(bool p64Bits);

// The uninstaller, quoted, with the switches that keep its wizard and boxes away.
std::string LinhaDesinstalador(const std::string& pDesinstalador, TEstilo pEstilo);
// The silent installation of the Firebird 3.0 server.
std::string LinhaInstaladorFirebird(const std::string& pPasta, const std::string& pInstalador,
                                    TEstilo pEstilo);
// 7za.exe in `pPasta` extracts `pPasta` + `pArquivo` into `pPastaSaida`, answering yes.
std::string LinhaArquivador(const std::string& pPasta, const std::string& pArquivo,
                            const std::string& pPastaSaida, TEstilo pEstilo);
// Backup of the 2.5 database with the gbak of the package unpacked in `pPastaPacote` +
// "migra_fb"; the password comes from ISC_PASSWORD.
std::string LinhaBackupGbak(const std::string& pPastaPacote, const std::string& pPastaBanco,
                            const std::string& pCaminhoBanco, TEstilo pEstilo);
// Restore of the backup over the database with the 3.0 server's gbak.
std::string LinhaRestauracaoGbak(const std::string& pGbak30, const std::string& pPastaBanco,
                                 const std::string& pCaminhoBanco, TEstilo pEstilo);

// The Firebird 2.5 uninstallers, in the order they are looked for.
std::vector<std::string> DesinstaladoresFirebird25(const std::string& pProgramFiles,
                                                   const std::string& pProgramFilesX86,
                                                   TEstilo pEstilo);
// The Firebird 3.0 server's gbak: under "Program Files" for 64 bits, "(x86)" for 32.
std::string Gbak30(const std::string& pProgramFiles, const std::string& pProgramFilesX86,
                   bool p64Bits, TEstilo pEstilo);

// The Firebird installation's commands: the first uninstaller that `pExiste` finds, if any,
// then the installer.
std::vector<std::string> ComandosInstalacaoFirebird(
    const std::string& pPastaInstalacao, bool p64Bits,
    const std::vector<std::string>& pDesinstaladores,
    const std::function<bool(const std::string&)>& pExiste, TEstilo pEstilo);
// The migration's commands, in two batches: the package (migra_fb.zip and 7za.exe in
// `pPastaTrabalho`) unpacked, then the backup and the restore. Only the second gets the
// password: the downloaded archiver never sees it.
struct TComandosMigracao {
  std::vector<std::string> descompactar;
  std::vector<std::string> backupERestauracao;
};
TComandosMigracao ComandosMigracao(const std::string& pPastaTrabalho,
                                   const std::string& pPastaBanco, const std::string& pCaminhoBanco,
                                   const std::string& pGbak30, TEstilo pEstilo);
// The IBExpert download's command: unpack the package into the folder "ibexpert".
std::vector<std::string> ComandosIBExpert(const std::string& pPastaInstalacao, TEstilo pEstilo);

// The file's text: each command on its own line ending in CR LF; for cmd each is followed by
// a line that ends the batch with the command's status when it failed (/bin/sh -e does that
// by itself).
std::string ConteudoLote(const std::vector<std::string>& pComandos, TEstilo pEstilo);

// Writes `pConteudo` (UTF-8) to `pCaminho` in the bytes the command interpreter reads
// (platform::EncodeForCommandInterpreter), replacing any earlier file. Throws
// std::runtime_error when the file cannot be written.
void GravarArquivoLote(const std::string& pCaminho, const std::string& pConteudo);

}  // namespace lote
