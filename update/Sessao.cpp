/*
 * Keeps the state of one run and carries out the operator's operations over it. The constructor
 * derives the folders from the executable's path, opens the support log, and gives the reporters
 * this session as their log; the storage's hooks are then built from those reporters. An operation
 * first takes the installation's lock and settles an interrupted swap, then builds a short-lived
 * TAtualizacao or TFerramentasBanco over the shared settings, storage and reporters. The lock
 * stays in a local variable, so it outlives the work done under it.
 */
#include "update/Sessao.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Platform.h"
#include "update/Espelho.h"
#include "update/Ganchos.h"
#include "update/MigracaoERP.h"
#include "update/TravaInstalacao.h"

TAmbiente TAmbiente::DoSistema() {
  TAmbiente ambiente;
  ambiente.caminhoExecutavel = platform::ExecutablePath();
  ambiente.pastaTrabalho = platform::WorkingFolder();
  ambiente.sistema64Bits = platform::IsNative64Bit();
  return ambiente;
}

// The fields are built in the header's order, and the initialisers depend on it:
// PastaSistemaInicial reads FPastaPrograma, FRelatores takes the pointer held by FSuporte, and
// ComEspelho reads FConfiguracoes. Moving a field in the header can make one of them read a field
// not yet built. No initialiser may log, because FEntradas gets its zero only after FArmazenamento
// is built.
TSessao::TSessao(TConfiguracoes pConfiguracoes, TAmbiente pAmbiente, TVisao pVisao)
    : FConfiguracoes(std::move(pConfiguracoes)),
      FAmbiente(std::move(pAmbiente)),
      FSaida(pVisao.saida),
      FPastaPrograma(PastaDoExecutavel(FAmbiente.caminhoExecutavel)),
      FPastas(PastasDoSistema(PastaSistemaInicial())),
      FPastaInstalacao(FPastaPrograma),
      FSuporte(AbrirLogSuporte(FConfiguracoes, FPastaPrograma)),
      FRelatores{pVisao.mensagens,
                 *this,
                 pVisao.progresso,
                 std::move(pVisao.manterVivo),
                 std::move(pVisao.cancelado),
                 FSuporte.get()},
      FArmazenamento(ComEspelho(std::make_unique<TArmazenamentoS3>(FConfiguracoes.armazenamento,
                                                                   FConfiguracoes.arquivo))) {
  // Capturing `this` is sound because the session can be neither copied nor moved, so its address
  // holds for as long as FSuporte lives.
  FSuporte->AoFalhar([this](const std::string& pMotivo) {
    AdicionarLog("Não foi possível gravar o log de suporte " + FSuporte->Caminho() + ": " +
                 pMotivo);
  });
  FArmazenamento->DefinirGanchos(GanchosArmazenamento(FRelatores), FConfiguracoes.tentativas);
}

// Fields are destroyed in reverse order: the storage before the reporters its hooks were built
// from, and those before the support log they point to.
TSessao::~TSessao() = default;

// Takes ownership of the store and returns either that same store or a wrapper that owns it. The
// constructor calls this while FArmazenamento is still being built, so the body may use only
// fields declared before it.
std::unique_ptr<IArmazenamento> TSessao::ComEspelho(
    std::unique_ptr<IArmazenamento> pArmazenamento) {
  if (FConfiguracoes.espelho.empty()) return pArmazenamento;
  return std::make_unique<TArmazenamentoComEspelho>(
      std::move(pArmazenamento), FConfiguracoes,
      [this](const std::string& pLinha) { AdicionarLog(pLinha); });
}

// Hooks belong to a store object, so the new one needs them set again, on the outside of any
// mirror wrapper as in the constructor. Objects that Atualizacao() or Banco() returned earlier
// were given the old store, which is destroyed here.
void TSessao::DefinirArmazenamento(std::unique_ptr<IArmazenamento> pArmazenamento) {
  FArmazenamento = ComEspelho(std::move(pArmazenamento));
  FArmazenamento->DefinirGanchos(GanchosArmazenamento(FRelatores), FConfiguracoes.tentativas);
}

void TSessao::AdicionarLog(const std::string& pTexto) {
  // Entries are numbered by count, not by the rows a wrapped entry takes on a screen.
  const std::string entrada = std::to_string(++FEntradas) + " - " + pTexto;
  FSaida.MostrarEntrada(entrada);
  FSuporte->Registrar(entrada);
}

// ---------------------------------------------------------------------------------------
// Start-up

void TSessao::Iniciar(const std::optional<std::string>& pInstalacaoNomeada) {
  // A session can be started again: the count and both folders return to their initial values,
  // dropping whatever DefinirPastaSistema and DefinirPastaInstalacao had set.
  FEntradas = 0;
  FPastas = PastasDoSistema(PastaSistemaInicial());
  std::string falhaInstalacao;
  FPastaInstalacao = FPastaPrograma;
  if (pInstalacaoNomeada) {
    try {
      FPastaInstalacao =
          ::PastaInstalacao(*pInstalacaoNomeada, FPastaPrograma, FAmbiente.pastaTrabalho);
    } catch (const std::exception& erro) {
      // The name is kept as typed so that the support log's first record shows what was asked for.
      // The error waits until the opening lines are logged.
      FPastaInstalacao = *pInstalacaoNomeada;
      falhaInstalacao = erro.what();
    }
  }
  FSuporte->RegistrarInicio(FPastaPrograma, FPastaInstalacao);
  AdicionarLog("SETADO A PASTA PADRAO DE SCRIPT: " + FPastas.script);
  AdicionarLog("VERIFICADO O SISTEMA OPERACIONAL 64 / 32 BITS");
  for (const std::string& aviso : FConfiguracoes.avisos) AdicionarLog(aviso);
  // FPastaInstalacao still holds the rejected name after this throw, and the two lines below are
  // not logged.
  if (!falhaInstalacao.empty()) throw std::runtime_error(falhaInstalacao);
  if (pInstalacaoNomeada) AdicionarLog("PASTA DE INSTALAÇÃO: " + FPastaInstalacao);
  if (!FSuporte->AvisoDeLocal().empty()) AdicionarLog(FSuporte->AvisoDeLocal());
}

// Unlike ReservarInstalacao, this neither waits nor lets a standard exception out: a busy lock or
// a failed recovery becomes a log entry and the caller goes on.
void TSessao::RecuperarTrocaInterrompida() {
  std::unique_ptr<TTravaInstalacao> trava;
  try {
    trava = TTravaInstalacao::Tentar(FPastaPrograma);
    if (!trava) {
      AdicionarLog("INSTALAÇÃO NÃO VERIFICADA: " + TTravaInstalacao::TextoEmUso(FPastaPrograma));
      return;
    }
    ::RecuperarTrocaInterrompida(*trava, FPastaInstalacao, *this);
  } catch (const std::exception& erro) {
    AdicionarLog(std::string("INSTALAÇÃO NÃO VERIFICADA: ") + erro.what());
  }
}

// Recovery runs before the lock is handed over, so callers start from a settled installation. If
// it throws, the local pointer drops the lock on the way out. Callers must keep the result in a
// named variable, since a discarded one would free the installation at once.
std::unique_ptr<TTravaInstalacao> TSessao::ReservarInstalacao() {
  std::unique_ptr<TTravaInstalacao> trava =
      TTravaInstalacao::Aguardar(FPastaPrograma, *this, FEspera, FRelatores.cancelado);
  ::RecuperarTrocaInterrompida(*trava, FPastaInstalacao, *this);
  return trava;
}

// ---------------------------------------------------------------------------------------
// Folders

std::string TSessao::PastaSistemaInicial() const { return ObterPastaPai(FPastaPrograma); }

void TSessao::DefinirPastaSistema(const std::string& pPastaSistema) {
  FPastas = PastasDoSistema(pPastaSistema);
}

void TSessao::DefinirPastaInstalacao(const std::string& pPedida) {
  // The `::` is needed because the member of the same name hides the free function. When that
  // function throws, the previous folder stays in use.
  FPastaInstalacao = ::PastaInstalacao(pPedida, FPastaPrograma, FAmbiente.pastaTrabalho);
}

// ---------------------------------------------------------------------------------------
// Catalogue

std::vector<std::string> TSessao::CarregarVersoes() {
  return EntradasVersoes(ListarPastas(*FArmazenamento));
}

void TSessao::EscolherVersao(const std::string& pEntradaVersao) {
  std::vector<std::string> versoes;
  try {
    versoes = CarregarVersoes();
  } catch (const std::exception&) {
    // The box turned editable: any text is a version.
    FRelatores.PararSeCancelado();
    return;
  }
  // The match is exact. A listing that succeeds but comes back empty rejects every version, unlike
  // one that fails.
  if (std::find(versoes.begin(), versoes.end(), pEntradaVersao) == versoes.end()) {
    throw std::runtime_error("Versão não encontrada: " + pEntradaVersao);
  }
}

std::vector<TItemMenu> TSessao::CarregarOpcoes(const std::string& pEntradaVersao) {
  const std::string pasta = PastaVersao(pEntradaVersao);
  FListaArquivos = ListarChaves(*FArmazenamento, pasta);
  return ItensMenu(FListaArquivos, pasta);
}

// ---------------------------------------------------------------------------------------
// Operations

TAtualizacao TSessao::Atualizacao() {
  // The folders go in by position, so exchanging the program and installation folders would still
  // compile. Their values are read at each call; a later folder change reaches only objects built
  // after it.
  return TAtualizacao(FConfiguracoes, *FArmazenamento, FRelatores,
                      {FPastaPrograma, FPastas.schemas, FPastas.relatorios, FPastaInstalacao});
}

TFerramentasBanco TSessao::Banco() {
  return TFerramentasBanco(FConfiguracoes, *FArmazenamento, FRelatores,
                           FAmbiente.caminhoExecutavel);
}

void TSessao::ExecutarOpcao(const std::string& pEntradaVersao, const TOpcao& pOpcao,
                            bool pPerguntar) {
  bool concluirComoAdministrador = false;
  {
    // Declared before `atualizacao` so that it is destroyed after it. The flag lives outside the
    // block because it is read once both are gone.
    const auto trava = ReservarInstalacao();
    TAtualizacao atualizacao = Atualizacao();
    atualizacao.PerguntarAntesDaVersaoInteira(pPerguntar);
    atualizacao.OferecerConclusaoDaMudanca(FOferecerConclusaoElevada);
    atualizacao.ExecutarOpcao(*trava, pOpcao, PastaVersao(pEntradaVersao));
    concluirComoAdministrador = atualizacao.ConclusaoPedida();
  }
  // The elevated run takes the installation for itself: this one has let it go.
  if (concluirComoAdministrador) ConcluirMudancaComoAdministrador();
}

void TSessao::ConcluirMudanca() {
  const auto trava = ReservarInstalacao();
  Atualizacao().ConcluirMudanca(*trava);
}

void TSessao::ConcluirMudancaComoAdministrador() {
  platform::OpenOptions opcoes;
  opcoes.verb = platform::kVerbRunAs;
  opcoes.arguments = {"--aguardar", "60", "--instalacao", FPastaInstalacao};
  if (!FConfiguracoes.arquivo.empty()) {
    opcoes.arguments.insert(opcoes.arguments.end(), {"--config", FConfiguracoes.arquivo});
  }
  opcoes.arguments.push_back("--concluir-mudanca");
  FRelatores.log.AdicionarLog("CONCLUINDO A MUDANÇA COMO ADMINISTRADOR: " +
                              FAmbiente.caminhoExecutavel);
  const platform::OpenOutcome resultado =
      platform::OpenAndWait(FAmbiente.caminhoExecutavel, opcoes, FRelatores.manterVivo);
  std::string texto;
  // Warning is the starting value; only the last branch, where the move is done, changes it.
  TIconeMensagem icone = TIconeMensagem::Aviso;
  if (resultado.Declined()) {
    texto =
        "A mudança para o OrvantaERP.exe continua pendente: a permissão de administrador "
        "foi recusada.";
  } else if (!resultado.status) {
    texto = "Não foi possível executar o atualizador como administrador: " + resultado.Reason();
  } else if (*resultado.status != 0 &&
             // Nothing pending any more when it ran: what follows tells the move is done.
             *resultado.status != Descricao(TCodigoErro::NadaAFazer).status) {
    texto =
        "A mudança para o OrvantaERP.exe continua pendente: o atualizador como "
        "administrador terminou com o código " +
        std::to_string(*resultado.status) + " (veja o log de suporte).";
  } else if (MudancaParaERPPendente(FPastaPrograma)) {
    texto = "A mudança para o OrvantaERP.exe continua pendente (veja o log de suporte).";
  } else {
    texto = "Mudança para o OrvantaERP.exe concluída.";
    icone = TIconeMensagem::Informacao;
  }
  FRelatores.log.AdicionarLog(texto);
  FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, "Mensagem do Atualizador", texto, icone);
}

void TSessao::RestaurarVersaoAnterior(bool pPerguntar) {
  // Locked before the question is asked, so no other run holding this lock can change the files it
  // names while the operator decides. Answering no returns and frees the installation.
  const auto trava = ReservarInstalacao();
  TAtualizacao atualizacao = Atualizacao();
  if (pPerguntar) {
    // With nothing to put back, the run itself says so.
    const std::string pergunta = atualizacao.PerguntaRestaurar();
    if (!pergunta.empty() && !FRelatores.mensagens.Perguntar(
                                 TDonoMensagem::Janela, "Restaurar versão anterior", pergunta)) {
      return;
    }
  }
  atualizacao.RestaurarVersaoAnterior(*trava);
}

void TSessao::InstalarFirebird(bool p64Bits) {
  const auto trava = ReservarInstalacao();
  // The object from Banco() lasts until the end of this statement, and the lock until the end of
  // the method.
  Banco().InstalarFirebirdEAvisar(*trava, p64Bits);
}

void TSessao::MigrarBanco(const std::string& pCaminhoBanco, bool pInstalarFB, bool p64Bits) {
  const auto trava = ReservarInstalacao();
  Banco().MigrarBancoEAvisar(*trava, pCaminhoBanco, pInstalarFB, p64Bits);
}

void TSessao::BaixarIBExpert() {
  const auto trava = ReservarInstalacao();
  // Of the three database operations, only this one is handed the installation folder.
  Banco().BaixarIBExpert(*trava, FPastaInstalacao);
}
