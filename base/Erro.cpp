/*
 * Turns error codes into their published descriptions and system errors into error codes. One
 * table holds the descriptions, and the lookup by code searches it. For a failed file step, the
 * platform layer first classifies the system error, the class is mapped to a code, and an
 * exception carrying that code is handed back for the caller to throw.
 */
#include "base/Erro.h"

#include <algorithm>

#include "platform/Platform.h"

const std::vector<TDescricaoCodigo>& TabelaCodigos() {
  using C = TCodigoErro;
  // Built on the first call and kept until the program ends, so references to its rows stay valid.
  // Several codes may share an exit status: 10, 11 and 12 all give 4.
  static const std::vector<TDescricaoCodigo> tabela = {
      {C::Sucesso, "sucesso", 0, "concluído com sucesso"},
      {C::Falha, "falha", 1, "falha sem causa conhecida"},
      {C::LinhaDeComando, "linha-de-comando", 2, "linha de comando errada"},
      {C::NadaAFazer, "nada-a-fazer", 3, "nada a fazer: a instalação já estava assim"},
      {C::SemConexao, "sem-conexao", 4, "armazenamento ou rede inalcançável"},
      {C::ConexaoInsegura, "conexao-insegura", 4,
       "a conexão segura falhou (certificado ou protocolo)"},
      {C::RespostaInesperada, "resposta-inesperada", 4,
       "o servidor respondeu com um erro (arquivo ou balde inexistente, falha do servidor)"},
      {C::ChavesRecusadas, "chaves-recusadas", 5, "o armazenamento recusou as chaves de acesso"},
      {C::ConteudoRecusado, "conteudo-recusado", 6, "arquivo diferente do publicado"},
      {C::AssinaturaRecusada, "assinatura-recusada", 6,
       "manifesto ausente, sem a assinatura do fabricante ou mais antigo que um já visto"},
      {C::DiscoCheio, "disco-cheio", 7, "disco cheio"},
      {C::SemPermissao, "sem-permissao", 7, "sem permissão para gravar um arquivo ou pasta"},
      {C::InstalacaoOcupada, "instalacao-ocupada", 8,
       "outra execução do atualizador está usando a instalação"},
      {C::ArquivoEmUso, "arquivo-em-uso", 8, "um programa mantém aberto um arquivo a substituir"},
      {C::TrocaPendente, "troca-pendente", 8,
       "uma troca de arquivos interrompida ainda não pôde ser resolvida"},
      {C::Configuracao, "configuracao", 9, "erro no arquivo de configuração"},
      {C::ProgramaExterno, "programa-externo", 10,
       "um programa externo (instalador, arquivo de lote, compactador) falhou"},
      {C::Cancelado, "cancelado", 11, "operação cancelada"},
  };
  return tabela;
}

// A code without a row gets tabela[1], so the Falha row must stay second.
const TDescricaoCodigo& Descricao(TCodigoErro pCodigo) {
  const std::vector<TDescricaoCodigo>& tabela = TabelaCodigos();
  const auto linha = std::find_if(tabela.begin(), tabela.end(),
                                  [&](const TDescricaoCodigo& d) { return d.codigo == pCodigo; });
  return linha == tabela.end() ? tabela[1] : *linha;
}

TCodigoErro CodigoDoSistema(const std::error_code& pErro) {
  switch (platform::KindOfFault(pErro)) {
    case platform::FaultKind::DiskFull:
      return TCodigoErro::DiscoCheio;
    case platform::FaultKind::AccessDenied:
      return TCodigoErro::SemPermissao;
    case platform::FaultKind::InUse:
      return TCodigoErro::ArquivoEmUso;
    case platform::FaultKind::Other:
      break;
  }
  // A fault outside the three kinds above gets the general code, and its detail survives only in
  // the caller's message.
  return TCodigoErro::Falha;
}

// Returns the exception instead of throwing it, so the caller writes the throw. Called inside a
// catch block, it also captures the exception being handled as its nested cause.
EOperacao ErroDoSistema(const std::error_code& pErro, const std::string& pMensagem,
                        const std::string& pCaminho) {
  return EOperacao(CodigoDoSistema(pErro), pMensagem, pCaminho);
}
