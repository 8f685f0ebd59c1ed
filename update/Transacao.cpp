#include "update/Transacao.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/PartialFile.h"
#include "base/Path.h"
#include "platform/Platform.h"
#include "update/Arquivos.h"
#include "update/Texto.h"

namespace transacao {
namespace {

const char* const kCabecalho = "ATUALIZADOR TRANSACAO 1";
// A swap of a few thousand files takes a few hundred kilobytes; anything bigger is not ours.
constexpr std::uintmax_t kTamanhoMaximo = 4 * 1024 * 1024;

struct TDiario {
  std::vector<TTroca> mantidas;  // the record this swap joins: carried along, never moved
  std::vector<TTroca> trocas;
  size_t trocados = 0;  // steps recorded as done
  bool completa = false;
  bool restauracao = false;
};

// The places' words in the journal. A row of the program folder has no fifth field, as the
// rows of earlier versions.
const std::pair<TLugar, const char*> kLugares[] = {
    {TLugar::Configuracao, "CONFIGURACAO"},
    {TLugar::AreaDeTrabalho, "AREA DE TRABALHO"},
    {TLugar::AreaDeTrabalhoPublica, "AREA DE TRABALHO PUBLICA"},
};

std::string Linha(const char* pTipo, const TTroca& pTroca) {
  std::string linha =
      std::string(pTipo) + "\t" + pTroca.destino + "\t" + pTroca.origem + "\t" + pTroca.backup;
  for (const auto& [lugar, palavra] : kLugares) {
    if (lugar == pTroca.lugar) linha += std::string("\t") + palavra;
  }
  return linha + "\n";
}

std::string Texto(const TDiario& pDiario) {
  std::string texto = std::string(kCabecalho) + "\n";
  for (const TTroca& troca : pDiario.mantidas) texto += Linha("MANTIDA", troca);
  for (const TTroca& troca : pDiario.trocas) texto += Linha("TROCA", troca);
  if (pDiario.restauracao) texto += "RESTAURACAO\n";
  for (size_t i = 0; i < pDiario.trocados; ++i) texto += "TROCADO\t" + std::to_string(i) + "\n";
  if (pDiario.completa) texto += "COMPLETA\n";
  return texto;
}

std::vector<std::string> Campos(const std::string& pLinha) {
  std::vector<std::string> campos;
  size_t inicio = 0;
  for (;;) {
    const size_t tab = pLinha.find('\t', inicio);
    campos.push_back(pLinha.substr(inicio, tab == std::string::npos ? tab : tab - inicio));
    if (tab == std::string::npos) return campos;
    inicio = tab + 1;
  }
}

// A row of a file: false when the fields are not one.
bool LerTroca(const std::vector<std::string>& pCampos, TTroca& pTroca) {
  if (pCampos.size() != 4 && pCampos.size() != 5) return false;
  pTroca = {pCampos[1], pCampos[2], pCampos[3]};
  if (pCampos.size() == 4) return true;
  for (const auto& [lugar, palavra] : kLugares) {
    if (pCampos[4] == palavra) {
      pTroca.lugar = lugar;
      return true;
    }
  }
  return false;
}

// The programs that keep a file the swap could not move, for the operator to close them.
std::string EmUsoPor(const std::string& pCaminho) {
  const std::vector<std::string> programas = platform::ProgramsHolding(pCaminho);
  if (programas.empty()) return {};
  std::string lista;
  for (const std::string& programa : programas) {
    lista += (lista.empty() ? "" : ", ") + texto::ControlesEscapados(programa);
  }
  return " (em uso por " + lista + "; feche " +
         (programas.size() == 1 ? "esse programa" : "esses programas") + " e tente de novo)";
}

// Why a name read back from a journal may not be used: it must name a file of the program
// folder, reached without going through a link, and not one of the swap's own records.
std::string MotivoNomeRecusado(const std::string& pPasta, const std::string& pNome) {
  if (std::string motivo = base::WhyNotInside(pNome); !motivo.empty()) return motivo;
  const std::string maiusculas = texto::MaiusculasAscii(pNome);
  for (const char* proprio : {kDiario, kAnterior, kMudancaPendente, "atualizador.trava"}) {
    if (maiusculas == texto::MaiusculasAscii(proprio))
      return "é um registro do próprio atualizador";
  }
  for (size_t fim = pNome.find_first_of("/\\"); fim != std::string::npos;
       fim = pNome.find_first_of("/\\", fim + 1)) {
    if (platform::IsLink(pPasta + pNome.substr(0, fim))) return "passa por um link";
  }
  return {};
}

void ConferirNomeLido(const std::string& pPasta, const std::string& pCaminho,
                      const std::string& pNome, bool pPodeFaltar) {
  if (pNome.empty() && pPodeFaltar) return;
  if (const std::string motivo = MotivoNomeRecusado(pPasta, pNome); !motivo.empty()) {
    throw std::runtime_error("Registro de troca recusado: " + pCaminho + " nomeia \"" +
                             texto::ControlesEscapados(pNome) + "\", que " + motivo +
                             "; nada foi movido");
  }
}

// Reads a journal; false when there is none. Throws, naming the file, when it is not one of
// ours or names anything outside the program folder.
bool Ler(const std::string& pPasta, const std::string& pCaminho, TDiario& pDiario) {
  if (!platform::NameExists(pCaminho)) return false;
  std::error_code erro;
  const std::uintmax_t tamanho = std::filesystem::file_size(base::PathFromUtf8(pCaminho), erro);
  if (erro || tamanho > kTamanhoMaximo || platform::IsLink(pCaminho)) {
    throw std::runtime_error(
        "Registro de troca recusado: " + pCaminho +
        (erro ? " não pode ser lido: " + erro.message() : " não é um registro do atualizador"));
  }
  std::ifstream arquivo(base::PathFromUtf8(pCaminho), std::ios::binary);
  std::string linha;
  if (!std::getline(arquivo, linha) || linha != kCabecalho) {
    throw std::runtime_error("Diário de troca ilegível: " + pCaminho);
  }
  while (std::getline(arquivo, linha)) {
    const std::vector<std::string> campos = Campos(linha);
    TTroca troca;
    if ((campos[0] == "TROCA" || campos[0] == "MANTIDA") && LerTroca(campos, troca)) {
      ConferirNomeLido(pPasta, pCaminho, troca.destino, false);
      ConferirNomeLido(pPasta, pCaminho, troca.origem, true);
      ConferirNomeLido(pPasta, pCaminho, troca.backup, true);
      (campos[0] == "TROCA" ? pDiario.trocas : pDiario.mantidas).push_back(troca);
    } else if (campos[0] == "RESTAURACAO" && campos.size() == 1) {
      pDiario.restauracao = true;
    } else if (campos[0] == "TROCADO" && campos.size() == 2) {
      ++pDiario.trocados;
    } else if (campos[0] == "COMPLETA") {
      pDiario.completa = true;
    } else {
      throw std::runtime_error("Diário de troca ilegível: " + pCaminho);
    }
  }
  return true;
}

void Gravar(const std::string& pPasta, const TDiario& pDiario) {
  base::WriteWholeFile(pPasta + kDiario, Texto(pDiario));
}

// A swap that is whole becomes the record of the last completed one, or joins the one it
// carries; its journal goes.
void Concluir(const std::string& pPasta, TDiario pDiario) {
  pDiario.trocas.insert(pDiario.trocas.begin(), pDiario.mantidas.begin(), pDiario.mantidas.end());
  pDiario.mantidas.clear();
  pDiario.trocados = 0;
  pDiario.completa = false;
  base::WriteWholeFile(pPasta + kAnterior, Texto(pDiario));
  // The new set is in place either way: a journal that stays only makes the next start
  // conclude the same swap again.
  platform::DeleteLeftover(pPasta + kDiario);
}

bool Existe(const std::string& pPasta, const std::string& pNome) {
  return !pNome.empty() && platform::NameExists(pPasta + pNome);
}

void ExigirArquivo(const std::string& pCaminho) {
  if (!platform::FileExists(pCaminho)) {
    throw std::runtime_error(pCaminho + " não existe ou não é um arquivo");
  }
}

// A file outside the program folder: its current bytes are copied to the backup, then the
// new ones over it, then the origin goes (or, with no origin, the file). Each copy appears
// whole or not at all, so the files present tell how far the step went.
void PassoFora(const std::string& pPasta, const std::string& pDestino, const TTroca& pTroca) {
  if (!pTroca.backup.empty()) {
    ExigirArquivo(pDestino);
    if (platform::NameExists(pPasta + pTroca.backup)) {
      throw std::runtime_error("o backup " + pPasta + pTroca.backup + " já existe");
    }
    CopiarArquivoInteiro(pDestino, pPasta + pTroca.backup);
  }
  if (pTroca.origem.empty()) {
    ExigirPasso(platform::DeleteFile(pDestino), "Não foi possível remover " + pDestino);
    return;
  }
  ExigirArquivo(pPasta + pTroca.origem);
  if (pTroca.backup.empty() && platform::NameExists(pDestino)) {
    throw std::runtime_error(pDestino + " já existe");
  }
  CopiarArquivoInteiro(pPasta + pTroca.origem, pDestino);
  ExigirPasso(platform::DeleteFile(pPasta + pTroca.origem),
              "Não foi possível remover " + pPasta + pTroca.origem);
}

void Passo(const std::string& pPasta, const TLugares& pLugares, const TTroca& pTroca) {
  const std::string destino = Caminho(pPasta, pLugares, pTroca);
  if (pTroca.lugar != TLugar::Programa) return PassoFora(pPasta, destino, pTroca);
  platform::FileResult feito;
  if (pTroca.origem.empty()) {
    feito = platform::RenameNoReplace(destino, pPasta + pTroca.backup);
  } else if (pTroca.backup.empty()) {
    feito = platform::RenameNoReplace(pPasta + pTroca.origem, destino);
  } else {
    feito = platform::ReplaceKeepingBackup(pPasta + pTroca.origem, destino, pPasta + pTroca.backup);
  }
  if (!feito) throw ErroDoSistema(feito.error, feito.Reason(), destino);
}

// PassoFora undone from what is on disk: the origin comes back from the file when the step
// had removed it; the backup then goes back over the file, or the file, a copy of the origin,
// goes. A file outside is removed only while the program folder holds the same bytes.
void DesfazerFora(const std::string& pPasta, const std::string& pDestino, const TTroca& pTroca) {
  const std::string origem = pPasta + pTroca.origem;
  const std::string backup = pPasta + pTroca.backup;
  const bool d = platform::NameExists(pDestino);
  if (!pTroca.origem.empty() && !platform::NameExists(origem) && d) {
    CopiarArquivoInteiro(pDestino, origem);
  }
  if (!pTroca.backup.empty()) {
    if (!platform::NameExists(backup)) return;
    if (!(d && MesmoConteudo(backup, pDestino))) CopiarArquivoInteiro(backup, pDestino);
    ExigirPasso(platform::DeleteFile(backup), "Não foi possível remover " + backup);
  } else if (!pTroca.origem.empty() && d) {
    if (!MesmoConteudo(origem, pDestino)) {
      throw std::runtime_error(pDestino + " difere de " + origem + "; nada foi removido");
    }
    ExigirPasso(platform::DeleteFile(pDestino), "Não foi possível remover " + pDestino);
  }
}

// Puts one file back as it was before its step, from what is on disk, wherever the step (or
// an earlier undo) stopped: the origin, the file and the backup are each present or not at
// every moment, and no two moments look alike. Empty when done, else the reason.
std::string Desfazer(const std::string& pPasta, const TLugares& pLugares, const TTroca& pTroca) {
  if (pTroca.lugar != TLugar::Programa) {
    try {
      DesfazerFora(pPasta, Caminho(pPasta, pLugares, pTroca), pTroca);
    } catch (const std::exception& erro) {
      return Descricao(pTroca) + ": " + erro.what();
    }
    return {};
  }
  const std::string destino = pPasta + pTroca.destino;
  const std::string origem = pPasta + pTroca.origem;
  const std::string backup = pPasta + pTroca.backup;
  const bool o = Existe(pPasta, pTroca.origem), d = Existe(pPasta, pTroca.destino),
             b = Existe(pPasta, pTroca.backup);
  platform::FileResult feito;
  if (pTroca.origem.empty()) {
    if (!d && b) feito = platform::RenameNoReplace(backup, destino);
  } else if (pTroca.backup.empty()) {
    if (!o && d) feito = platform::RenameNoReplace(destino, origem);
  } else if (o && d && b) {
    // Killed between keeping the backup and the rename: the backup is a second name (or a
    // copy) of the file itself.
    feito = platform::DeleteFile(backup);
  } else if (!o && d && b) {
    feito = platform::RenameNoReplace(destino, origem);
    if (feito) feito = platform::RenameNoReplace(backup, destino);
  } else if (!d && b) {
    feito = platform::RenameNoReplace(backup, destino);
  }
  return feito ? std::string() : pTroca.destino + ": " + feito.Reason();
}

// Undoes the steps in reverse; the journal stays until every file is back, so a later start
// can finish what a failure here left.
std::string DesfazerTodas(const std::string& pPasta, const TLugares& pLugares,
                          const std::vector<TTroca>& pTrocas) {
  std::string falhas;
  for (size_t i = pTrocas.size(); i-- > 0;) {
    const std::string falha = Desfazer(pPasta, pLugares, pTrocas[i]);
    if (!falha.empty()) falhas += (falhas.empty() ? "" : "; ") + falha;
  }
  // Every file is back either way: undoing from a journal that stays finds nothing to move.
  if (falhas.empty()) platform::DeleteLeftover(pPasta + kDiario);
  return falhas;
}

std::string Nomes(const std::vector<TTroca>& pTrocas) {
  std::string nomes;
  for (const TTroca& troca : pTrocas) nomes += (nomes.empty() ? "" : ", ") + Descricao(troca);
  return nomes;
}

void ConferirNome(const std::string& pNome) {
  if (pNome.find_first_of("\t\r\n") != std::string::npos) {
    throw std::runtime_error("Nome de arquivo recusado na troca: \"" +
                             texto::ControlesEscapados(pNome) + "\"");
  }
}

}  // namespace

std::string Descricao(const TTroca& pTroca) {
  switch (pTroca.lugar) {
    case TLugar::Programa:
      break;
    case TLugar::Configuracao:
      return "o arquivo de configuração " + pTroca.destino;
    case TLugar::AreaDeTrabalho:
      return "o atalho " + pTroca.destino + " na área de trabalho";
    case TLugar::AreaDeTrabalhoPublica:
      return "o atalho " + pTroca.destino + " na área de trabalho pública";
  }
  return pTroca.destino;
}

std::string Caminho(const std::string& pPasta, const TLugares& pLugares, const TTroca& pTroca) {
  if (pTroca.lugar == TLugar::Programa) return pPasta + pTroca.destino;
  // Outside the program folder the journal may name only what the move writes there.
  const bool configuracao = pTroca.lugar == TLugar::Configuracao;
  const std::string& pasta = configuracao ? pLugares.configuracao
                             : pTroca.lugar == TLugar::AreaDeTrabalho
                                 ? pLugares.areaDeTrabalho
                                 : pLugares.areaDeTrabalhoPublica;
  const bool conhecido = configuracao
                             ? pTroca.destino == "OrvantaERP.ini"
                             : pTroca.destino == "VEK.lnk" || pTroca.destino == "ORVANTA ERP.lnk";
  if (!conhecido) {
    throw std::runtime_error("Nome de arquivo recusado: \"" + pTroca.destino +
                             "\" não é um arquivo que o atualizador grava fora da pasta do "
                             "programa");
  }
  if (pasta.empty()) {
    throw std::runtime_error(Descricao(pTroca) +
                             ": a pasta desse lugar não é conhecida neste computador");
  }
  return platform::ResolveCase(pasta + pTroca.destino);
}

void Trocar(const std::string& pPasta, const std::vector<TTroca>& pTrocas,
            const TAntesDoPasso& pAntesDoPasso, const TLugares& pLugares, TRegistro pRegistro) {
  if (pTrocas.empty()) return;
  // A journal still there is a swap nobody could settle: its files are not where they belong
  // and only that journal knows how to bring them back.
  if (platform::NameExists(pPasta + kDiario)) {
    throw EOperacao(
        TCodigoErro::TrocaPendente,
        "Uma troca interrompida continua pendente em " + pPasta + kDiario + "; nada foi alterado",
        pPasta + kDiario);
  }
  for (const TTroca& troca : pTrocas) {
    ConferirNome(troca.destino);
    ConferirNome(troca.origem);
    ConferirNome(troca.backup);
    (void)Caminho(pPasta, pLugares, troca);  // every place is known before anything moves
  }
  TDiario diario;
  if (pRegistro == TRegistro::Continuacao) {
    Ler(pPasta, pPasta + kAnterior, diario);
    diario.mantidas = std::move(diario.trocas);
  }
  diario.trocas = pTrocas;
  diario.restauracao = pRegistro == TRegistro::Restauracao ||
                       (pRegistro == TRegistro::Continuacao && diario.restauracao);
  Gravar(pPasta, diario);
  for (size_t i = 0; i < pTrocas.size(); ++i) {
    const TTroca& troca = pTrocas[i];
    std::string falha;
    std::exception_ptr causa;
    try {
      if (pAntesDoPasso) pAntesDoPasso(i);
      Passo(pPasta, pLugares, troca);
      ++diario.trocados;
      Gravar(pPasta, diario);
    } catch (const std::exception& erro) {
      falha = erro.what();
      causa = std::current_exception();
    }
    if (!falha.empty()) {
      const std::string destino = Caminho(pPasta, pLugares, troca);
      const std::string texto = "Não foi possível colocar o arquivo novo em " + destino + ": " +
                                falha + EmUsoPor(destino);
      const std::string pendente = DesfazerTodas(pPasta, pLugares, pTrocas);
      // Put back, the step's own cause is the failure's; otherwise the journal blocks changes.
      LancarComCausa(causa, [&] {
        if (!pendente.empty()) {
          return EFalhaTroca(i,
                             texto + "; não foi possível voltar " + pendente +
                                 " (a próxima execução do atualizador tenta de novo)",
                             TCodigoErro::TrocaPendente, destino);
        }
        return EFalhaTroca(i, texto + "; os arquivos já trocados voltaram ao que eram",
                           std::nullopt, destino);
      });
    }
  }
  diario.completa = true;
  Gravar(pPasta, diario);
  Concluir(pPasta, diario);
}

std::vector<std::string> Recuperar(const std::string& pPasta, const TLugares& pLugares) {
  TDiario diario;
  try {
    if (!Ler(pPasta, pPasta + kDiario, diario)) return {};
  } catch (const std::exception& erro) {
    return {std::string("TROCA INTERROMPIDA NÃO RECUPERADA: ") + erro.what()};
  }
  if (diario.completa) {
    try {
      Concluir(pPasta, diario);
    } catch (const std::exception& erro) {
      return {std::string("TROCA INTERROMPIDA NÃO RECUPERADA: ") + erro.what()};
    }
    return {"TROCA INTERROMPIDA CONCLUÍDA: arquivos novos mantidos: " + Nomes(diario.trocas)};
  }
  const std::string pendente = DesfazerTodas(pPasta, pLugares, diario.trocas);
  if (!pendente.empty()) return {"TROCA INTERROMPIDA NÃO RECUPERADA: " + pendente};
  return {"TROCA INTERROMPIDA DESFEITA: arquivos de volta ao conteúdo anterior: " +
          Nomes(diario.trocas)};
}

bool Pendente(const std::string& pPasta) { return platform::NameExists(pPasta + kDiario); }

void LimparRegistrosIncompletos(const std::string& pPasta) {
  for (const std::string& nome : platform::ListFolder(pPasta)) {
    const bool registro = nome.rfind(std::string(kDiario) + ".", 0) == 0 ||
                          nome.rfind(std::string(kAnterior) + ".", 0) == 0;
    if (registro && nome.size() > 5 && nome.compare(nome.size() - 5, 5, ".part") == 0) {
      platform::DeleteLeftover(pPasta + nome);
    }
  }
}

TAnterior Anterior(const std::string& pPasta) {
  TDiario diario;
  if (!Ler(pPasta, pPasta + kAnterior, diario)) return {};
  for (TTroca& troca : diario.trocas) troca.origem.clear();
  return {diario.trocas, diario.restauracao};
}

std::vector<TTroca> UltimaTroca(const std::string& pPasta) { return Anterior(pPasta).trocas; }

}  // namespace transacao
