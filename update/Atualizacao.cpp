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
#include "platform/PathParts.h"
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

// Names come from the bucket listing and the menu; a control character in one would cut or
// garble the operator's text, so it is shown escaped.
void VerificarNome(const std::string& pNome) {
  if (!base::WhyNotInside(pNome).empty()) {
    throw EOperacao(TCodigoErro::ConteudoRecusado,
                    "Nome de arquivo recusado: \"" + texto::ControlesEscapados(pNome) +
                        "\" fica fora da pasta do programa",
                    pNome);
  }
}

// Downloads of a run wait here, beside the program files, until all of them are in hand;
// the package archives of a whole version wait apart until their turn.
using transacao::kPreparo;
const char* const kPreparoPacotes = ".atualizando-pacotes";

// Windows names ignore letter case and take "\" for "/": two keys for one file would fetch
// into one name.
std::string NomeComparavel(const std::string& pNome) {
  return texto::MaiusculasAscii(texto::SubstituirTodas(pNome, "\\", "/"));
}

bool EhPng(const std::string& pCaminho) {
  std::ifstream arquivo(base::PathFromUtf8(pCaminho), std::ios::binary);
  char assinatura[8] = {};
  return arquivo.read(assinatura, sizeof assinatura) &&
         std::string(assinatura, sizeof assinatura) == "\x89PNG\r\n\x1a\n";
}

// The release folder of a program file: a file in a subfolder of the program folder
// ("util/X.exe") comes from the same subfolder of the version.
std::string PastaNoBalde(const std::string& pPastaVersao, const std::string& pNome) {
  const std::string pasta = base::FolderOfName(pNome);
  if (pasta.empty()) return pPastaVersao;
  const std::string subpasta = texto::SubstituirTodas(pasta.substr(0, pasta.size() - 1), "\\", "/");
  return pPastaVersao.empty() ? subpasta : pPastaVersao + "/" + subpasta;
}

// A folder as the system compares it: Windows takes "/" for "\\" and ignores letter case.
std::string FormaDePasta(std::string pPasta) {
  if (kSep == '\\') pPasta = texto::MaiusculasAscii(texto::SubstituirTodas(pPasta, "/", "\\"));
  while (!pPasta.empty() && pPasta.back() == kSep) pPasta.pop_back();
  return pPasta;
}

// An operation on one installation runs only under that installation's lock.
void ExigirReservada(const TTravaInstalacao& pTrava, const std::string& pPastaPrograma) {
  if (FormaDePasta(pTrava.PastaPrograma()) != FormaDePasta(pPastaPrograma)) {
    throw std::logic_error("Operação sobre " + pPastaPrograma + " com a trava de " +
                           pTrava.PastaPrograma());
  }
}

}  // namespace

std::string PerguntaVersaoInteira(const std::string& pPastaVersao,
                                  const std::vector<std::string>& pNomes) {
  constexpr size_t kMostrados = 15;
  std::string pergunta =
      "Atualizar a versão completa " + texto::ControlesEscapados(pPastaVersao) + "?\n\n";
  if (pNomes.empty()) {
    pergunta +=
        "Nenhum arquivo do programa instalado está nesta versão: serão instalados só os "
        "pacotes DLL, Schemas e Relatórios.";
    return pergunta;
  }
  pergunta += pNomes.size() == 1
                  ? "Será substituído, com cópia de segurança, 1 arquivo do programa:\n"
                  : "Serão substituídos, com cópia de segurança, " + std::to_string(pNomes.size()) +
                        " arquivos do programa:\n";
  for (size_t i = 0; i < pNomes.size() && i < kMostrados; ++i) {
    pergunta += "    " + texto::ControlesEscapados(pNomes[i]) + "\n";
  }
  if (pNomes.size() > kMostrados) {
    pergunta += "    e mais " + std::to_string(pNomes.size() - kMostrados) + "\n";
  }
  pergunta += "\nDepois serão instalados os pacotes DLL, Schemas e Relatórios.";
  return pergunta;
}

std::string TituloDaFalha(TEtapaAtualizacao pEtapa) {
  switch (pEtapa) {
    case TEtapaAtualizacao::Conferencia:
      return "Erro ao conferir a publicação...";
    case TEtapaAtualizacao::Lista:
      return "Erro ao conferir a lista de arquivos...";
    case TEtapaAtualizacao::Download:
      return "Erro ao baixar arquivos...";
    case TEtapaAtualizacao::Troca:
      return "Erro ao atualizar arquivos...";
    case TEtapaAtualizacao::Pacote:
      return "Erro ao instalar pacotes...";
  }
  return "Erro ao atualizar arquivos...";
}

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
  FAlterou = false;
  try {
    FEtapa = TEtapaAtualizacao::Troca;
    FMudancaPendente.clear();
    TentarMudancaPendente();
    FEtapa = TEtapaAtualizacao::Conferencia;
    FTransferencias.IniciarOperacao();
    if (pOpcao.DoNovoProduto()) {
      FEtapa = TEtapaAtualizacao::Download;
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
            FRelatores.Detalhe("LOGO INVÁLIDO NÃO REMOVIDO: " + logo + ": " + apagado.Reason());
          }
        }
      }
      ProcessarAtualizacao(TOpcao::DoPacote(TPacote::Schemas), pPastaVersao, false);
    }
    ProcessarAtualizacao(pOpcao, pPastaVersao, true);
    // Every file was already this build and no move waits: a script tells that from an
    // update. A move still pending is no "nothing to do".
    if (!FAlterou && FMudancaPendente.empty()) FRelatores.log.NadaAFazer();
  } catch (const http::ECancelled&) {
    FRelatores.log.AdicionarLog("RESULTADO: OPERAÇÃO CANCELADA");
    throw;
  } catch (const std::exception& erro) {
    // One entry of the log is one line.
    FRelatores.log.AdicionarLog(
        "RESULTADO: FALHA: " +
        texto::SubstituirTodas(texto::SubstituirTodas(erro.what(), "\r\n", " "), "\n", " "));
    MostrarFalha(FRelatores.mensagens, TituloDaFalha(FEtapa), erro, TIconeMensagem::Aviso);
  }
}

void TAtualizacao::ProcessarAtualizacao(const TOpcao& pOpcao, const std::string& pPasta,
                                        bool pMostrarMensagem) {
  const std::string& programa = FPastas.programa;
  try {
    FEtapa = TEtapaAtualizacao::Lista;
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
        if (!ArquivoDaVersaoInteira(chave)) continue;
        const std::string nome = chave.substr(chave.find('/') + 1);
        FNomeEmMaos = nome;
        VerificarNome(nome);
        const auto [outra, nova] = vistos.emplace(NomeComparavel(nome), chave);
        if (!nova) {
          throw EOperacao(
              TCodigoErro::ConteudoRecusado,
              "As chaves \"" + outra->second + "\" e \"" + chave + "\" dariam o mesmo arquivo",
              chave);
        }
        if (platform::FileExists(programa + nome)) nomes.push_back(nome);
      }
      // Nothing has changed yet: a "Não" ends the run as a cancel does.
      if (FPerguntarVersaoInteira &&
          !FRelatores.mensagens.Perguntar(TDonoMensagem::Janela, "Versão completa",
                                          PerguntaVersaoInteira(pPasta, nomes))) {
        throw http::ECancelled();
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
      AvisarMudancaPendente();
    }
    LimparPacotesPreparados();
  } catch (const std::exception& erro) {
    LimparPacotesPreparados();
    FRelatores.progresso.LimparProgresso();
    FRelatores.ManterVivo();
    if (dynamic_cast<const http::ECancelled*>(&erro)) throw;
    throw EOperacao(
        std::nullopt,
        "Erro ao baixar " + texto::ControlesEscapados(FNomeEmMaos) + " = " + erro.what(),
        FNomeEmMaos);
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
  FEtapa = TEtapaAtualizacao::Pacote;
  if (pPacote.preparar) {
    ExigirPasso(platform::CreateFolders(pPacote.pasta),
                "Não foi possível criar a pasta " + pPacote.pasta);
  }
  const std::string arquivo = pPacote.pasta + pPacote.arquivo;
  if (pPacote.preparar && platform::FileExists(arquivo)) {
    ExigirPasso(platform::DeleteFile(arquivo), "Não foi possível apagar " + arquivo);
  }
  const auto preparado = FPacotesPreparados.find(pPacote.arquivo);
  if (preparado == FPacotesPreparados.end()) {
    FEtapa = TEtapaAtualizacao::Download;
    FTransferencias.BaixarComProgresso(kPastaPacotes, arquivo);
    FEtapa = TEtapaAtualizacao::Pacote;
  } else if (!platform::ReplaceFile(preparado->second, arquivo)) {
    CopiarArquivoInteiro(preparado->second, arquivo);  // another disk
  }
  FRelatores.PararSeCancelado();
  const size_t entradas = ExtrairPacote(arquivo, pPacote.pasta);
  FAlterou = true;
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
  FEtapa = TEtapaAtualizacao::Troca;
  falhou();
  std::vector<TPedidoDownload> pedidos;
  for (const std::string& nome : pNomes) {
    pedidos.push_back(
        {PastaNoBalde(pPasta, nome), programa + preparado(nome), programa + nome, programa + nome});
  }
  for (const auto& [arquivo, local] : pPacotes) {
    pedidos.push_back({kPastaPacotes, programa + kPreparoPacotes + kSep + arquivo, "", local});
  }
  for (const TPedidoDownload& pedido : pedidos) {
    const std::string pasta = platform::FolderOf(pedido.destino);
    if (const platform::FileResult criada = platform::CreateFolders(pasta); !criada) {
      falhou();
      ExigirPasso(criada, "Não foi possível criar a pasta " + pasta);
    }
  }
  try {
    FNomeEmMaos = pNomes.empty() ? pPacotes.front().first : pNomes.front();
    FEtapa = TEtapaAtualizacao::Download;
    if (pedidos.size() == 1) {
      FTransferencias.BaixarComProgresso(pedidos[0].pasta, pedidos[0].destino, pedidos[0].base,
                                         pedidos[0].mostrado);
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
    throw;
  } catch (const std::exception&) {
    falhou();
    throw;
  }
  for (size_t i = 0; i < pPacotes.size(); ++i) {
    FPacotesPreparados[pPacotes[i].first] = pedidos[pNomes.size() + i].destino;
  }
  FEtapa = TEtapaAtualizacao::Troca;

  // A program that is already this build needs no backup: a repeated run keeps the backups
  // it has.
  std::vector<TTroca> trocas;
  for (const std::string& nome : pNomes) {
    if (MesmoConteudo(programa + preparado(nome), programa + nome)) {
      FRelatores.log.AdicionarLog("ARQUIVO JÁ ATUALIZADO: " + programa + nome);
      continue;
    }
    const bool existe = platform::NameExists(programa + nome);
    if (!existe) {
      const std::string pasta = platform::FolderOf(programa + nome);
      if (const platform::FileResult criada = platform::CreateFolders(pasta); !criada) {
        falhou();
        ExigirPasso(criada, "Não foi possível criar a pasta " + pasta);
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
  if (!trocas.empty()) FAlterou = true;
  for (const TTroca& troca : trocas) {
    FRelatores.log.AdicionarLog(
        "ARQUIVO SUBSTITUÍDO: " + programa + troca.destino +
        (troca.backup.empty() ? "" : " BACKUP: " + programa + troca.backup));
    FRelatores.log.ArquivoSubstituido(programa + troca.destino,
                                      troca.backup.empty() ? "" : programa + troca.backup);
  }
  for (const std::string& nome : pNomes) AtualizarCopiaUtil(nome);
  // The move joins the record of the files swapped now, so that one undo takes back both.
  const transacao::TRegistro registro =
      trocas.empty() ? transacao::TRegistro::Atualizacao : transacao::TRegistro::Continuacao;
  // A move this run already retried and found blocked is not tried again for the ERP's file.
  if (!FMudancaPendente.empty()) return;
  for (const std::string& nome : pNomes) MudarParaERP(nome, registro);
}

void TAtualizacao::MudarParaERP(const std::string& pNome, transacao::TRegistro pRegistro) {
  const std::string& programa = FPastas.programa;
  try {
    if (!AposentarVEK(programa, FPastas.instalacao, pNome, FRelatores, pRegistro, FAntesDoPasso)) {
      return;
    }
    FAlterou = true;
    EsquecerMudancaPendente(programa);
    FMudancaPendente.clear();
  } catch (const http::ECancelled&) {
    throw;
  } catch (const std::exception& erro) {
    // A swap that could not be put back blocks the installation: that is no pending move.
    if (platform::NameExists(programa + transacao::kDiario)) throw;
    FMudancaPendente = erro.what();
    FRelatores.log.AdicionarLog("MUDANÇA PARA O ORVANTAERP.EXE PENDENTE: " + FMudancaPendente);
    RegistrarMudancaPendente(programa, FMudancaPendente);
  }
}

void TAtualizacao::TentarMudancaPendente() {
  if (!MudancaParaERPPendente(FPastas.programa)) return;
  // An undo took OrvantaERP.exe away since: there is nothing to move to any more.
  if (!platform::FileExists(platform::ResolveCase(FPastas.programa + "OrvantaERP.exe"))) {
    EsquecerMudancaPendente(FPastas.programa);
    return;
  }
  FRelatores.log.AdicionarLog("TENTANDO CONCLUIR A MUDANÇA PENDENTE PARA O ORVANTAERP.EXE");
  MudarParaERP("OrvantaERP.exe", transacao::TRegistro::Continuacao);
  if (FMudancaPendente.empty()) {
    FRelatores.log.AdicionarLog("MUDANÇA PARA O ORVANTAERP.EXE CONCLUÍDA");
  }
}

namespace {

constexpr const char* kTituloMudanca = "Mudança para o OrvantaERP pendente";

std::string TextoMudancaPendente(const std::string& pMotivo) {
  return "O OrvantaERP.exe está instalado, mas a mudança do VEK.exe para ele (configuração, "
         "atalhos da área de trabalho e aposentadoria do VEK.exe) ficou pendente:\n" +
         pMotivo +
         "\n\nO VEK.exe e os atalhos antigos continuam funcionando, e cada atualização tenta "
         "de novo.";
}

}  // namespace

void TAtualizacao::AvisarMudancaPendente() {
  if (FMudancaPendente.empty()) return;
  const std::string texto = TextoMudancaPendente(FMudancaPendente);
  if (FOferecerConclusao) {
    FConclusaoPedida = FRelatores.mensagens.Perguntar(
        TDonoMensagem::Janela, kTituloMudanca,
        texto + "\n\nConcluir agora? O Windows pedirá a permissão de administrador.");
    return;
  }
  std::string comando = "atualizador.com --concluir-mudanca";
  if (FormaDePasta(FPastas.instalacao) != FormaDePasta(FPastas.programa)) {
    comando += " --instalacao \"" + FPastas.instalacao + "\"";
  }
  FRelatores.mensagens.Mostrar(
      TDonoMensagem::Janela, kTituloMudanca,
      texto + "\n\nPara concluir agora, execute como administrador: " + comando,
      TIconeMensagem::Informacao);
}

void TAtualizacao::ConcluirMudanca(const TTravaInstalacao& pTrava) {
  ExigirReservada(pTrava, FPastas.programa);
  if (!MudancaParaERPPendente(FPastas.programa)) {
    FRelatores.log.NadaAFazer();
    FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, "Mensagem do Atualizador",
                                 "Nenhuma mudança para o OrvantaERP.exe está pendente.",
                                 TIconeMensagem::Informacao);
    return;
  }
  TentarMudancaPendente();
  if (FMudancaPendente.empty()) {
    FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, "Mensagem do Atualizador",
                                 "Mudança para o OrvantaERP.exe concluída: configuração, atalhos "
                                 "e VEK.exe aposentado.",
                                 TIconeMensagem::Informacao);
  } else {
    FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, kTituloMudanca,
                                 TextoMudancaPendente(FMudancaPendente), TIconeMensagem::Aviso);
  }
}

// ---------------------------------------------------------------------------------------
// Undo of the last swap

namespace {

// The record is outside input: whatever a row names must stay in the program folder or be a
// file the move writes in its place.
void ConferirRegistro(const std::string& pPrograma, const transacao::TLugares& pLugares,
                      const TTroca& pAnterior) {
  VerificarNome(pAnterior.destino);
  if (!pAnterior.backup.empty()) VerificarNome(pAnterior.backup);
  (void)transacao::Caminho(pPrograma, pLugares, pAnterior);
}

// What an undo does to each file, as the question and the final box tell it.
struct TResumoRestauracao {
  std::vector<std::string> voltamAoQueEram;  // replaced by their backups
  std::vector<std::string> voltam;           // were not there: come back from their backups
  std::vector<std::string> removidos;        // had no backup: go to one
};

TResumoRestauracao Resumir(std::vector<TTroca> pTrocas) {
  // The program files first, then each place's.
  std::stable_sort(pTrocas.begin(), pTrocas.end(),
                   [](const TTroca& a, const TTroca& b) { return a.lugar < b.lugar; });
  TResumoRestauracao resumo;
  for (const TTroca& troca : pTrocas) {
    const std::string descricao = transacao::Descricao(troca);
    if (troca.origem.empty()) {
      resumo.removidos.push_back(descricao);
    } else if (troca.backup.empty()) {
      resumo.voltam.push_back(descricao);
    } else {
      resumo.voltamAoQueEram.push_back(descricao);
    }
  }
  return resumo;
}

std::string Lista(const std::string& pTitulo, const std::vector<std::string>& pNomes) {
  if (pNomes.empty()) return {};
  std::string lista = "\n\n" + pTitulo;
  for (const std::string& nome : pNomes) lista += "\n" + nome;
  return lista;
}

const char* const kGuardados = " (guardados como backup na pasta do programa)";

}  // namespace

TAtualizacao::TRestauracao TAtualizacao::PlanejarRestauracao() const {
  const std::string& programa = FPastas.programa;
  const transacao::TAnterior anterior = transacao::Anterior(programa);
  if (anterior.trocas.empty()) {
    throw EOperacao(TCodigoErro::NadaAFazer, "Não há atualização para restaurar.");
  }
  TRestauracao restauracao{LugaresDaMudanca(FPastas.instalacao), {}, anterior.restauracao};
  // Every name is checked, and every backup must be there, before anything moves. The undo
  // goes backwards: VEK.exe, retired last, comes back first.
  for (auto linha = anterior.trocas.rbegin(); linha != anterior.trocas.rend(); ++linha) {
    ConferirRegistro(programa, restauracao.lugares, *linha);
    const std::string destino = transacao::Caminho(programa, restauracao.lugares, *linha);
    const bool fora = linha->lugar != TLugar::Programa;
    if (!linha->backup.empty() && !platform::FileExists(programa + linha->backup)) {
      throw std::runtime_error("O backup " + programa + linha->backup + " de " +
                               transacao::Descricao(*linha) +
                               " não existe mais; nada foi restaurado.");
    }
    const bool existe = platform::NameExists(destino);
    if (fora && existe && !platform::FileExists(destino)) {
      throw std::runtime_error(destino + " não é um arquivo; nada foi restaurado.");
    }
    if (!existe && linha->backup.empty()) continue;
    restauracao.trocas.push_back({linha->destino, linha->backup,
                                  existe ? NomeDoBackupDe(programa, *linha) : "", linha->lugar});
  }
  return restauracao;
}

std::string TAtualizacao::PerguntaRestaurar() const {
  TRestauracao restauracao;
  try {
    restauracao = PlanejarRestauracao();
  } catch (const std::exception&) {
    return {};  // the run itself says why
  }
  if (restauracao.trocas.empty()) return {};
  const TResumoRestauracao resumo = Resumir(restauracao.trocas);
  const std::string desfeita = restauracao.refazer ? "restauração" : "atualização";
  return std::string(restauracao.refazer
                         ? "Refazer a última atualização? A restauração da versão anterior é "
                           "desfeita."
                         : "Restaurar a versão anterior? A última atualização é desfeita.") +
         Lista("Voltam ao que eram antes da última " + desfeita + ":", resumo.voltamAoQueEram) +
         Lista("Voltam:", resumo.voltam) +
         Lista(std::string("São removidos") + kGuardados + ":", resumo.removidos);
}

void TAtualizacao::RestaurarVersaoAnterior(const TTravaInstalacao& pTrava) {
  ExigirReservada(pTrava, FPastas.programa);
  const std::string& programa = FPastas.programa;
  try {
    const TRestauracao restauracao = PlanejarRestauracao();
    transacao::Trocar(programa, restauracao.trocas, FAntesDoPasso, restauracao.lugares,
                      restauracao.refazer ? transacao::TRegistro::Atualizacao
                                          : transacao::TRegistro::Restauracao);
    for (const TTroca& troca : restauracao.trocas) {
      FRelatores.log.AdicionarLog(
          "RESTAURADO: " + transacao::Caminho(programa, restauracao.lugares, troca) +
          (troca.origem.empty() ? " (não existia antes: removido)"
                                : " DE " + programa + troca.origem) +
          (troca.backup.empty() ? ""
                                : "; O ARQUIVO SUBSTITUÍDO FICOU EM " + programa + troca.backup));
      FRelatores.log.ArquivoSubstituido(transacao::Caminho(programa, restauracao.lugares, troca),
                                        troca.backup.empty() ? "" : programa + troca.backup);
    }
    // The plain undo keeps its own words; anything that came or went besides is named.
    const TResumoRestauracao resumo = Resumir(restauracao.trocas);
    std::string texto = restauracao.refazer ? "Última atualização refeita com sucesso!"
                                            : "Versão anterior restaurada com sucesso!";
    if (!resumo.voltam.empty() || !resumo.removidos.empty()) {
      texto += Lista("Voltaram:", resumo.voltam) +
               Lista(std::string("Foram removidos") + kGuardados + ":", resumo.removidos);
    }
    FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, "Mensagem do Atualizador", texto,
                                 TIconeMensagem::Informacao);
  } catch (const http::ECancelled&) {
    throw;
  } catch (const std::exception& erro) {
    MostrarFalha(FRelatores.mensagens, "Erro ao restaurar arquivos...", erro,
                 TIconeMensagem::Aviso);
  }
}

void RecuperarTrocaInterrompida(const TTravaInstalacao& pTrava, const std::string& pPastaInstalacao,
                                ILog& pLog) {
  const std::string& programa = pTrava.PastaPrograma();
  std::string motivo;
  for (const std::string& linha :
       transacao::Recuperar(programa, LugaresDaMudanca(pPastaInstalacao))) {
    pLog.AdicionarLog(linha);
    motivo = linha;
  }
  if (transacao::Pendente(programa)) {
    throw EOperacao(
        TCodigoErro::TrocaPendente,
        "A última troca de arquivos foi interrompida e ainda não pôde ser desfeita (" + motivo +
            "). Nenhuma alteração será feita até que ela seja resolvida: feche o programa que usa "
            "o arquivo e tente de novo, ou chame o suporte.",
        programa + transacao::kDiario);
  }
  // The journal is settled: what the staging folders and half-written records hold belongs
  // to no swap.
  (void)platform::RemoveFolderTree(programa + kPreparo);         // best effort
  (void)platform::RemoveFolderTree(programa + kPreparoPacotes);  // best effort
  transacao::LimparRegistrosIncompletos(programa);
}
