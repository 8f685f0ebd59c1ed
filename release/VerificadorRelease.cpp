/*
 * Establishes which signed manifest an operation may rely on, then holds downloaded content to it.
 * The TVerificadorRelease constructor does the whole check: it fetches the manifest and its
 * signature, finds the key that signed them by following published key changes, reads the
 * manifest, and tests expiry and sequence. What was accepted is recorded in TSequenciaVista after
 * those tests, so a refused manifest leaves no trace there. Once constructed, the object answers
 * lookups by bucket key or by full address. ConferirNoArmazenamento is a separate check that uses
 * the store's own record and no signature.
 */
#include "release/VerificadorRelease.h"

#include <optional>
#include <set>

#include "release/Assinatura.h"
#include "release/ErrosRelease.h"
#include "release/TrocaChave.h"
#include "release/Validade.h"

namespace release {

namespace {

void ConferirListado(const std::map<std::string, TEntradaManifesto>& listados,
                     const std::string& nome, const TConteudo& conteudo) {
  const auto entrada = listados.find(nome);
  // A file the manifest does not list is refused just like one whose content differs.
  if (entrada == listados.end()) {
    throw EConteudoDiferente("Arquivo " + nome + " não consta do manifesto de release assinado");
  }
  ConferirComEsperado(nome, conteudo, entrada->second.size, entrada->second.sha256hex);
}

// Turns an absent object into an error, so a missing manifest or signature cannot pass for an
// unsigned release. Failures raised by the store itself pass through.
std::string BaixarObrigatorio(IArmazenamentoRelease& armazenamento, const std::string& chave) {
  std::optional<std::string> bytes = armazenamento.Baixar(chave);
  if (!bytes) {
    throw EManifestoInvalido("Manifesto de release ausente no armazenamento (" + chave +
                             "): a release não pode ser conferida");
  }
  return *bytes;
}

// "https://host/a//b" -> "https://host/a/b"; the "//" after the scheme stays.
std::string EnderecoSemBarrasRepetidas(const std::string& endereco) {
  const std::size_t caminho = endereco.find("://");
  if (caminho == std::string::npos) return endereco;
  std::string resultado = endereco.substr(0, caminho + 3);
  for (std::size_t i = caminho + 3; i < endereco.size(); ++i) {
    if (endereco[i] == '/' && !resultado.empty() && resultado.back() == '/' &&
        resultado.size() > caminho + 3) {
      continue;
    }
    resultado += endereco[i];
  }
  return resultado;
}

const char kAssinaturaInvalida[] =
    "Assinatura do manifesto de release inválida: o manifesto não foi assinado pela chave de "
    "[release] public_key";

// Why a manifest `chave` does not verify is refused, when no change of that key is published.
std::string SemTroca(const std::string& chave, int passo, const TSequenciaVista& sequencia,
                     bool aprendida) {
  // A followed change is reported first, even when the starting key was a learnt one, because the
  // key that failed is then the one the changes led to.
  if (passo > 0) {
    return "Assinatura do manifesto de release inválida: o manifesto não foi assinado pela "
           "chave " +
           chave +
           ", a que as trocas de chave publicadas levam, e nenhuma troca dela foi publicada";
  }
  if (aprendida) {
    return "Assinatura do manifesto de release inválida: o manifesto não foi assinado pela "
           "chave do fabricante guardada em " +
           sequencia.CaminhoChave() +
           " (aprendida de uma troca de chave publicada), e nenhuma troca dela foi publicada";
  }
  return kAssinaturaInvalida;
}

// The change of `chave` the bucket holds, verified with `chave` itself.
std::optional<TTrocaChave> TrocaPublicada(IArmazenamentoRelease& armazenamento,
                                          const std::string& chave) {
  const std::optional<std::string> texto = armazenamento.Baixar(ChaveDaTroca(chave));
  // No statement means that the key was not changed, which the caller reports. A statement without
  // its signature is an error instead.
  if (!texto) return std::nullopt;
  const std::optional<std::string> assinatura = armazenamento.Baixar(ChaveAssinaturaDaTroca(chave));
  // The signature is checked over the raw bytes before LerTrocaChave parses them, so unsigned text
  // does not reach the parser.
  if (!assinatura || !VerificarEd25519(chave, *texto, *assinatura)) {
    throw EManifestoInvalido("A troca de chave publicada em " + ChaveDaTroca(chave) +
                             " não foi assinada pela chave " + chave +
                             ": recusada, o manifesto não foi aceito");
  }
  TTrocaChave troca = LerTrocaChave(*texto);
  // The signature shows who wrote the statement, not which key it changes. Without this test, a
  // statement about another key would move the chain on.
  if (troca.atual != chave) {
    throw EManifestoInvalido("A troca de chave publicada em " + ChaveDaTroca(chave) +
                             " é de outra chave: recusada, o manifesto não foi aceito");
  }
  return troca;
}

// The key that signed the manifest: `chave`, or the one the published changes lead to from
// it, each stated by the key before it.
std::string ChaveQueAssina(IArmazenamentoRelease& armazenamento, const std::string& bytes,
                           const std::string& assinatura, std::string chave,
                           const TSequenciaVista& sequencia, bool aprendida) {
  // Holds the starting key too, so a chain A to B to A is caught when A comes back.
  std::set<std::string> vistas{chave};
  // passo counts the changes followed so far. When A has been replaced by B, the manifest fails
  // with A at step 0, the change is fetched, and B is tried at step 1.
  for (int passo = 0;; ++passo) {
    if (VerificarEd25519(chave, bytes, assinatura)) return chave;
    // The test comes after the signature check, so the key reached by the 16th change is still
    // tried; a 17th change is not fetched.
    if (passo == kTrocasChaveMaximas) {
      throw EManifestoInvalido("Assinatura do manifesto de release inválida: mais de " +
                               std::to_string(kTrocasChaveMaximas) +
                               " trocas de chave seguidas; o manifesto não foi aceito");
    }
    const std::optional<TTrocaChave> troca = TrocaPublicada(armazenamento, chave);
    if (!troca) throw EManifestoInvalido(SemTroca(chave, passo, sequencia, aprendida));
    if (!vistas.insert(troca->nova).second) {
      throw EManifestoInvalido("As trocas de chave publicadas voltam à chave " + troca->nova +
                               ": recusadas, o manifesto não foi aceito");
    }
    chave = troca->nova;
  }
}

// An expired manifest, or one without expiry where one with it was accepted, is refused
// before anything is kept.
void ConferirValidade(const TManifesto& manifesto, const std::optional<std::string>& validade,
                      const TSequenciaVista& sequencia) {
  const std::string qual =
      "O manifesto de release assinado (sequência " + std::to_string(manifesto.sequencia) + ")";
  if (validade && ValidadeVencida(*validade)) {
    throw EManifestoVencido(
        qual + " venceu em " + ValidadeLegivel(*validade) +
        ": nenhum arquivo foi baixado nem instalado. Peça ao fabricante que renove o manifesto "
        "(atualizador --renovar) ou publique uma nova release, e execute de novo.");
  }
  // Without this refusal, a manifest that simply omits the expiry would escape the expiry test
  // above.
  if (!validade && sequencia.AceitouValidade()) {
    throw EManifestoVencido(
        qual + " não tem validade, e esta instalação já aceitou manifestos com validade (" +
        sequencia.CaminhoValidade() +
        "): recusado, nenhum arquivo foi baixado nem instalado. Peça ao fabricante que "
        "renove o manifesto (atualizador --renovar) ou publique uma nova release.");
  }
}

}  // namespace

TConferencia ConferirNoArmazenamento(IArmazenamentoRelease& armazenamento, const std::string& chave,
                                     const TConteudo& conteudo,
                                     const TRegistroPublicado* daListagem) {
  // The listing's record spares a HEAD request for each file.
  if (daListagem) return ConferirComRegistro(chave, conteudo, *daListagem);
  const std::optional<TRegistroPublicado> registro = armazenamento.Cabecalho(chave);
  if (!registro) {
    throw EConteudoDiferente("Arquivo " + chave + " não consta do armazenamento de releases");
  }
  return ConferirComRegistro(chave, conteudo, *registro);
}

// Checks signature and form with exactly the key given. Key changes, expiry and sequence are
// handled by the TVerificadorRelease constructor alone.
TManifesto VerificarManifesto(const std::string& bytes, const std::string& assinaturaBase64,
                              const std::string& chavePublicaBase64) {
  if (!VerificarEd25519(chavePublicaBase64, bytes, assinaturaBase64)) {
    throw EManifestoInvalido(kAssinaturaInvalida);
  }
  // Only bytes the maker signed are read.
  return LerManifesto(bytes);
}

TVerificadorRelease::TVerificadorRelease(IArmazenamentoRelease& armazenamento,
                                         const std::string& chavePublicaBase64,
                                         TSequenciaVista& sequencia) {
  // A key the setting cannot hold is named as such, before any request.
  ConferirChavePublica(chavePublicaBase64);
  // A key learnt earlier replaces the setting as the starting point, so changes already followed
  // are not fetched again.
  const std::optional<std::string> aprendida = sequencia.ChaveAprendida(chavePublicaBase64);
  const std::string inicial = aprendida.value_or(chavePublicaBase64);
  const std::string bytes = BaixarObrigatorio(armazenamento, kChaveManifesto);
  const std::string assinatura = BaixarObrigatorio(armazenamento, kChaveAssinatura);
  // The key returned may differ from inicial. In that case it is stored at the end, under the
  // settings key rather than under the learnt one, because ChaveAprendida looks it up by the
  // setting.
  const std::string chave =
      ChaveQueAssina(armazenamento, bytes, assinatura, inicial, sequencia, aprendida.has_value());
  // Only bytes the maker signed are read.
  FManifesto = LerManifesto(bytes);
  // The expiry comes before Aceitar: an expired manifest with a higher sequence would otherwise
  // raise the stored number and then be refused.
  const std::optional<std::string> validade = ValidadeDoManifesto(FManifesto);
  ConferirValidade(FManifesto, validade, sequencia);
  // Raises for a sequence lower than the highest seen, before the expiry mark or a new key is
  // written.
  sequencia.Aceitar(FManifesto.sequencia);
  if (validade) sequencia.AceitarValidade(*validade);
  // From now on the old key's manifests are refused.
  if (chave != inicial) sequencia.AprenderChave(chavePublicaBase64, chave);
}

void TVerificadorRelease::ConferirChave(const std::string& chave, const TConteudo& conteudo) const {
  ConferirListado(FManifesto.chaves, chave, conteudo);
}

void TVerificadorRelease::ConferirEndereco(const std::string& endereco,
                                           const TConteudo& conteudo) const {
  // A web server reads "a//b" as "a/b", and the program's own addresses hold such doubled
  // separators: the maker lists each file once, in either form.
  const std::string procurado = EnderecoSemBarrasRepetidas(endereco);
  for (const auto& [listado, entrada] : FManifesto.enderecos) {
    if (EnderecoSemBarrasRepetidas(listado) == procurado) {
      ConferirComEsperado(endereco, conteudo, entrada.size, entrada.sha256hex);
      return;
    }
  }
  // Reached when no listed address matches even after normalising, so the exact lookup fails too
  // and raises the error for an unlisted file.
  ConferirListado(FManifesto.enderecos, endereco, conteudo);
}

}  // namespace release
