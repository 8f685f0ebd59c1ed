#pragma once
// The folders the program works on, derived from the executable's location and the
// working folder.
#include <string>

// The folder part of a folder path that ends in a separator: the trailing separator goes
// (unless it closes a root or follows another delimiter), then everything up to and
// including the last separator is kept. The program folder C:\VEK\exe\ gives C:\VEK\.
std::string ObterPastaPai(const std::string& pCaminho);

// The folder of an executable's path, with its trailing separator.
std::string PastaDoExecutavel(const std::string& pCaminhoExecutavel);
// The file named `pNome` in the running executable's folder.
std::string ArquivoAoLadoDoExecutavel(const std::string& pNome);

// The work folders of a system folder, used as given: no separator is added.
struct TPastasSistema {
  std::string script;      // system folder + "exe" + sep + "script" + sep
  std::string schemas;     // system folder + "exe" + sep
  std::string relatorios;  // the system folder
};
TPastasSistema PastasDoSistema(const std::string& pPastaSistema);

// The installation folder, with its trailing separator: the folder `pPedida` names (the
// command line's or the window's; a relative one starts at the working folder
// `pPastaTrabalho`), or the program folder when none is named, whatever the working folder
// ("Executar como administrador" starts in System32). Throws when the named folder does not
// exist.
std::string PastaInstalacao(const std::string& pPedida, const std::string& pPastaPrograma,
                            const std::string& pPastaTrabalho);
