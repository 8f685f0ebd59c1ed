#include "update/Transacao.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/PartialFile.h"
#include "base/Path.h"
#include "platform/Platform.h"

namespace transacao {
namespace {

const char* const kCabecalho = "ATUALIZADOR TRANSACAO 1";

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

// Reads a journal; false when there is none. Throws when it is not one of ours.
bool Ler(const std::string& pCaminho, TDiario& pDiario) {
  if (!platform::FileExists(pCaminho)) return false;
  std::ifstream arquivo(base::PathFromUtf8(pCaminho), std::ios::binary);
  std::string linha;
  if (!std::getline(arquivo, linha) || linha != kCabecalho) {
    throw std::runtime_error("Diario de troca ilegivel: " + pCaminho);
  }
  while (std::getline(arquivo, linha)) {
    const std::vector<std::string> campos = Campos(linha);
    if (campos[0] == "TROCA" && campos.size() == 4) {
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
    if (!Ler(pPasta + kDiario, diario)) return {};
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

std::vector<TTroca> UltimaTroca(const std::string& pPasta) {
  TDiario diario;
  if (!Ler(pPasta + kAnterior, diario)) return {};
  for (TTroca& troca : diario.trocas) troca.origem.clear();
  return diario.trocas;
}

}  // namespace transacao
