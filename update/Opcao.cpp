/*
 * Translates between the command line's word and a TOpcao, and answers what that choice installs.
 * Options are made through the static factories, DoArgumento choosing among them, and Argumento
 * gives back the word that DoArgumento read.
 */
#include "update/Opcao.h"

#include <stdexcept>

#include "update/Texto.h"

namespace {

// DoArgumento looks words up here; a package missing from the list would be taken for a file name.
constexpr TPacote kPacotes[] = {TPacote::DLL, TPacote::Schemas, TPacote::Relatorios};

}  // namespace

const char* PalavraDoPacote(TPacote pPacote) {
  switch (pPacote) {
    case TPacote::DLL:
      return "dll";
    case TPacote::Schemas:
      return "schemas";
    case TPacote::Relatorios:
      return "relatorios";
  }
  return "";
}

std::string ArquivoDoPacote(TPacote pPacote) {
  return PalavraDoPacote(pPacote) + std::string(".zip");
}

TOpcao TOpcao::Arquivo(std::string pNome) {
  if (pNome.empty()) throw std::invalid_argument("Opção de arquivo sem nome");
  // DLL is filler: the defaulted operator== compares FPacote too, so options without a package
  // must carry the same value to compare equal.
  return TOpcao(TTipo::Arquivo, std::move(pNome), TPacote::DLL);
}

TOpcao TOpcao::VersaoInteira() { return TOpcao(TTipo::VersaoInteira, "", TPacote::DLL); }

TOpcao TOpcao::DoPacote(TPacote pPacote) { return TOpcao(TTipo::Pacote, "", pPacote); }

TOpcao TOpcao::DoArgumento(const std::string& pArgumento) {
  if (pArgumento.empty()) return VersaoInteira();
  for (const TPacote pacote : kPacotes) {
    if (pArgumento == PalavraDoPacote(pacote)) return DoPacote(pacote);
  }
  return Arquivo(pArgumento);
}

bool TOpcao::InstalaPacote(TPacote pPacote) const {
  return FTipo == TTipo::VersaoInteira || (FTipo == TTipo::Pacote && FPacote == pPacote);
}

bool TOpcao::DoNovoProduto() const {
  return FTipo == TTipo::Arquivo && texto::Contem(texto::MaiusculasAscii(FNome), "ORVANTAERP");
}

std::string TOpcao::Argumento() const {
  switch (FTipo) {
    case TTipo::Arquivo:
      return FNome;
    case TTipo::VersaoInteira:
      return "";
    case TTipo::Pacote:
      return PalavraDoPacote(FPacote);
  }
  return "";
}
