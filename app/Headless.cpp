// The modes that run the operations without a window. Plain C++: no Qt here.
#include "app/Headless.h"

#include <atomic>
#include <csignal>
#include <optional>

#include "app/LinhaProgresso.h"
#include "base/Text.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "release/Arquivos.h"
#include "release/Publicacao.h"
#include "release/Validade.h"
#include "update/Banco.h"
#include "update/Configuracoes.h"
#include "update/Exportacao.h"
#include "update/Sessao.h"
#include "update/Texto.h"
#include "update/TravaInstalacao.h"

namespace {

// The signal that asked the running operation to stop; 0: none.
std::atomic<int> gSinal{0};
// A signal handler may touch only lock-free atomics, so a platform without them must fail to
// build.
static_assert(std::atomic<int>::is_always_lock_free);

// The handler does nothing but store the signal's number. The session's cancel callback and the
// end of ExecutarSemJanela read it later, in ordinary code, and a second signal overwrites the
// first.
extern "C" void AoSinalDeParada(int pSinal) { gSinal = pSinal; }

void TratarSinaisDeParada() {
  std::signal(SIGINT, AoSinalDeParada);
  std::signal(SIGTERM, AoSinalDeParada);
#ifdef SIGBREAK
  // Ctrl-Break in a Windows console.
  std::signal(SIGBREAK, AoSinalDeParada);
#endif
}

// Advances the caller's loop index onto the value, so the parser's next turn starts after it. The
// value is taken as it stands: an empty text or one that begins with "--" is accepted here, and
// callers that can't use it refuse it themselves. It throws when the option is the last argument.
std::string ProximoValor(const std::vector<std::string>& pArgumentos, size_t& pIndice,
                         const std::string& pNome) {
  if (pIndice + 1 >= pArgumentos.size()) throw TErroLinhaComando("Falta o valor de " + pNome);
  return pArgumentos[++pIndice];
}

// The length and digit tests come first, so std::stoul sees only one to four digits and can't
// throw or overflow. "0" and "000" are refused, "007" gives 7, and "-5" or "+5" fails the digit
// test.
unsigned LerDiasValidade(const std::string& pDias) {
  if (pDias.empty() || pDias.size() > 4 ||
      pDias.find_first_not_of("0123456789") != std::string::npos || std::stoul(pDias) == 0 ||
      std::stoul(pDias) > release::kDiasValidadeMaximo) {
    throw TErroLinhaComando("--validade pede um número de dias de 1 a " +
                            std::to_string(release::kDiasValidadeMaximo));
  }
  return static_cast<unsigned>(std::stoul(pDias));
}

// TModo::Janela doubles as "no mode chosen yet". Any second mode option is refused, even the same
// one given twice.
void DefinirModo(TLinhaComando& pLinha, TModo pModo) {
  if (pLinha.modo != TModo::Janela) throw TErroLinhaComando("Escolha um modo só");
  pLinha.modo = pModo;
}

// Messages built for boxes carry "\r\n", as the one in ComErroDeLista does; on the standard
// streams they become plain "\n". The closing line break is added here, so callers pass text
// without one.
void Escrever(platform::StandardStream pSaida, const std::string& pTexto) {
  platform::WriteStandard(pSaida, texto::SubstituirTodas(pTexto, "\r\n", "\n") + "\n");
}

constexpr platform::StandardStream kSaida = platform::StandardStream::Output;
constexpr platform::StandardStream kErro = platform::StandardStream::Error;

struct TArquivoSubstituido {
  std::string arquivo;
  std::string backup;
};

// Boxes become lines on standard error, log entries lines on standard output (on standard
// error when standard output carries the JSON outcome). The first failure's code decides the
// outcome; a warning or an error box without one is a failure of no known cause. The progress
// line gives way to every line: on one terminal it would otherwise run into them.
class TConsole : public IMensagens, public ISaidaLog {
 public:
  // Keeps a reference to the progress line, which therefore has to outlive this object.
  TConsole(TLinhaProgresso& pProgresso, bool pJson) : FProgresso(pProgresso), FJson(pJson) {}
  void Mostrar(TDonoMensagem, const std::string& pTitulo, const std::string& pTexto,
               TIconeMensagem pIcone) override {
    FProgresso.Interromper();
    Escrever(kErro, pTitulo + ": " + pTexto);
    if (pIcone == TIconeMensagem::Aviso || pIcone == TIconeMensagem::Erro) {
      // A failure that is already recorded stays. This generic code is used only when the box came
      // without a cause of its own.
      if (!FFalha) FFalha = TFalha{TCodigoErro::Falha, pTexto};
    } else if (!FFalha) {
      // Each informational box replaces the one before, so the last one is kept. Once a failure is
      // recorded the text no longer matters, because Mensagem() then returns the failure's.
      FMensagem = pTexto;
    }
  }
  void MostrarFalha(TDonoMensagem pDono, const std::string& pTitulo, const TFalha& pFalha,
                    TIconeMensagem pIcone) override {
    // Must be recorded before the call to Mostrar. With a warning or error icon, Mostrar would
    // otherwise store the generic TCodigoErro::Falha first, and the real code would be lost.
    if (!FFalha) FFalha = pFalha;
    Mostrar(pDono, pTitulo, pFalha.mensagem, pIcone);
  }
  void MostrarEntrada(const std::string& pEntrada) override {
    FProgresso.Interromper();
    // With --json, standard output has to hold nothing but the one object that a script will
    // parse.
    Escrever(FJson ? kErro : kSaida, pEntrada);
  }
  void ArquivoSubstituido(const std::string& pArquivo, const std::string& pBackup) override {
    FArquivos.push_back({pArquivo, pBackup});
  }
  void NadaAFazer() override { FNadaAFazer = true; }

  // A recorded failure outranks "nothing to do", and that outranks success, so the order in which
  // the session reported them has no effect.
  TCodigoErro Codigo() const {
    if (FFalha) return FFalha->codigo;
    return FNadaAFazer ? TCodigoErro::NadaAFazer : TCodigoErro::Sucesso;
  }
  // The failure's text, or the last box that told how the run ended well.
  const std::string& Mensagem() const { return FFalha ? FFalha->mensagem : FMensagem; }
  const std::vector<TArquivoSubstituido>& Arquivos() const { return FArquivos; }

 private:
  TLinhaProgresso& FProgresso;
  bool FJson;
  std::optional<TFalha> FFalha;
  std::string FMensagem;
  std::vector<TArquivoSubstituido> FArquivos;
  bool FNadaAFazer = false;
};

// What a listing mode found: printed a line each, or kept for the JSON outcome.
struct TListagem {
  const char* nome = nullptr;  // the JSON member; none: no listing mode
  std::vector<std::string> linhas;
};

void ListarVersoes(TSessao& pSessao, IMensagens& pMensagens, TListagem& pListagem) {
  // Set before the attempt, so that after a failure the JSON still has the "versoes" member, as an
  // empty array next to the error code.
  pListagem.nome = "versoes";
  try {
    pListagem.linhas = pSessao.CarregarVersoes();
  } catch (const std::exception& falha) {
    // The window only turns the box editable; unattended, a failed listing must not pass
    // for an empty catalogue.
    MostrarFalha(pMensagens, "Atualizador", falha, TIconeMensagem::Erro);
  }
}

// Unlike ListarVersoes, this lets exceptions out; the TratarFalha around its call deals with them.
// The member's name is set first here too, so a failure leaves an empty "opcoes" array.
void ListarOpcoes(TSessao& pSessao, const std::string& pVersao, TListagem& pListagem) {
  pListagem.nome = "opcoes";
  pSessao.EscolherVersao(pVersao);
  for (const TItemMenu& item : pSessao.CarregarOpcoes(pVersao)) {
    pListagem.linhas.push_back(item.legenda);
  }
}

std::string ListaJson(const std::vector<std::string>& pItens) {
  std::string lista = "[";
  for (const std::string& item : pItens) {
    // The text starts as "[", so a size above 1 means an item is already there and a separator is
    // due. No quotes are added here: JsonString has to supply them. An empty list gives "[]".
    lista += (lista.size() > 1 ? ", " : "") + base::JsonString(item);
  }
  return lista + "]";
}

// The outcome for scripts: one object, one line, UTF-8.
std::string DesfechoJson(TCodigoErro pCodigo, const std::string& pMensagem,
                         const std::vector<TArquivoSubstituido>& pArquivos,
                         const TListagem& pListagem) {
  const TDescricaoCodigo& descricao = Descricao(pCodigo);
  // "codigo" is the enumerator's number and "status" the exit status that the table gives for it.
  // They are separate values, and a script shouldn't take one for the other.
  std::string json = "{\"codigo\": " + std::to_string(static_cast<int>(pCodigo)) +
                     ", \"nome\": " + base::JsonString(descricao.nome) +
                     ", \"status\": " + std::to_string(descricao.status) +
                     ", \"mensagem\": " + base::JsonString(pMensagem) + ", \"arquivos\": [";
  for (size_t i = 0; i < pArquivos.size(); ++i) {
    json += (i ? ", " : "") + std::string("{\"arquivo\": ") +
            base::JsonString(pArquivos[i].arquivo) +
            ", \"backup\": " + base::JsonString(pArquivos[i].backup) + "}";
  }
  json += "]";
  // A mode that lists nothing leaves the name null, and the object then has no listing member at
  // all, which differs from an empty array.
  if (pListagem.nome)
    json += ", \"" + std::string(pListagem.nome) + "\": " + ListaJson(pListagem.linhas);
  return json + "}";
}

// The run as the operator starts it in the window: the version chosen, its menu loaded, then
// the option.
void ExecutarOpcao(TSessao& pSessao, const std::string& pVersao, const TOpcao& pOpcao) {
  // The first two calls leave their state in the session; the list that CarregarOpcoes returns is
  // dropped on purpose, since the option was already parsed from the command line.
  pSessao.EscolherVersao(pVersao);
  pSessao.CarregarOpcoes(pVersao);
  pSessao.ExecutarOpcao(pVersao, pOpcao);
}

}  // namespace

// Works in two passes. The loop reads options in whatever order they come and checks each value
// alone; the rules that tie options to a mode wait until after it, because the mode may stand last
// on the line. For most options a repeat simply replaces the earlier value, while --base
// accumulates.
TLinhaComando LerLinhaComando(const std::vector<std::string>& pArgumentos) {
  TLinhaComando linha;
  for (size_t i = 0; i < pArgumentos.size(); ++i) {
    const std::string& argumento = pArgumentos[i];
    if (argumento == "--listar-versoes") {
      DefinirModo(linha, TModo::ListarVersoes);
    } else if (argumento == "--listar-opcoes") {
      DefinirModo(linha, TModo::ListarOpcoes);
      linha.versao = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--executar") {
      DefinirModo(linha, TModo::Executar);
      linha.versao = ProximoValor(pArgumentos, i, argumento);
      // Must stay a statement of its own after the one for versao: each call moves the index, so
      // the order of the calls decides which argument is the version and which the option. An
      // empty option still has to be given, as "", or the next argument would be read in its
      // place.
      linha.opcao = TOpcao::DoArgumento(ProximoValor(pArgumentos, i, argumento));
    } else if (argumento == "--restaurar") {
      DefinirModo(linha, TModo::Restaurar);
    } else if (argumento == kModoLoteLiberado) {
      DefinirModo(linha, TModo::LoteLiberado);
      linha.lote = ProximoValor(pArgumentos, i, argumento);
      // The batch comes first and the signal file second; whoever starts this mode has to keep
      // that order.
      linha.sinal = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--concluir-mudanca") {
      DefinirModo(linha, TModo::ConcluirMudanca);
    } else if (argumento == "--instalar-firebird") {
      DefinirModo(linha, TModo::InstalarFirebird);
    } else if (argumento == "--baixar-ibexpert") {
      DefinirModo(linha, TModo::BaixarIBExpert);
    } else if (argumento == "--migrar-banco") {
      DefinirModo(linha, TModo::MigrarBanco);
      linha.arquivoBanco = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--publicar") {
      DefinirModo(linha, TModo::Publicar);
      linha.pastaPublicacao = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--renovar") {
      DefinirModo(linha, TModo::Renovar);
    } else if (argumento == "--validade") {
      // Kept as an optional, so that "not given" stays distinct until OpcoesAssinatura puts the
      // default in.
      linha.diasValidade = LerDiasValidade(ProximoValor(pArgumentos, i, argumento));
    } else if (argumento == "--nova-chave") {
      linha.novaChave = ProximoValor(pArgumentos, i, argumento);
      // An empty novaChave is how the rest of the program reads "no key change". Accepting ""
      // would silently sign with the present key alone.
      if (linha.novaChave.empty()) throw TErroLinhaComando("--nova-chave pede um arquivo PEM");
    } else if (argumento == "--chave-privada") {
      linha.chavePrivada = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--arquivos-site") {
      linha.arquivosSite = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--base") {
      // Appended in the order given, which the usage text defines as newest build first.
      linha.pastasBase.push_back(ProximoValor(pArgumentos, i, argumento));
      if (linha.pastasBase.back().empty()) throw TErroLinhaComando("--base pede uma pasta");
    } else if (argumento == "--bases") {
      const std::string bases = ProximoValor(pArgumentos, i, argumento);
      // At most two digits, so std::stoi can't overflow. Zero, also written "00", is refused
      // because 0 in basesPorArquivo means that the option wasn't given.
      if (bases.empty() || bases.size() > 2 ||
          bases.find_first_not_of("0123456789") != std::string::npos || std::stoi(bases) == 0) {
        throw TErroLinhaComando("--bases pede um número de 1 a 99");
      }
      linha.basesPorArquivo = std::stoi(bases);
    } else if (argumento == "--nova-sequencia") {
      linha.novaSequencia = true;
    } else if (argumento == "--captura" || argumento == "--captura-menu") {
      DefinirModo(linha, TModo::Captura);
      linha.captura = ProximoValor(pArgumentos, i, argumento);
      // Both spellings share this branch and the same file argument; only the longer one asks for
      // the menu.
      linha.capturaComMenu = argumento == "--captura-menu";
    } else if (argumento == "--instalar-fb") {
      linha.instalarFB = true;
    } else if (argumento == "--bits") {
      const std::string bits = ProximoValor(pArgumentos, i, argumento);
      if (bits != "32" && bits != "64") throw TErroLinhaComando("--bits aceita 32 ou 64");
      linha.bits = bits == "64" ? 64 : 32;
    } else if (argumento == "--json") {
      linha.json = true;
    } else if (argumento == "--config") {
      linha.config = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--aguardar") {
      const std::string segundos = ProximoValor(pArgumentos, i, argumento);
      // Six digits at most give up to 999999 seconds, which fits an int. Unlike --validade and
      // --bases, 0 is accepted here, and since the field is an optional it stays distinct from an
      // absent option.
      if (segundos.empty() || segundos.size() > 6 ||
          segundos.find_first_not_of("0123456789") != std::string::npos) {
        throw TErroLinhaComando("--aguardar pede um número de segundos");
      }
      linha.aguardar = std::stoi(segundos);
    } else if (argumento == "--origem") {
      linha.origem = ProximoValor(pArgumentos, i, argumento);
      // An empty origem means that the settings' own mirror applies, so "" would be ignored
      // without a word; it is refused instead.
      if (linha.origem.empty()) throw TErroLinhaComando("--origem pede uma pasta ou endereço");
    } else if (argumento == "--exportar") {
      DefinirModo(linha, TModo::Exportar);
      linha.versao = ProximoValor(pArgumentos, i, argumento);
      linha.pastaPacote = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--conferir") {
      DefinirModo(linha, TModo::Conferir);
      linha.pastaPacote = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--espelhar") {
      DefinirModo(linha, TModo::Espelhar);
      linha.pastaPacote = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--instalacao") {
      linha.instalacao = ProximoValor(pArgumentos, i, argumento);
      // Empty stands for the updater's own folder. A script whose variable expanded to nothing
      // must not end up working on that folder by accident.
      if (linha.instalacao.empty()) throw TErroLinhaComando("--instalacao pede uma pasta");
    } else {
      throw TErroLinhaComando("Argumento desconhecido: " + argumento);
    }
  }
  const bool assina = linha.modo == TModo::Publicar || linha.modo == TModo::Renovar;
  // An empty value after --chave-privada counts as missing too, so both signing modes reach
  // ExecutarSemJanela with a path that has some text.
  if (assina && linha.chavePrivada.empty()) {
    throw TErroLinhaComando(
        std::string(linha.modo == TModo::Publicar ? "--publicar" : "--renovar") +
        " pede --chave-privada CHAVE.pem");
  }
  // The reverse rule: a signing option without a signing mode is an error rather than being
  // ignored, so a forgotten --publicar is noticed.
  if (!assina && (!linha.chavePrivada.empty() || linha.diasValidade || !linha.novaChave.empty())) {
    throw TErroLinhaComando(
        "--chave-privada, --validade e --nova-chave servem somente a --publicar e --renovar");
  }
  // The inner group is true when none of the four options was given, so its negation means at
  // least one was. --renovar is refused here as well, although it shares the signing options
  // above.
  if (linha.modo != TModo::Publicar && !(linha.arquivosSite.empty() && !linha.novaSequencia &&
                                         linha.pastasBase.empty() && linha.basesPorArquivo == 0)) {
    throw TErroLinhaComando(
        "--arquivos-site, --base, --bases e --nova-sequencia servem somente a --publicar");
  }
  // These three never reach the code that writes the JSON outcome: ExecutarSemJanela hands
  // LoteLiberado on before that point, and the other two have a window.
  if (linha.json && (linha.modo == TModo::Janela || linha.modo == TModo::Captura ||
                     linha.modo == TModo::LoteLiberado)) {
    throw TErroLinhaComando("--json serve somente aos modos sem janela");
  }
  return linha;
}

std::string UsoLinhaComando() {
  // The defaults quoted in this text (90 days, 600 seconds, 3 builds) are plain words, not taken
  // from the constants. Change them together, and add each new option of LerLinhaComando here by
  // hand.
  return "uso: atualizador [--config ARQUIVO.ini] [--bits 32|64] [--instalacao PASTA] "
         "[--aguardar SEGUNDOS] MODO\n"
         "  (sem modo)                    abre a janela\n"
         "  --listar-versoes              lista as versões publicadas\n"
         "  --listar-opcoes VERSÃO        lista as opções de uma versão\n"
         "  --executar VERSÃO OPÇÃO       atualiza (OPÇÃO: arquivo, dll, schemas, relatorios "
         "ou \"\" para a versão inteira)\n"
         "  --restaurar                   devolve os arquivos da última atualização ao que eram\n"
         "  --concluir-mudanca            conclui a mudança pendente do VEK.exe para o\n"
         "                                OrvantaERP.exe (execute como administrador)\n"
         "  --instalar-firebird           baixa e instala o Firebird 3.0\n"
         "  --baixar-ibexpert             baixa o IBExpert\n"
         "  --migrar-banco ARQUIVO.FDB [--instalar-fb]  migra o banco do Firebird 2.5 para 3.0\n"
         "  --publicar PASTA --chave-privada CHAVE.pem [--arquivos-site LISTA.txt]\n"
         "             [--base PASTA_ANTERIOR]... [--bases N] [--nova-sequencia] envia uma\n"
         "                                release ao balde e assina o manifesto (--base, da\n"
         "                                mais nova para a mais antiga: builds anteriores, de\n"
         "                                onde saem os patches; sem ela, as versões que o\n"
         "                                balde guarda; --bases: de quantas builds, padrão 3)\n"
         "                                (--nova-sequencia: com o manifesto apagado e sem\n"
         "                                versão anterior que confira, recomeça em 1)\n"
         "  --exportar VERSÃO PASTA       grava a versão, assinada, numa pasta (pen drive)\n"
         "                                para instalar sem internet; retoma o que parou\n"
         "  --conferir PASTA              confere uma pasta exportada ou um espelho com a\n"
         "                                assinatura do fabricante\n"
         "  --espelhar PASTA              atualiza um espelho na rede local a partir do\n"
         "                                armazenamento (para uma tarefa agendada)\n"
         "  --origem PASTA|URL            busca primeiro nesta pasta ou espelho (nesta\n"
         "                                execução; padrão: [release] mirror)\n"
         "  --renovar --chave-privada CHAVE.pem  assina de novo o manifesto publicado, com a\n"
         "                                sequência seguinte e nova validade, sem enviar arquivo\n"
         "  --validade DIAS               (--publicar, --renovar) o manifesto vence DIAS dias\n"
         "                                depois de feito (padrão 90)\n"
         "  --nova-chave NOVA.pem         (--publicar, --renovar) troca a chave do fabricante:\n"
         "                                a atual declara a nova no balde, a nova assina\n"
         "  --aguardar SEGUNDOS           quanto esperar por outra execução na mesma instalação "
         "(padrão: 600)\n"
         "  --json                        o resultado como um objeto JSON na saída padrão\n"
         "                                (código, nome, mensagem, arquivos substituídos)";
}

namespace {

// One line a file as it starts and once the store holds it, with the bytes sent so far.
void MostrarProgressoPublicacao(ILog& pLog, const release::TProgressoPublicacao& pPasso) {
  const std::string contagem =
      std::to_string(pPasso.arquivo) + " de " + std::to_string(pPasso.arquivos) + ": ";
  const std::string bytes =
      std::to_string(pPasso.bytesEnviados) + " de " + std::to_string(pPasso.bytesTotal) + " bytes";
  // For the third of twelve files this gives "ENVIANDO 3 de 12: " and the key when it starts, then
  // "ENVIADO 3 de 12: ", the key and the byte counts in parentheses once it is stored.
  pLog.AdicionarLog((pPasso.enviado ? "ENVIADO " : "ENVIANDO ") + contagem + pPasso.chave +
                    (pPasso.enviado ? " (" + bytes + ")" : ""));
}

// What --publicar and --renovar share: the keys, the expiry, the log lines.
release::TOpcoesPublicacao OpcoesAssinatura(const TLinhaComando& pLinha, TSessao& pSessao) {
  release::TOpcoesPublicacao opcoes;
  opcoes.caminhoChavePrivada = pLinha.chavePrivada;
  opcoes.diasValidade = pLinha.diasValidade.value_or(release::kDiasValidadePadrao);
  // Both the path and the file's contents are passed on. Without --nova-chave the two fields keep
  // their initial values. LerArquivo runs here, before the publishing or renewing call begins.
  if (!pLinha.novaChave.empty()) {
    opcoes.caminhoNovaChave = pLinha.novaChave;
    opcoes.novaChavePem = release::LerArquivo(pLinha.novaChave);
  }
  // The callback holds the session by reference, so the options must not be used after the session
  // is gone. Both callers use them within one call.
  opcoes.aviso = [&pSessao](const std::string& pLinhaAviso) { pSessao.AdicionarLog(pLinhaAviso); };
  return opcoes;
}

void RenovarManifesto(const TLinhaComando& pLinha, TSessao& pSessao) {
  const release::TManifesto manifesto =
      release::Renovar(release::LerArquivo(pLinha.chavePrivada), pSessao.Armazenamento().Release(),
                       OpcoesAssinatura(pLinha, pSessao));
  pSessao.Relatores().mensagens.Mostrar(
      TDonoMensagem::Tela, "Atualizador",
      "Manifesto do balde " + pSessao.Configuracoes().armazenamento.bucket +
          " renovado: manifesto " + std::to_string(manifesto.sequencia) + ", válido até " +
          release::ValidadeLegivel(release::ValidadeDoManifesto(manifesto).value()),
      TIconeMensagem::Informacao);
}

void PublicarRelease(const TLinhaComando& pLinha, TSessao& pSessao) {
  // The list is read before anything is sent, so an exception from LerListaSite ends the command
  // with the bucket untouched.
  const std::vector<release::TArquivoSite> site = pLinha.arquivosSite.empty()
                                                      ? std::vector<release::TArquivoSite>()
                                                      : release::LerListaSite(pLinha.arquivosSite);
  release::TOpcoesPublicacao opcoes = OpcoesAssinatura(pLinha, pSessao);
  opcoes.novaSequencia = pLinha.novaSequencia;
  opcoes.pastasBase = pLinha.pastasBase;
  // 0 means that --bases wasn't given, and the number already set in TOpcoesPublicacao then
  // stands.
  if (pLinha.basesPorArquivo != 0) opcoes.basesPorArquivo = pLinha.basesPorArquivo;
  const release::TManifesto manifesto = release::Publicar(
      pLinha.pastaPublicacao, release::LerArquivo(pLinha.chavePrivada),
      pSessao.Armazenamento().Release(),
      [&](const release::TProgressoPublicacao& pPasso) {
        MostrarProgressoPublicacao(pSessao, pPasso);
      },
      site, opcoes);
  pSessao.Relatores().mensagens.Mostrar(TDonoMensagem::Tela, "Atualizador",
                                        "Release publicada no balde " +
                                            pSessao.Configuracoes().armazenamento.bucket +
                                            ": manifesto " + std::to_string(manifesto.sequencia),
                                        TIconeMensagem::Informacao);
}

// The modes that change the installation, one run at a time.
bool AlteraInstalacao(TModo pModo) {
  // A mode missing from this list gets RecuperarTrocaInterrompida called at the start of the run,
  // before it holds the installation. A new mode that changes the installation therefore has to be
  // added here.
  return pModo == TModo::Executar || pModo == TModo::Restaurar || pModo == TModo::ConcluirMudanca ||
         pModo == TModo::InstalarFirebird || pModo == TModo::BaixarIBExpert ||
         pModo == TModo::MigrarBanco;
}

}  // namespace

int ExecutarSemJanela(const TLinhaComando& pLinha) {
  // No settings, no session: it only waits for its batch.
  if (pLinha.modo == TModo::LoteLiberado) return ExecutarLoteLiberado(pLinha.lote, pLinha.sinal);
  // Declared ahead of the lambda, which captures it by reference: the listing is filled much later
  // and read only when the run ends.
  TListagem listagem;
  // The outcome as the exit status, and for scripts as JSON.
  const auto terminar = [&](TCodigoErro pCodigo, const std::string& pMensagem,
                            const std::vector<TArquivoSubstituido>& pArquivos) {
    if (pLinha.json) {
      Escrever(kSaida, DesfechoJson(pCodigo, pMensagem, pArquivos, listagem));
    } else {
      // Listing lines are held back until the end, so they come after the log entries that share
      // standard output. On a failure, whatever was collected is still printed.
      for (const std::string& linha : listagem.linhas) Escrever(kSaida, linha);
    }
    return Descricao(pCodigo).status;
  };
  TConfiguracoes config;
  try {
    config = LerConfiguracoes(pLinha.config);
  } catch (const EConfiguracao& erro) {
    // The console doesn't exist yet, so this error is written directly. terminar still runs, so
    // that a script using --json gets its object for this failure as well.
    Escrever(kErro, erro.what());
    return terminar(TCodigoErro::Configuracao, erro.what(), {});
  }
  // Has to come before config is moved into the session, and it replaces the mirror from the
  // settings for this run only.
  if (!pLinha.origem.empty()) config.espelho = pLinha.origem;
  TAmbiente ambiente = TAmbiente::DoSistema();
  // Overrides the detected system. The x64 flag read further down comes from the session's copy,
  // so --bits also decides what the Firebird installation and the bank migration are asked for.
  if (pLinha.bits) ambiente.sistema64Bits = *pLinha.bits == 64;
  // Only a person at a terminal reads a line that rewrites itself.
  TLinhaProgresso progresso(platform::IsTerminal(kErro));
  // The order of these three objects matters: the console refers to the progress line and the
  // session to both, so they are destroyed in the reverse order, the session first.
  TConsole console(progresso, pLinha.json);
  // The same console serves as message sink and log sink. The last lambda is how a signal reaches
  // a running operation: it turns true once gSinal is set. After the moves, config and ambiente
  // must be read through the session.
  TSessao sessao(std::move(config), std::move(ambiente),
                 {console, console, progresso, {}, [] { return gSinal != 0; }});
  // Until here a Ctrl-C ends the process in the default way. From here on it only sets gSinal, so
  // the run goes on until an operation asks and then leaves through concluir.
  TratarSinaisDeParada();
  const auto concluir = [&] {
    // Stopped by a signal: the status a shell expects of a program that signal ended.
    if (const int sinal = gSinal; sinal != 0) {
      // Called for its output only; its return value is dropped. The JSON therefore carries the
      // table's status for Cancelado, while the process ends with 128 plus the signal: SIGINT, 2,
      // gives 130 and SIGTERM, 15, gives 143. Files already replaced are still listed.
      terminar(TCodigoErro::Cancelado, Descricao(TCodigoErro::Cancelado).texto, console.Arquivos());
      return 128 + sinal;
    }
    return terminar(console.Codigo(), console.Mensagem(), console.Arquivos());
  };

  // Becomes true only if Iniciar returns normally, so it tells a started session from one whose
  // failure TratarFalha has dealt with. No mode may run on a session that didn't start.
  bool iniciada = false;
  TratarFalha(console, [&] {
    sessao.Iniciar(pLinha.instalacao);
    iniciada = true;
  });
  if (!iniciada) return concluir();

  // Set before the mode runs, so that it applies to the wait for another run on the same
  // installation.
  sessao.DefinirEsperaInstalacao(pLinha.aguardar ? std::chrono::seconds(*pLinha.aguardar)
                                                 : kEsperaInstalacao);
  // A mode that changes the installation settles it once it holds it.
  if (!AlteraInstalacao(pLinha.modo)) sessao.RecuperarTrocaInterrompida();

  const bool x64 = sessao.Ambiente().sistema64Bits;
  switch (pLinha.modo) {
    case TModo::ListarVersoes:
      // Needs no TratarFalha around it: ListarVersoes catches the exceptions of the listing
      // itself.
      ListarVersoes(sessao, console, listagem);
      break;
    case TModo::ListarOpcoes:
      TratarFalha(console, [&] { ListarOpcoes(sessao, pLinha.versao, listagem); });
      break;
    case TModo::Executar:
      // The option is dereferenced without a test because LerLinhaComando sets it whenever it
      // chooses this mode. Code that fills a TLinhaComando by hand has to do the same.
      TratarFalha(console, [&] { ExecutarOpcao(sessao, pLinha.versao, *pLinha.opcao); });
      break;
    case TModo::Restaurar:
      TratarFalha(console, [&] { sessao.RestaurarVersaoAnterior(false); });
      break;
    case TModo::ConcluirMudanca:
      TratarFalha(console, [&] { sessao.ConcluirMudanca(); });
      break;
    case TModo::InstalarFirebird:
      TratarFalha(console, [&] { sessao.InstalarFirebird(x64); });
      break;
    case TModo::BaixarIBExpert:
      TratarFalha(console, [&] { sessao.BaixarIBExpert(); });
      break;
    case TModo::MigrarBanco:
      TratarFalha(console,
                  [&] { sessao.MigrarBanco(pLinha.arquivoBanco, pLinha.instalarFB, x64); });
      break;
    case TModo::Publicar:
      TratarFalha(console, [&] { PublicarRelease(pLinha, sessao); });
      break;
    case TModo::Exportar:
      TratarFalha(console, [&] {
        ExportarVersao(sessao.Configuracoes(), sessao.Armazenamento(), sessao.Relatores(),
                       pLinha.versao, pLinha.pastaPacote, sessao.Ambiente().caminhoExecutavel);
      });
      break;
    case TModo::Conferir:
      TratarFalha(console, [&] {
        // Gets no storage object, unlike the export and the mirror: the check works from the
        // settings and the folder.
        ConferirPasta(sessao.Configuracoes(), sessao.Relatores(), pLinha.pastaPacote);
      });
      break;
    case TModo::Espelhar:
      TratarFalha(console, [&] {
        // The wait is passed explicitly, with the same rule as for the session above: --aguardar
        // if given, otherwise kEsperaInstalacao.
        EspelharArmazenamento(
            sessao.Configuracoes(), sessao.Armazenamento(), sessao.Relatores(), pLinha.pastaPacote,
            pLinha.aguardar ? std::chrono::seconds(*pLinha.aguardar) : kEsperaInstalacao);
      });
      break;
    case TModo::Renovar:
      TratarFalha(console, [&] { RenovarManifesto(pLinha, sessao); });
      break;
    // Nothing to run: LoteLiberado returned at the top, and the other two belong to the window.
    // They are named instead of covered by a default, so a compiler that warns about unhandled
    // enumerators can point out a new mode.
    case TModo::Janela:
    case TModo::Captura:
    case TModo::LoteLiberado:
      break;
  }
  return concluir();
}
