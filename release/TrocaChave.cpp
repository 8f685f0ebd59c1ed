#include "release/TrocaChave.h"

#include <sstream>

#include "base/Text.h"
#include "release/Assinatura.h"
#include "release/Conteudo.h"
#include "release/ErrosRelease.h"
#include "release/Manifesto.h"

namespace release {

namespace {

constexpr std::size_t kTamanhoMaximo = 512;  // three short lines

[[noreturn]] void TrocaInvalida(const std::string& motivo) {
  throw EManifestoInvalido("Troca de chave publicada inválida: " + motivo);
}

// One spelling of a key: its Base64 without blanks, so that a statement names it as the
// installation's setting does.
void ConferirChave(const std::string& chave, const char* nome) {
  try {
    ConferirChavePublica(chave);
    if (base::Base64(DeBase64(chave)) != chave) throw EChaveInvalida("");
  } catch (const ERelease&) {
    TrocaInvalida(std::string("a chave \"") + nome + "\" não é uma chave pública Ed25519");
  }
}

void ConferirCampos(const TTrocaChave& troca) {
  ConferirChave(troca.atual, "atual");
  ConferirChave(troca.nova, "nova");
  if (troca.atual == troca.nova) TrocaInvalida("a chave nova é a atual");
  if (!MomentoValidoManifesto(troca.momento)) TrocaInvalida("momento mal formado");
}

// The value of the line `nome=...`, which must come next.
std::string Campo(std::istringstream& linhas, const std::string& nome) {
  std::string linha;
  if (!std::getline(linhas, linha) || linhas.eof() || linha.rfind(nome + "=", 0) != 0) {
    TrocaInvalida("falta a linha " + nome + "=");
  }
  return linha.substr(nome.size() + 1);
}

}  // namespace

std::string ChaveDaTroca(const std::string& chavePublicaBase64) {
  const std::string bytes = DeBase64(chavePublicaBase64);
  return kPastaTrocasChave + ConteudoDosBytes(bytes).sha256hex.substr(0, 16) + ".txt";
}

std::string ChaveAssinaturaDaTroca(const std::string& chavePublicaBase64) {
  return ChaveDaTroca(chavePublicaBase64) + ".sig";
}

std::string SerializarTrocaChave(const TTrocaChave& troca) {
  ConferirCampos(troca);
  return "atual=" + troca.atual + "\nnova=" + troca.nova + "\nmomento=" + troca.momento + "\n";
}

TTrocaChave LerTrocaChave(const std::string& bytes) {
  if (bytes.size() > kTamanhoMaximo) TrocaInvalida("texto grande demais");
  std::istringstream linhas(bytes);
  TTrocaChave troca;
  troca.atual = Campo(linhas, "atual");
  troca.nova = Campo(linhas, "nova");
  troca.momento = Campo(linhas, "momento");
  ConferirCampos(troca);
  // One spelling of one statement: anything after, or another layout, is refused.
  if (SerializarTrocaChave(troca) != bytes) TrocaInvalida("texto fora da forma");
  return troca;
}

}  // namespace release
