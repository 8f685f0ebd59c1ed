#include "release/VerificadorRelease.h"

#include <optional>

#include "release/Assinatura.h"
#include "release/ErrosRelease.h"

namespace release {

namespace {

void ConferirListado(const std::map<std::string, TEntradaManifesto>& listados,
                     const std::string& nome, const TConteudo& conteudo) {
  const auto entrada = listados.find(nome);
  if (entrada == listados.end()) {
    throw EConteudoDiferente("Arquivo " + nome + " não consta do manifesto de release assinado");
  }
  ConferirComEsperado(nome, conteudo, entrada->second.size, entrada->second.sha256hex);
}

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

}  // namespace

TConferencia ConferirNoArmazenamento(IArmazenamentoRelease& armazenamento, const std::string& chave,
                                     const TConteudo& conteudo,
                                     const TRegistroPublicado* daListagem) {
  if (daListagem) return ConferirComRegistro(chave, conteudo, *daListagem);
  const std::optional<TRegistroPublicado> registro = armazenamento.Cabecalho(chave);
  if (!registro) {
    throw EConteudoDiferente("Arquivo " + chave + " não consta do armazenamento de releases");
  }
  return ConferirComRegistro(chave, conteudo, *registro);
}

TManifesto VerificarManifesto(const std::string& bytes, const std::string& assinaturaBase64,
                              const std::string& chavePublicaBase64) {
  if (!VerificarEd25519(chavePublicaBase64, bytes, assinaturaBase64)) {
    throw EManifestoInvalido(
        "Assinatura do manifesto de release inválida: o manifesto não foi assinado pela chave "
        "de [release] public_key");
  }
  // Only bytes the maker signed are read.
  return LerManifesto(bytes);
}

TVerificadorRelease::TVerificadorRelease(IArmazenamentoRelease& armazenamento,
                                         const std::string& chavePublicaBase64,
                                         TSequenciaVista& sequencia) {
  // A key the setting cannot hold is named as such, before any request.
  ConferirChavePublica(chavePublicaBase64);
  const std::string bytes = BaixarObrigatorio(armazenamento, kChaveManifesto);
  const std::string assinatura = BaixarObrigatorio(armazenamento, kChaveAssinatura);
  FManifesto = VerificarManifesto(bytes, assinatura, chavePublicaBase64);
  sequencia.Aceitar(FManifesto.sequencia);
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
  ConferirListado(FManifesto.enderecos, endereco, conteudo);
}

}  // namespace release
