#include "update/Transacao.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/PartialFile.h"
#include "base/Path.h"
#include "platform/Platform.h"
#include "update/Texto.h"

namespace transacao {
namespace {

const char* const kCabecalho = "ATUALIZADOR TRANSACAO 1";
// A swap of a few thousand files takes a few hundred kilobytes; anything bigger is not ours.
constexpr std::uintmax_t kTamanhoMaximo = 4 * 1024 * 1024;

struct TDiario {
  std::vector<TTroca> trocas;
  size_t trocados = 0;  // steps recorded as done
  bool completa = false;
};

std::string Texto(const TDiario& pDiario) {
  std::string texto = std::string(kCabecalho) + "\n";
  for (const TTroca& troca : pDiario.trocas) {
    texto += "TROCA\t" + troca.destino + "\t" + troca.origem + "\t" + troca.backup + "\n";
  }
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

// Why a name read back from a journal may not be used: it must name a file of the program
// folder, reached without going through a link, and not one of the swap's own records.
std::string MotivoNomeRecusado(const std::string& pPasta, const std::string& pNome) {
  if (std::string motivo = base::WhyNotInside(pNome); !motivo.empty()) return motivo;
  const std::string maiusculas = texto::MaiusculasAscii(pNome);
  for (const char* proprio : {kDiario, kAnterior, "atualizador.trava"}) {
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
    throw std::runtime_error("Registro de troca recusado: " + pCaminho + " nomeia \"" + pNome +
                             "\", que " + motivo + "; nada foi movido");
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
    throw std::runtime_error("Diario de troca ilegivel: " + pCaminho);
  }
  while (std::getline(arquivo, linha)) {
    const std::vector<std::string> campos = Campos(linha);
    if (campos[0] == "TROCA" && campos.size() == 4) {
      ConferirNomeLido(pPasta, pCaminho, campos[1], false);
      ConferirNomeLido(pPasta, pCaminho, campos[2], true);
      ConferirNomeLido(pPasta, pCaminho, campos[3], true);
      pDiario.trocas.push_back({campos[1], campos[2], campos[3]});
    } else if (campos[0] == "TROCADO" && campos.size() == 2) {
      ++pDiario.trocados;
    } else if (campos[0] == "COMPLETA") {
      pDiario.completa = true;
    } else {
      throw std::runtime_error("Diario de troca ilegivel: " + pCaminho);
    }
  }
  return true;
}

void Gravar(const std::string& pPasta, const TDiario& pDiario) {
  base::WriteWholeFile(pPasta + kDiario, Texto(pDiario));
}

// A swap that is whole becomes the record of the last completed one; its journal goes.
void Concluir(const std::string& pPasta, TDiario pDiario) {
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

platform::FileResult Passo(const std::string& pPasta, const TTroca& pTroca) {
  const std::string destino = pPasta + pTroca.destino;
  if (pTroca.origem.empty()) return platform::RenameNoReplace(destino, pPasta + pTroca.backup);
  if (pTroca.backup.empty()) return platform::RenameNoReplace(pPasta + pTroca.origem, destino);
  return platform::ReplaceKeepingBackup(pPasta + pTroca.origem, destino, pPasta + pTroca.backup);
}

// Puts one file back as it was before its step, from what is on disk, wherever the step (or
// an earlier undo) stopped: the origin, the file and the backup are each present or not at
// every moment, and no two moments look alike. Empty when done, else the reason.
std::string Desfazer(const std::string& pPasta, const TTroca& pTroca) {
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
std::string DesfazerTodas(const std::string& pPasta, const std::vector<TTroca>& pTrocas) {
  std::string falhas;
  for (size_t i = pTrocas.size(); i-- > 0;) {
    const std::string falha = Desfazer(pPasta, pTrocas[i]);
    if (!falha.empty()) falhas += (falhas.empty() ? "" : "; ") + falha;
  }
  // Every file is back either way: undoing from a journal that stays finds nothing to move.
  if (falhas.empty()) platform::DeleteLeftover(pPasta + kDiario);
  return falhas;
}

std::string Nomes(const std::vector<TTroca>& pTrocas) {
  std::string nomes;
  for (const TTroca& troca : pTrocas) nomes += (nomes.empty() ? "" : ", ") + troca.destino;
  return nomes;
}

void ConferirNome(const std::string& pNome) {
  if (pNome.find_first_of("\t\r\n") != std::string::npos) {
    throw std::runtime_error("Nome de arquivo recusado na troca: \"" + pNome + "\"");
  }
}

}  // namespace

void Trocar(const std::string& pPasta, const std::vector<TTroca>& pTrocas,
            const TAntesDoPasso& pAntesDoPasso) {
  if (pTrocas.empty()) return;
  // A journal still there is a swap nobody could settle: its files are not where they belong
  // and only that journal knows how to bring them back.
  if (platform::NameExists(pPasta + kDiario)) {
    throw std::runtime_error("Uma troca interrompida continua pendente em " + pPasta + kDiario +
                             "; nada foi alterado");
  }
  for (const TTroca& troca : pTrocas) {
    ConferirNome(troca.destino);
    ConferirNome(troca.origem);
    ConferirNome(troca.backup);
  }
  TDiario diario{pTrocas};
  Gravar(pPasta, diario);
  for (size_t i = 0; i < pTrocas.size(); ++i) {
    const TTroca& troca = pTrocas[i];
    std::string falha;
    try {
      if (pAntesDoPasso) pAntesDoPasso(i);
      if (platform::FileResult feito = Passo(pPasta, troca); !feito) falha = feito.Reason();
      if (falha.empty()) {
        ++diario.trocados;
        Gravar(pPasta, diario);
      }
    } catch (const std::exception& erro) {
      falha = erro.what();
    }
    if (!falha.empty()) {
      const std::string texto =
          "Nao foi possivel colocar o arquivo novo em " + pPasta + troca.destino + ": " + falha;
      const std::string pendente = DesfazerTodas(pPasta, pTrocas);
      if (!pendente.empty()) {
        throw EFalhaTroca(i, texto + "; nao foi possivel voltar " + pendente +
                                 " (a proxima execucao do atualizador tenta de novo)");
      }
      throw EFalhaTroca(i, texto + "; os arquivos ja trocados voltaram ao que eram");
    }
  }
  diario.completa = true;
  Gravar(pPasta, diario);
  Concluir(pPasta, diario);
}

std::vector<std::string> Recuperar(const std::string& pPasta) {
  TDiario diario;
  try {
    if (!Ler(pPasta, pPasta + kDiario, diario)) return {};
  } catch (const std::exception& erro) {
    return {std::string("TROCA INTERROMPIDA NAO RECUPERADA: ") + erro.what()};
  }
  if (diario.completa) {
    try {
      Concluir(pPasta, diario);
    } catch (const std::exception& erro) {
      return {std::string("TROCA INTERROMPIDA NAO RECUPERADA: ") + erro.what()};
    }
    return {"TROCA INTERROMPIDA CONCLUIDA: arquivos novos mantidos: " + Nomes(diario.trocas)};
  }
  const std::string pendente = DesfazerTodas(pPasta, diario.trocas);
  if (!pendente.empty()) return {"TROCA INTERROMPIDA NAO RECUPERADA: " + pendente};
  return {"TROCA INTERROMPIDA DESFEITA: arquivos de volta ao conteudo anterior: " +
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

std::vector<TTroca> UltimaTroca(const std::string& pPasta) {
  TDiario diario;
  if (!Ler(pPasta, pPasta + kAnterior, diario)) return {};
  for (TTroca& troca : diario.trocas) troca.origem.clear();
  return diario.trocas;
}

}  // namespace transacao
