#pragma once
// The one error type of the operations: a code from a closed list, what the failure concerns
// and the cause it was made from, kept nested. Scripts and technicians act on the code; the
// operator reads the message. The numbers are published (README, LEIA-ME.txt): a code is
// never renumbered, and a code withdrawn stays listed as obsolete, never given a new meaning.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

enum class TCodigoErro : int {
  Sucesso = 0,
  Falha = 1,                // no known cause
  LinhaDeComando = 2,       // a wrong command line
  NadaAFazer = 3,           // the run had nothing to change
  SemConexao = 10,          // refused, unreachable, no answer, a cut or failing exchange
  ConexaoInsegura = 11,     // TLS handshake or certificate
  RespostaInesperada = 12,  // an HTTP answer that is no success and no refusal of the keys
  ChavesRecusadas = 20,     // the store refused the keys (401, 403)
  ConteudoRecusado = 30,    // a file that is not the published one
  AssinaturaRecusada = 31,  // a manifest missing, not the maker's, or older than one seen
  DiscoCheio = 40,          // no room for a file
  SemPermissao = 41,        // the system refused access to a file or folder
  InstalacaoOcupada = 50,   // another run holds the installation
  ArquivoEmUso = 51,        // a program holds a file that must be replaced
  TrocaPendente = 52,       // a swap left by a killed run cannot be settled yet
  Configuracao = 60,        // the settings file or a setting
  ProgramaExterno = 70,     // an outside program (installer, batch, archiver) failed
  Cancelado = 80,           // the operator stopped the run or refused a prompt
};

// A code as published: its number, its name for scripts (--json "nome"), the exit status of
// the headless modes, and what it means in the operator's words.
struct TDescricaoCodigo {
  TCodigoErro codigo;
  const char* nome;
  int status;
  const char* texto;
};

// Every code, in the order of their numbers.
const std::vector<TDescricaoCodigo>& TabelaCodigos();
const TDescricaoCodigo& Descricao(TCodigoErro pCodigo);

// A failure of an operation. Made inside a catch block, it keeps the exception being handled
// as its nested cause (std::nested_exception). Without a code of its own, the cause decides.
class EOperacao : public std::runtime_error, public std::nested_exception {
 public:
  EOperacao(std::optional<TCodigoErro> pCodigo, const std::string& pMensagem,
            std::string pAssunto = {})
      : std::runtime_error(pMensagem), FCodigo(pCodigo), FAssunto(std::move(pAssunto)) {}
  const std::optional<TCodigoErro>& Codigo() const { return FCodigo; }
  // The file, key or setting it concerns; empty when none.
  const std::string& Assunto() const { return FAssunto; }

 private:
  std::optional<TCodigoErro> FCodigo;
  std::string FAssunto;
};

// The code of a system's refusal of a file step: a full disk, no permission, a file in use.
TCodigoErro CodigoDoSistema(const std::error_code& pErro);
// A failed file step as an EOperacao: the message, the path it concerns and the system's code.
EOperacao ErroDoSistema(const std::error_code& pErro, const std::string& pMensagem,
                        const std::string& pCaminho = {});

// Throws what `pFazer` makes with `pCausa` as its nested cause, away from the handler that
// caught it.
template <class TFazer>
[[noreturn]] void LancarComCausa(const std::exception_ptr& pCausa, TFazer pFazer) {
  try {
    std::rethrow_exception(pCausa);
  } catch (...) {
    throw pFazer();
  }
}
