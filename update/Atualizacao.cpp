#include "update/Atualizacao.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "base/Path.h"
#include "http/Http.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "update/Arquivos.h"
#include "update/Catalogo.h"
#include "update/Ganchos.h"
#include "update/MigracaoERP.h"
#include "update/Pacote.h"
#include "update/Texto.h"

namespace {

constexpr char kSep = platform::kSeparator;
const char* const kPastaPacotes = "instalacao";

using texto::Contem;

// Names come from the bucket listing and the menu.
void VerificarNome(const std::string& pNome) {
  if (!base::WhyNotInside(pNome).empty()) {
    throw std::runtime_error("Nome de arquivo recusado: \"" + pNome +
                             "\" fica fora da pasta do programa");
  }
}

std::string PastaDe(const std::string& pCaminho) {
  const size_t barra = pCaminho.find_last_of(kSep == '\\' ? "\\/" : "/");
  return barra == std::string::npos ? std::string() : pCaminho.substr(0, barra);
}

std::filesystem::path Caminho(const std::string& pUtf8) {
  return std::filesystem::path(std::u8string(pUtf8.begin(), pUtf8.end()));
}

// Downloads of a run wait here, beside the program files, until all of them are in hand;
// the package archives of a whole version wait apart until their turn.
const char* const kPreparo = ".atualizando";
const char* const kPreparoPacotes = ".atualizando-pacotes";

// True when the program file already holds exactly the new bytes.
bool MesmoConteudo(const std::string& pNovo, const std::string& pAtual) {
  std::ifstream novo(Caminho(pNovo), std::ios::binary);
  std::ifstream atual(Caminho(pAtual), std::ios::binary);
  if (!novo || !atual) return false;
  return std::equal(std::istreambuf_iterator<char>(novo), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(atual), std::istreambuf_iterator<char>());
}

// Windows names ignore letter case and take "\" for "/": two keys for one file would fetch
// into one name.
std::string NomeComparavel(const std::string& pNome) {
  return texto::MaiusculasAscii(texto::SubstituirTodas(pNome, "\\", "/"));
}

bool EhPng(const std::string& pCaminho) {
  std::ifstream arquivo(Caminho(pCaminho), std::ios::binary);
  char assinatura[8] = {};
  return arquivo.read(assinatura, sizeof assinatura) &&
         std::string(assinatura, sizeof assinatura) == "\x89PNG\r\n\x1a\n";
}

// The release folder of a program file: a file in a subfolder of the program folder
// ("util/X.exe") comes from the same subfolder of the version.
std::string PastaNoBalde(const std::string& pPastaVersao, const std::string& pNome) {
  const size_t barra = pNome.find_last_of("/\\");
  if (barra == std::string::npos) return pPastaVersao;
  const std::string subpasta = texto::SubstituirTodas(pNome.substr(0, barra), "\\", "/");
  return pPastaVersao.empty() ? subpasta : pPastaVersao + "/" + subpasta;
}

// An operation on one installation runs only under that installation's lock.
void ExigirReservada(const TTravaInstalacao& pTrava, const std::string& pPastaPrograma) {
  if (pTrava.PastaPrograma() != pPastaPrograma) {
    throw std::logic_error("Operação sobre " + pPastaPrograma + " com a trava de " +
                           pTrava.PastaPrograma());
  }
}

}  // namespace

struct TAtualizacao::TPacoteLocal {
  TPacote pacote;
  std::string arquivo;
  std::string pasta;
  bool preparar;  // create the folder and delete an old archive first
};

TAtualizacao::TAtualizacao(const TConfiguracoes& pConfiguracoes, IArmazenamento& pArmazenamento,
                           TRelatores& pRelatores, TPastasAtualizacao pPastas,
                           std::shared_ptr<http::ITransport> pTransporte)
    : FConfiguracoes(pConfiguracoes),
      FArmazenamento(pArmazenamento),
      FRelatores(pRelatores),
      FPastas(std::move(pPastas)),
      FTransferencias(pConfiguracoes, pArmazenamento, pRelatores, std::move(pTransporte)) {}

// ---------------------------------------------------------------------------------------
// The run

void TAtualizacao::ExecutarOpcao(const TTravaInstalacao& pTrava, const TOpcao& pOpcao,
                                 const std::string& pPastaVersao) {
  ExigirReservada(pTrava, FPastas.programa);
  try {
    FTransferencias.IniciarOperacao();
    if (pOpcao.DoNovoProduto()) {
      const std::string logo = FPastas.programa + "logo_pinpad.png";
      if (!platform::FileExists(logo)) {
        try {
          FTransferencias.Baixar(kPastaPacotes, logo);
        } catch (const std::exception&) {
          // A missing logo never stops the run; the operator's cancel does.
          FRelatores.PararSeCancelado();
        }
        // An error page or an empty answer saved as the logo would never be fetched again.
        if (!EhPng(logo)) {
          if (const platform::FileResult apagado = platform::DeleteFile(logo); !apagado) {
            FRelatores.Detalhe("LOGO INVALIDO NAO REMOVIDO: " + logo + ": " + apagado.Reason());
          }
        }
      }
      ProcessarAtualizacao(TOpcao::DoPacote(TPacote::Schemas), pPastaVersao, false);
    }
    ProcessarAtualizacao(pOpcao, pPastaVersao, true);
  } catch (const http::ECancelled&) {
    FRelatores.log.AdicionarLog("RESULTADO: OPERACAO CANCELADA");
    throw;
  } catch (const std::exception& erro) {
    // One entry of the log is one line.
    FRelatores.log.AdicionarLog(
        "RESULTADO: FALHA: " +
        texto::SubstituirTodas(texto::SubstituirTodas(erro.what(), "\r\n", " "), "\n", " "));
    FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, "Erro ao baixar arquivos...", erro.what(),
                                 TIconeMensagem::Aviso);
  }
}

void TAtualizacao::ProcessarAtualizacao(const TOpcao& pOpcao, const std::string& pPasta,
                                        bool pMostrarMensagem) {
  const std::string& programa = FPastas.programa;
  try {
    if (pOpcao.Tipo() == TOpcao::TTipo::VersaoInteira) {
      TListagemArquivos listagem = ListarArquivos(FArmazenamento, pPasta);
      FListaArquivos = std::move(listagem.chaves);
      // The listing already holds the store's record of each file: no HEAD per download.
      FTransferencias.LembrarRegistros(std::move(listagem.registros));
      // Every key is checked before anything is fetched: one odd key refuses the run, and
      // nothing has changed then.
      std::vector<std::string> nomes;
      std::map<std::string, std::string> vistos;
      for (const std::string& chave : FListaArquivos) {
        FRelatores.PararSeCancelado();
        if (!Contem(chave, ".exe") && !Contem(chave, ".zip") && !Contem(chave, ".rar") &&
            !Contem(chave, ".txt")) {
          continue;
        }
        const std::string nome = chave.substr(chave.find('/') + 1);
        FNomeEmMaos = nome;
        VerificarNome(nome);
        const auto [outra, nova] = vistos.emplace(NomeComparavel(nome), chave);
        if (!nova) {
          throw std::runtime_error("As chaves \"" + outra->second + "\" e \"" + chave +
                                   "\" dariam o mesmo arquivo");
        }
        if (platform::FileExists(programa + nome)) nomes.push_back(nome);
      }
      // The packages' archives come with the program files; they are unpacked in turn, once
      // the program files are in place.
      std::vector<std::pair<std::string, std::string>> arquivosPacotes;
      for (const TPacoteLocal& p : Pacotes()) {
        if (!nomes.empty() && !(p.preparar && p.pasta.empty())) {
          arquivosPacotes.emplace_back(p.arquivo, p.pasta + p.arquivo);
        }
      }
      SubstituirArquivos(pPasta, nomes, arquivosPacotes);
      FRelatores.progresso.LimparProgresso();
      FRelatores.ManterVivo();
    } else if (pOpcao.Tipo() == TOpcao::TTipo::Arquivo) {
      FNomeEmMaos = pOpcao.NomeArquivo();
      VerificarNome(FNomeEmMaos);
      SubstituirArquivo(pPasta, FNomeEmMaos);
    }

    for (const TPacoteLocal& p : Pacotes()) {
      if (!pOpcao.InstalaPacote(p.pacote)) continue;
      if (p.preparar && p.pasta.empty()) continue;
      InstalarPacote(p);
    }

    if (pMostrarMensagem) {
      FRelatores.log.AdicionarLog("RESULTADO: ARQUIVOS ATUALIZADOS COM SUCESSO");
      FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, "Mensagem do Atualizador",
                                   "Arquivos atualizados com sucesso!", TIconeMensagem::Informacao);
    }
    LimparPacotesPreparados();
  } catch (const std::exception& erro) {
    LimparPacotesPreparados();
    FRelatores.progresso.LimparProgresso();
    FRelatores.ManterVivo();
    if (dynamic_cast<const http::ECancelled*>(&erro)) throw;
    throw std::runtime_error("Erro ao baixar " + FNomeEmMaos + " = " + erro.what());
  }
}

std::vector<TAtualizacao::TPacoteLocal> TAtualizacao::Pacotes() const {
  return {{TPacote::DLL, ArquivoDoPacote(TPacote::DLL), FPastas.schemas, true},
          {TPacote::Schemas, ArquivoDoPacote(TPacote::Schemas), FPastas.schemas, true},
          {TPacote::Relatorios, ArquivoDoPacote(TPacote::Relatorios), FPastas.relatorios, false}};
}

void TAtualizacao::LimparPacotesPreparados() {
  FPacotesPreparados.clear();
  (void)platform::RemoveFolderTree(FPastas.programa + kPreparoPacotes);  // best effort
}

void TAtualizacao::InstalarPacote(const TPacoteLocal& pPacote) {
  FNomeEmMaos = pPacote.arquivo;
  if (pPacote.preparar) {
    ExigirPasso(platform::CreateFolders(pPacote.pasta),
                "Nao foi possivel criar a pasta " + pPacote.pasta);
  }
  const std::string arquivo = pPacote.pasta + pPacote.arquivo;
  if (pPacote.preparar && platform::FileExists(arquivo)) {
    ExigirPasso(platform::DeleteFile(arquivo), "Nao foi possivel apagar " + arquivo);
  }
  const auto preparado = FPacotesPreparados.find(pPacote.arquivo);
  if (preparado == FPacotesPreparados.end()) {
    FTransferencias.BaixarComProgresso(kPastaPacotes, arquivo);
  } else if (!platform::ReplaceFile(preparado->second, arquivo)) {
    CopiarArquivoInteiro(preparado->second, arquivo);  // another disk
  }
  FRelatores.PararSeCancelado();
  const size_t entradas = ExtrairPacote(arquivo, pPacote.pasta);
  FRelatores.log.AdicionarLog("PACOTE INSTALADO: " + arquivo + " EM " + pPacote.pasta + ", " +
                              std::to_string(entradas) + " entradas");
}

// ---------------------------------------------------------------------------------------
// Program file replacement

// Refreshes the copy under util only when there is one; the old copy stays until the new
// one is whole.
void TAtualizacao::AtualizarCopiaUtil(const std::string& pNome) {
  const std::string copia = FPastas.programa + "util" + kSep + pNome;
  if (!platform::FileExists(copia)) return;
  CopiarArquivoInteiro(FPastas.programa + pNome, copia);
}

void TAtualizacao::SubstituirArquivo(const std::string& pPasta, const std::string& pNome) {
  SubstituirArquivos(pPasta, {pNome});
}

// Every new file is fetched and checked into the staging folder; only when all are in hand
// do they take their names, each keeping the current file under a dated backup. VEK.exe is
// retired, and the util copies refreshed, only once the new set is in place.
void TAtualizacao::SubstituirArquivos(
    const std::string& pPasta, const std::vector<std::string>& pNomes,
    const std::vector<std::pair<std::string, std::string>>& pPacotes) {
  if (pNomes.empty() && pPacotes.empty()) return;
  const std::string& programa = FPastas.programa;
  const std::string preparo = programa + kPreparo;
  const auto limpar = [&] { (void)platform::RemoveFolderTree(preparo); };  // best effort
  const auto falhou = [&] {
    limpar();
    LimparPacotesPreparados();
  };
  auto preparado = [&](const std::string& pNome) { return kPreparo + (kSep + pNome); };

  // What is there now was left by a run that was stopped, and would otherwise stay for ever.
  falhou();
  std::vector<TPedidoDownload> pedidos;
  std::vector<std::pair<std::string, std::string>> finais;  // staged path, path the operator reads
  for (const std::string& nome : pNomes) {
    pedidos.push_back({PastaNoBalde(pPasta, nome), programa + preparado(nome), programa + nome});
    finais.emplace_back(pedidos.back().destino, programa + nome);
  }
  for (const auto& [arquivo, local] : pPacotes) {
    pedidos.push_back({kPastaPacotes, programa + kPreparoPacotes + kSep + arquivo});
    finais.emplace_back(pedidos.back().destino, local);
  }
  for (const TPedidoDownload& pedido : pedidos) {
    const std::string pasta = PastaDe(pedido.destino);
    if (const platform::FileResult criada = platform::CreateFolders(pasta); !criada) {
      falhou();
      ExigirPasso(criada, "Nao foi possivel criar a pasta " + pasta);
    }
  }
  // The operator reads the file's own name, not the staging one.
  const auto semPreparo = [&](std::string pTexto) {
    for (const auto& [preparadoEm, final] : finais) {
      pTexto = texto::SubstituirTodas(pTexto, preparadoEm, final);
    }
    return pTexto;
  };
  try {
    FNomeEmMaos = pNomes.empty() ? pPacotes.front().first : pNomes.front();
    if (pedidos.size() == 1) {
      FTransferencias.BaixarComProgresso(pedidos[0].pasta, pedidos[0].destino, pedidos[0].base);
    } else {
      FTransferencias.BaixarVarios(pedidos);
    }
    FRelatores.PararSeCancelado();
  } catch (const http::ECancelled&) {
    falhou();
    throw;
  } catch (const EFalhaDownload& erro) {
    falhou();
    FNomeEmMaos = erro.Indice() < pNomes.size() ? pNomes[erro.Indice()]
                                                : pPacotes[erro.Indice() - pNomes.size()].first;
    throw std::runtime_error(semPreparo(erro.what()));
  } catch (const std::exception& erro) {
    falhou();
    throw std::runtime_error(semPreparo(erro.what()));
  }
  for (size_t i = 0; i < pPacotes.size(); ++i) {
    FPacotesPreparados[pPacotes[i].first] = pedidos[pNomes.size() + i].destino;
  }

  // A program that is already this build needs no backup: a repeated run keeps the backups
  // it has.
  std::vector<TTroca> trocas;
  for (const std::string& nome : pNomes) {
    if (MesmoConteudo(programa + preparado(nome), programa + nome)) {
      FRelatores.log.AdicionarLog("ARQUIVO JA ATUALIZADO: " + programa + nome);
      continue;
    }
    const bool existe = platform::NameExists(programa + nome);
    if (!existe) {
      const std::string pasta = PastaDe(programa + nome);
      if (const platform::FileResult criada = platform::CreateFolders(pasta); !criada) {
        falhou();
        ExigirPasso(criada, "Nao foi possivel criar a pasta " + pasta);
      }
    }
    trocas.push_back({nome, preparado(nome), existe ? NomeDoBackup(programa, nome) : ""});
  }
  try {
    transacao::Trocar(programa, trocas, FAntesDoPasso);
  } catch (const transacao::EFalhaTroca& erro) {
    FNomeEmMaos = trocas[erro.Indice()].destino;
    // The journal still names the staged files when some could not go back yet.
    if (!platform::FileExists(programa + transacao::kDiario)) limpar();
    throw;
  } catch (const std::exception&) {
    if (!platform::FileExists(programa + transacao::kDiario)) limpar();
    throw;
  }
  limpar();
  for (const TTroca& troca : trocas) {
    FRelatores.log.AdicionarLog(
        "ARQUIVO SUBSTITUIDO: " + programa + troca.destino +
        (troca.backup.empty() ? "" : " BACKUP: " + programa + troca.backup));
  }
  for (const std::string& nome : pNomes) AtualizarCopiaUtil(nome);
  for (const std::string& nome : pNomes)
    AposentarVEK(programa, FPastas.instalacao, nome, FRelatores);
}

// ---------------------------------------------------------------------------------------
// Undo of the last swap

std::string TAtualizacao::PerguntaRestaurar() const {
  std::string nomes;
  for (const TTroca& troca : transacao::UltimaTroca(FPastas.programa)) {
    nomes += "\n" + troca.destino;
  }
  if (nomes.empty()) return {};
  return "Restaurar a versao anterior? Estes arquivos voltam ao que eram antes da ultima "
         "atualizacao:" +
         nomes;
}

void TAtualizacao::RestaurarVersaoAnterior(const TTravaInstalacao& pTrava) {
  ExigirReservada(pTrava, FPastas.programa);
  const std::string& programa = FPastas.programa;
  try {
    const std::vector<TTroca> ultima = transacao::UltimaTroca(programa);
    if (ultima.empty()) throw std::runtime_error("Nao ha atualizacao para restaurar.");
    // Every backup must be there before anything moves.
    std::vector<TTroca> trocas;
    for (const TTroca& anterior : ultima) {
      VerificarNome(anterior.destino);
      if (!anterior.backup.empty() && !platform::FileExists(programa + anterior.backup)) {
        throw std::runtime_error("O backup " + programa + anterior.backup + " de " +
                                 anterior.destino + " nao existe mais; nada foi restaurado.");
      }
      const bool existe = platform::NameExists(programa + anterior.destino);
      if (!existe && anterior.backup.empty()) continue;
      trocas.push_back({anterior.destino, anterior.backup,
                        existe ? NomeDoBackup(programa, anterior.destino) : ""});
    }
    transacao::Trocar(programa, trocas, FAntesDoPasso);
    for (const TTroca& troca : trocas) {
      FRelatores.log.AdicionarLog(
          "RESTAURADO: " + programa + troca.destino +
          (troca.origem.empty() ? " (nao existia antes: removido)"
                                : " DE " + programa + troca.origem) +
          (troca.backup.empty() ? ""
                                : "; O ARQUIVO SUBSTITUIDO FICOU EM " + programa + troca.backup));
    }
    FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, "Mensagem do Atualizador",
                                 "Versao anterior restaurada com sucesso!",
                                 TIconeMensagem::Informacao);
  } catch (const http::ECancelled&) {
    throw;
  } catch (const std::exception& erro) {
    FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, "Erro ao restaurar arquivos...",
                                 erro.what(), TIconeMensagem::Aviso);
  }
}

void RecuperarTrocaInterrompida(const TTravaInstalacao& pTrava, ILog& pLog) {
  const std::string& programa = pTrava.PastaPrograma();
  std::string motivo;
  for (const std::string& linha : transacao::Recuperar(programa)) {
    pLog.AdicionarLog(linha);
    motivo = linha;
  }
  if (transacao::Pendente(programa)) {
    throw std::runtime_error(
        "A última troca de arquivos foi interrompida e ainda não pôde ser desfeita (" + motivo +
        "). Nenhuma alteração será feita até que ela seja resolvida: feche o programa que usa "
        "o arquivo e tente de novo, ou chame o suporte.");
  }
  // The journal is settled: what the staging folders and half-written records hold belongs
  // to no swap.
  (void)platform::RemoveFolderTree(programa + kPreparo);         // best effort
  (void)platform::RemoveFolderTree(programa + kPreparoPacotes);  // best effort
  transacao::LimparRegistrosIncompletos(programa);
}
