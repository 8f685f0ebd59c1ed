// The modes that run the operations without a window. Plain C++: no Qt here.
#include "app/Headless.h"

#include <algorithm>
#include <atomic>
#include <csignal>

#include "platform/Console.h"
#include "platform/Platform.h"
#include "release/Arquivos.h"
#include "release/Publicacao.h"
#include "update/Atualizacao.h"
#include "update/Banco.h"
#include "update/Catalogo.h"
#include "update/Configuracoes.h"
#include "update/Ganchos.h"
#include "update/LogSuporte.h"
#include "update/Pastas.h"
#include "update/Texto.h"
#include "update/TravaInstalacao.h"

namespace {

// The signal that asked the running operation to stop; 0: none.
std::atomic<int> gSinal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void AoSinalDeParada(int pSinal) { gSinal = pSinal; }

void TratarSinaisDeParada() {
  std::signal(SIGINT, AoSinalDeParada);
  std::signal(SIGTERM, AoSinalDeParada);
#ifdef SIGBREAK
  // Ctrl-Break in a Windows console.
  std::signal(SIGBREAK, AoSinalDeParada);
#endif
}

std::string ProximoValor(const std::vector<std::string>& pArgumentos, size_t& pIndice,
                         const std::string& pNome) {
  if (pIndice + 1 >= pArgumentos.size()) throw TErroLinhaComando("Falta o valor de " + pNome);
  return pArgumentos[++pIndice];
}

void DefinirModo(TLinhaComando& pLinha, TModo pModo) {
  if (pLinha.modo != TModo::Janela) throw TErroLinhaComando("Escolha um modo so");
  pLinha.modo = pModo;
}

void Escrever(platform::StandardStream pSaida, const std::string& pTexto) {
  platform::WriteStandard(pSaida, texto::SubstituirTodas(pTexto, "\r\n", "\n") + "\n");
}

constexpr platform::StandardStream kSaida = platform::StandardStream::Output;
constexpr platform::StandardStream kErro = platform::StandardStream::Error;

// Boxes become lines on standard error, log entries numbered lines on standard output (and
// in the support log); a warning or an error marks the run as failed.
class TConsole : public IMensagens, public ILog {
 public:
  explicit TConsole(TLogSuporte& pSuporte) : FSuporte(pSuporte) {}
  void Mostrar(TDonoMensagem, const std::string& pTitulo, const std::string& pTexto,
               TIconeMensagem pIcone) override {
    Escrever(kErro, pTitulo + ": " + pTexto);
    if (pIcone == TIconeMensagem::Aviso || pIcone == TIconeMensagem::Erro) FFalhou = true;
  }
  void AdicionarLog(const std::string& pTexto) override {
    const std::string entrada = std::to_string(++FEntradas) + " - " + pTexto;
    Escrever(kSaida, entrada);
    FSuporte.Registrar(entrada);
  }
  bool Falhou() const { return FFalhou; }

 private:
  TLogSuporte& FSuporte;
  bool FFalhou = false;
  int FEntradas = 0;
};

// What the window would take from its controls after its start-up.
struct TEntradas {
  std::string programa;
  TPastasSistema sistema;
  std::string instalacao;
  bool x64 = false;
};

// The version as the operator would choose it: from the version box, or typed when the
// folder listing failed and the box turned editable.
void EscolherVersao(IArmazenamento& pArmazenamento, const std::string& pVersao) {
  std::vector<std::string> pastas;
  try {
    pastas = ListarPastas(pArmazenamento);
  } catch (const std::exception&) {
    return;
  }
  const std::vector<std::string> versoes = EntradasVersoes(pastas);
  if (std::find(versoes.begin(), versoes.end(), pVersao) == versoes.end()) {
    throw std::runtime_error("Versao nao encontrada: " + pVersao);
  }
}

void ListarVersoes(IArmazenamento& pArmazenamento, IMensagens& pMensagens) {
  std::vector<std::string> pastas;
  try {
    pastas = ListarPastas(pArmazenamento);
  } catch (const std::exception& falha) {
    // The window only turns the box editable; unattended, a failed listing must not pass
    // for an empty catalogue.
    pMensagens.Mostrar(TDonoMensagem::Janela, "Atualizador", falha.what(), TIconeMensagem::Erro);
    return;
  }
  for (const std::string& entrada : EntradasVersoes(pastas)) Escrever(kSaida, entrada);
}

void ListarOpcoes(IArmazenamento& pArmazenamento, const std::string& pVersao) {
  EscolherVersao(pArmazenamento, pVersao);
  const std::string pasta = PastaVersao(pVersao);
  for (const TItemMenu& item : ItensMenu(ListarChaves(pArmazenamento, pasta), pasta)) {
    Escrever(kSaida, item.legenda);
  }
}

}  // namespace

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
      linha.opcao = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--restaurar") {
      DefinirModo(linha, TModo::Restaurar);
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
    } else if (argumento == "--chave-privada") {
      linha.chavePrivada = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--arquivos-site") {
      linha.arquivosSite = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--base") {
      linha.pastaBase = ProximoValor(pArgumentos, i, argumento);
      if (linha.pastaBase.empty()) throw TErroLinhaComando("--base pede uma pasta");
    } else if (argumento == "--nova-sequencia") {
      linha.novaSequencia = true;
    } else if (argumento == "--captura") {
      DefinirModo(linha, TModo::Captura);
      linha.captura = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--instalar-fb") {
      linha.instalarFB = true;
    } else if (argumento == "--bits") {
      const std::string bits = ProximoValor(pArgumentos, i, argumento);
      if (bits != "32" && bits != "64") throw TErroLinhaComando("--bits aceita 32 ou 64");
      linha.bits = bits == "64" ? 64 : 32;
    } else if (argumento == "--config") {
      linha.config = ProximoValor(pArgumentos, i, argumento);
    } else if (argumento == "--aguardar") {
      const std::string segundos = ProximoValor(pArgumentos, i, argumento);
      if (segundos.empty() || segundos.size() > 6 ||
          segundos.find_first_not_of("0123456789") != std::string::npos) {
        throw TErroLinhaComando("--aguardar pede um numero de segundos");
      }
      linha.aguardar = std::stoi(segundos);
    } else if (argumento == "--instalacao") {
      linha.instalacao = ProximoValor(pArgumentos, i, argumento);
      if (linha.instalacao.empty()) throw TErroLinhaComando("--instalacao pede uma pasta");
    } else {
      throw TErroLinhaComando("Argumento desconhecido: " + argumento);
    }
  }
  if (linha.modo == TModo::Publicar && linha.chavePrivada.empty()) {
    throw TErroLinhaComando("--publicar pede --chave-privada CHAVE.pem");
  }
  if (linha.modo != TModo::Publicar && !(linha.chavePrivada.empty() && linha.arquivosSite.empty() &&
                                         !linha.novaSequencia && linha.pastaBase.empty())) {
    throw TErroLinhaComando(
        "--chave-privada, --arquivos-site, --base e --nova-sequencia servem somente a "
        "--publicar");
  }
  return linha;
}

std::string UsoLinhaComando() {
  return "uso: atualizador [--config ARQUIVO.ini] [--bits 32|64] [--instalacao PASTA] "
         "[--aguardar SEGUNDOS] MODO\n"
         "  (sem modo)                    abre a janela\n"
         "  --listar-versoes              lista as versoes publicadas\n"
         "  --listar-opcoes VERSAO        lista as opcoes de uma versao\n"
         "  --executar VERSAO OPCAO       atualiza (OPCAO: arquivo, dll, schemas, relatorios "
         "ou \"\" para a versao inteira)\n"
         "  --restaurar                   devolve os arquivos da ultima atualizacao ao que eram\n"
         "  --instalar-firebird           baixa e instala o Firebird 3.0\n"
         "  --baixar-ibexpert             baixa o IBExpert\n"
         "  --migrar-banco ARQUIVO.FDB [--instalar-fb]  migra o banco do Firebird 2.5 para 3.0\n"
         "  --publicar PASTA --chave-privada CHAVE.pem [--arquivos-site LISTA.txt]\n"
         "             [--base PASTA_ANTERIOR] [--nova-sequencia] envia uma release ao balde\n"
         "                                e assina o manifesto (--base: a build anterior, de\n"
         "                                onde saem os patches; sem ela, o que o balde tem)\n"
         "                                (--nova-sequencia: com o manifesto apagado e sem\n"
         "                                versao anterior que confira, recomeca em 1)\n"
         "  --aguardar SEGUNDOS           quanto esperar por outra execucao na mesma instalacao "
         "(padrao: 600)";
}

namespace {

// One line a file as it starts and once the store holds it, with the bytes sent so far.
void MostrarProgressoPublicacao(TConsole& pConsole, const release::TProgressoPublicacao& pPasso) {
  const std::string contagem =
      std::to_string(pPasso.arquivo) + " de " + std::to_string(pPasso.arquivos) + ": ";
  const std::string bytes =
      std::to_string(pPasso.bytesEnviados) + " de " + std::to_string(pPasso.bytesTotal) + " bytes";
  pConsole.AdicionarLog((pPasso.enviado ? "ENVIADO " : "ENVIANDO ") + contagem + pPasso.chave +
                        (pPasso.enviado ? " (" + bytes + ")" : ""));
}

void PublicarRelease(const TLinhaComando& pLinha, const TConfiguracoes& pConfig,
                     TArmazenamentoS3& pArmazenamento, TConsole& pConsole) {
  const std::vector<release::TArquivoSite> site = pLinha.arquivosSite.empty()
                                                      ? std::vector<release::TArquivoSite>()
                                                      : release::LerListaSite(pLinha.arquivosSite);
  release::TOpcoesPublicacao opcoes;
  opcoes.caminhoChavePrivada = pLinha.chavePrivada;
  opcoes.novaSequencia = pLinha.novaSequencia;
  opcoes.pastaBase = pLinha.pastaBase;
  opcoes.aviso = [&](const std::string& pLinhaAviso) { pConsole.AdicionarLog(pLinhaAviso); };
  const release::TManifesto manifesto = release::Publicar(
      pLinha.pastaPublicacao, release::LerArquivo(pLinha.chavePrivada), pArmazenamento.Release(),
      [&](const release::TProgressoPublicacao& pPasso) {
        MostrarProgressoPublicacao(pConsole, pPasso);
      },
      site, opcoes);
  pConsole.Mostrar(TDonoMensagem::Tela, "Atualizador",
                   "Release publicada no balde " + pConfig.armazenamento.bucket + ": manifesto " +
                       std::to_string(manifesto.sequencia),
                   TIconeMensagem::Informacao);
}

// The modes that change the installation, one run at a time.
bool AlteraInstalacao(TModo pModo) {
  return pModo == TModo::Executar || pModo == TModo::InstalarFirebird ||
         pModo == TModo::BaixarIBExpert || pModo == TModo::MigrarBanco;
}

}  // namespace

int ExecutarSemJanela(const TLinhaComando& pLinha) {
  TConfiguracoes config;
  try {
    config = LerConfiguracoes(pLinha.config);
  } catch (const EConfiguracao& erro) {
    std::fprintf(stderr, "%s\n", erro.what());
    return 1;
  }
  TEntradas entradas;
  entradas.programa = PastaDoExecutavel(platform::ExecutablePath());
  const std::unique_ptr<TLogSuporte> suporte = AbrirLogSuporte(config, entradas.programa);
  TConsole console(*suporte);
  suporte->AoFalhar([&console, &suporte](const std::string& pMotivo) {
    console.AdicionarLog("Nao foi possivel gravar o log de suporte " + suporte->Caminho() + ": " +
                         pMotivo);
  });
  TSemProgresso progresso;
  TRelatores relatores{console, console, progresso, {}, [] { return gSinal != 0; }, suporte.get()};
  TratarSinaisDeParada();

  entradas.sistema = PastasDoSistema(ObterPastaPai(entradas.programa));
  entradas.x64 = pLinha.bits ? *pLinha.bits == 64 : platform::IsNative64Bit();
  suporte->RegistrarInicio(entradas.programa, entradas.instalacao);
  console.AdicionarLog("SETADO A PASTA PADRAO DE SCRIPT: " + entradas.sistema.script);
  console.AdicionarLog("VERIFICADO O SISTEMA OPERACIONAL 64 / 32 BITS");
  TratarFalha(console, [&] {
    entradas.instalacao =
        PastaInstalacao(pLinha.instalacao, entradas.programa, platform::WorkingFolder());
  });
  if (entradas.instalacao.empty()) return 1;
  console.AdicionarLog("PASTA DE INSTALACAO: " + entradas.instalacao);
  if (!suporte->AvisoDeLocal().empty()) console.AdicionarLog(suporte->AvisoDeLocal());

  std::unique_ptr<TTravaInstalacao> trava;
  if (AlteraInstalacao(pLinha.modo)) {
    TratarFalha(console, [&] {
      trava = TTravaInstalacao::Aguardar(
          entradas.programa, console,
          pLinha.aguardar ? std::chrono::seconds(*pLinha.aguardar) : kEsperaInstalacao,
          [] { return gSinal != 0; });
    });
    if (!trava) return gSinal != 0 ? 128 + gSinal : 1;
  }

  // A swap that a killed run left is completed or undone before anything else.
  RecuperarTrocaInterrompida(entradas.programa, console);

  TArmazenamentoS3 armazenamento(config.armazenamento);
  armazenamento.DefinirGanchos(GanchosArmazenamento(relatores), config.tentativas);
  TFerramentasBanco banco(config, armazenamento, relatores);
  switch (pLinha.modo) {
    case TModo::ListarVersoes:
      ListarVersoes(armazenamento, console);
      break;
    case TModo::ListarOpcoes:
      TratarFalha(console, [&] { ListarOpcoes(armazenamento, pLinha.versao); });
      break;
    case TModo::Executar:
      TratarFalha(console, [&] {
        EscolherVersao(armazenamento, pLinha.versao);
        ListarChaves(armazenamento, PastaVersao(pLinha.versao));
        TAtualizacao(config, armazenamento, relatores,
                     {entradas.programa, entradas.sistema.schemas, entradas.sistema.relatorios,
                      entradas.instalacao})
            .ExecutarOpcao(pLinha.opcao, pLinha.versao);
      });
      break;
    case TModo::Restaurar:
      TratarFalha(console, [&] {
        TAtualizacao(config, armazenamento, relatores,
                     {entradas.programa, entradas.sistema.schemas, entradas.sistema.relatorios,
                      entradas.instalacao})
            .RestaurarVersaoAnterior();
      });
      break;
    case TModo::InstalarFirebird:
      TratarFalha(console, [&] { banco.InstalarFirebirdEAvisar(entradas.x64); });
      break;
    case TModo::BaixarIBExpert:
      TratarFalha(console, [&] { banco.BaixarIBExpert(entradas.instalacao); });
      break;
    case TModo::MigrarBanco:
      TratarFalha(console, [&] {
        banco.MigrarBancoEAvisar(pLinha.arquivoBanco, pLinha.instalarFB, entradas.x64);
      });
      break;
    case TModo::Publicar:
      TratarFalha(console, [&] { PublicarRelease(pLinha, config, armazenamento, console); });
      break;
    case TModo::Janela:
    case TModo::Captura:
      break;
  }
  // Stopped by a signal: the status a shell expects of a program that signal ended.
  if (const int sinal = gSinal; sinal != 0) return 128 + sinal;
  return console.Falhou() ? 1 : 0;
}
