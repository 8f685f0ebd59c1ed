#include "update/Atualizacao.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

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

// Names come from the bucket listing and the menu; Windows reads "\" and "/" alike.
bool SaiDaPastaPrograma(const std::string& pNome) {
  if (!pNome.empty() && (pNome[0] == '/' || pNome[0] == '\\')) return true;
  if (Contem(pNome, ":")) return true;  // a drive
  size_t inicio = 0;
  for (;;) {
    size_t fim = pNome.find_first_of("/\\", inicio);
    if (pNome.substr(inicio, fim == std::string::npos ? fim : fim - inicio) == "..") return true;
    if (fim == std::string::npos) return false;
    inicio = fim + 1;
  }
}

void VerificarNome(const std::string& pNome) {
  if (SaiDaPastaPrograma(pNome)) {
    throw std::runtime_error("Nome de arquivo recusado: \"" + pNome +
                             "\" fica fora da pasta do programa");
  }
}

// A dated name in the file's own folder: the date goes before the file name, so
// "util/X.exe" has its backup at "util/20261215_X.exe".
std::string Datado(const std::string& pPasta, const std::string& pNome, const char* pFormato) {
  const size_t barra = pNome.find_last_of("/\\");
  const size_t inicio = barra == std::string::npos ? 0 : barra + 1;
  return pPasta + pNome.substr(0, inicio) + platform::clock::FormatLocal(pFormato) + "_" +
         pNome.substr(inicio);
}

std::string BackupDoDia(const std::string& pPasta, const std::string& pNome) {
  return Datado(pPasta, pNome, "%Y%m%d");
}

std::string BackupDoMinuto(const std::string& pPasta, const std::string& pNome) {
  return Datado(pPasta, pNome, "%Y%m%d%H%M");
}

std::string PastaDe(const std::string& pCaminho) {
  const size_t barra = pCaminho.find_last_of(kSep == '\\' ? "\\/" : "/");
  return barra == std::string::npos ? std::string() : pCaminho.substr(0, barra);
}

std::filesystem::path Caminho(const std::string& pUtf8) {
  return std::filesystem::path(std::u8string(pUtf8.begin(), pUtf8.end()));
}

// Where the current file goes. The day's backup keeps the program as it was before the
// first update of that day, so a later update of the day takes the minute backup; a backup
// is never overwritten, and when both names are taken the file stays as it is.
std::string NomeDoBackup(const std::string& pPasta, const std::string& pNome) {
  const std::string dia = BackupDoDia(pPasta, pNome);
  if (!platform::NameExists(dia)) return dia;
  const std::string minuto = BackupDoMinuto(pPasta, pNome);
  if (!platform::NameExists(minuto)) return minuto;
  throw std::runtime_error("Nao foi possivel mover " + pPasta + pNome + " para um backup: " + dia +
                           " e " + minuto + " ja existem");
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

// The new program file, downloaded whole beside the program folder before the current file
// is touched. The server takes the name from the destination's last component, so the
// download goes to a folder of its own under the same name.
class TArquivoNovo {
 public:
  TArquivoNovo(TTransferencias& pTransferencias, const std::string& pPastaVersao,
               const std::string& pPasta, const std::string& pNome)
      : FPastaTemporaria(pPasta + ".atualizando"),
        FTemporario(FPastaTemporaria + kSep + pNome),
        FDestino(pPasta + pNome) {
    // The folder holds only downloads in progress: what is there now was left by a run
    // that was killed, and would otherwise stay for ever.
    std::error_code ignorado;
    std::filesystem::remove_all(Caminho(FPastaTemporaria), ignorado);
    platform::CreateFolders(PastaDe(FTemporario));
    try {
      pTransferencias.BaixarComProgresso(PastaNoBalde(pPastaVersao, pNome), FTemporario);
    } catch (const http::ECancelled&) {
      Limpar();
      throw;
    } catch (const std::exception& erro) {
      Limpar();
      // The operator reads the program file's own name, not the temporary one.
      throw std::runtime_error(texto::SubstituirTodas(erro.what(), FTemporario, FDestino));
    }
  }

  ~TArquivoNovo() { Limpar(); }

  TArquivoNovo(const TArquivoNovo&) = delete;
  TArquivoNovo& operator=(const TArquivoNovo&) = delete;

  // True when the program file already holds exactly the new bytes.
  bool IgualAoAtual() const {
    std::ifstream novo(Caminho(FTemporario), std::ios::binary);
    std::ifstream atual(Caminho(FDestino), std::ios::binary);
    if (!novo || !atual) return false;
    return std::equal(std::istreambuf_iterator<char>(novo), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(atual), std::istreambuf_iterator<char>());
  }

  // Puts the new file under the program file's name and the old one under the backup; when
  // that fails, the program file keeps its old content.
  void ColocarNoLugar(const std::string& pBackup) {
    if (platform::FileResult colocado =
            platform::ReplaceKeepingBackup(FTemporario, FDestino, pBackup);
        !colocado) {
      throw std::runtime_error("Nao foi possivel colocar o arquivo novo em " + FDestino + ": " +
                               colocado.Reason());
    }
  }

 private:
  void Limpar() {
    platform::DeleteFile(FTemporario);
    std::error_code ignorado;
    for (std::string pasta = PastaDe(FTemporario); pasta.size() >= FPastaTemporaria.size();
         pasta = PastaDe(pasta)) {
      std::filesystem::remove(Caminho(pasta), ignorado);  // only when empty
    }
  }

  std::string FPastaTemporaria;
  std::string FTemporario;
  std::string FDestino;
};

}  // namespace

struct TAtualizacao::TPacote {
  const char* palavra;
  const char* arquivo;
  std::string pasta;
  bool preparar;  // create the folder and delete an old archive first
};

TAtualizacao::TAtualizacao(const TConfiguracoes& pConfiguracoes, IArmazenamento& pArmazenamento,
                           TRelatores& pRelatores, TPastasAtualizacao pPastas)
    : FConfiguracoes(pConfiguracoes),
      FArmazenamento(pArmazenamento),
      FRelatores(pRelatores),
      FPastas(std::move(pPastas)),
      FTransferencias(pConfiguracoes, pArmazenamento, pRelatores) {
  FArmazenamento.DefinirGanchos(GanchosArmazenamento(FRelatores), pConfiguracoes.tentativas);
}

// ---------------------------------------------------------------------------------------
// The run

void TAtualizacao::ExecutarOpcao(const std::string& pOpcao, const std::string& pTextoVersao) {
  const std::string pasta = PastaVersao(pTextoVersao);
  try {
    FTransferencias.IniciarOperacao();
    if (Contem(texto::MaiusculasAscii(pOpcao), "ORVANTAERP")) {
      const std::string logo = FPastas.programa + "logo_pinpad.png";
      if (!platform::FileExists(logo)) {
        try {
          FTransferencias.Baixar(kPastaPacotes, logo);
        } catch (const std::exception&) {
          // A missing logo never stops the run; the operator's cancel does.
          FRelatores.PararSeCancelado();
        }
        // An error page or an empty answer saved as the logo would never be fetched again.
        if (!EhPng(logo)) platform::DeleteFile(logo);
      }
      ProcessarAtualizacao("schemas", pasta, false);
    }
    ProcessarAtualizacao(pOpcao, pasta, true);
  } catch (const http::ECancelled&) {
    FRelatores.Detalhe("OPERACAO CANCELADA");
    throw;
  } catch (const std::exception& erro) {
    FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, "Erro ao baixar arquivos...", erro.what(),
                                 TIconeMensagem::Aviso);
  }
}

void TAtualizacao::ProcessarAtualizacao(const std::string& pArquivo, const std::string& pPasta,
                                        bool pMostrarMensagem) {
  const std::string& programa = FPastas.programa;
  const bool pacote = pArquivo == "dll" || pArquivo == "schemas" || pArquivo == "relatorios";
  try {
    if (pArquivo.empty()) {
      TListagemArquivos listagem = ListarArquivos(FArmazenamento, pPasta);
      FListaArquivos = std::move(listagem.chaves);
      // The listing already holds the store's record of each file: no HEAD per download.
      FTransferencias.LembrarRegistros(std::move(listagem.registros));
      const int total = static_cast<int>(FListaArquivos.size());
      for (int i = 0; i < total; ++i) {
        FRelatores.PararSeCancelado();
        FRelatores.progresso.MostrarProgressoArquivos(i + 1, total);
        FRelatores.ManterVivo();
        const std::string& chave = FListaArquivos[static_cast<size_t>(i)];
        if (!Contem(chave, ".exe") && !Contem(chave, ".zip") && !Contem(chave, ".rar") &&
            !Contem(chave, ".txt")) {
          continue;
        }
        const std::string nome = chave.substr(chave.find('/') + 1);
        if (SaiDaPastaPrograma(nome)) {
          FNomeEmMaos = nome;
          VerificarNome(nome);
        }
        if (platform::FileExists(programa + nome)) {
          SubstituirArquivoVersao(pPasta, nome);
        }
      }
      FRelatores.progresso.LimparProgresso();
      FRelatores.ManterVivo();
    } else if (!pacote) {
      FNomeEmMaos = pArquivo;
      FBackupEmMaos.clear();
      VerificarNome(pArquivo);
      SubstituirArquivo(pPasta, pArquivo);
    }

    const TPacote pacotes[] = {{"dll", "dll.zip", FPastas.schemas, true},
                               {"schemas", "schemas.zip", FPastas.schemas, true},
                               {"relatorios", "relatorios.zip", FPastas.relatorios, false}};
    for (const TPacote& p : pacotes) {
      if (!pArquivo.empty() && pArquivo != p.palavra) continue;
      if (p.preparar && p.pasta.empty()) continue;
      InstalarPacote(p);
    }

    if (pMostrarMensagem) {
      FRelatores.mensagens.Mostrar(TDonoMensagem::Janela, "Mensagem do Atualizador",
                                   "Arquivos atualizados com sucesso!", TIconeMensagem::Informacao);
    }
  } catch (const std::exception& erro) {
    // Only where the file's name stands free: the backup of this run goes back to it.
    if (!FBackupEmMaos.empty()) platform::RenameNoReplace(FBackupEmMaos, programa + FNomeEmMaos);
    FRelatores.progresso.LimparProgresso();
    FRelatores.ManterVivo();
    if (dynamic_cast<const http::ECancelled*>(&erro)) throw;
    throw std::runtime_error("Erro ao baixar " + FNomeEmMaos + " = " + erro.what());
  }
}

void TAtualizacao::InstalarPacote(const TPacote& pPacote) {
  if (pPacote.preparar) platform::CreateFolders(pPacote.pasta);
  FNomeEmMaos = pPacote.arquivo;
  FBackupEmMaos.clear();
  const std::string arquivo = pPacote.pasta + pPacote.arquivo;
  if (pPacote.preparar && platform::FileExists(arquivo)) platform::DeleteFile(arquivo);
  FTransferencias.BaixarComProgresso(kPastaPacotes, arquivo);
  FRelatores.PararSeCancelado();
  const size_t entradas = ExtrairPacote(arquivo, pPacote.pasta);
  FRelatores.Detalhe("PACOTE INSTALADO: " + arquivo + " EM " + pPacote.pasta + ", " +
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

// The new file is downloaded whole, then takes the name while the current one goes to its
// backup; VEK.exe is retired only once the new program is in place, and the util copy is
// refreshed only then.
void TAtualizacao::Substituir(const std::string& pPasta, const std::string& pNome) {
  const std::string& programa = FPastas.programa;
  FNomeEmMaos = pNome;
  FBackupEmMaos.clear();
  TArquivoNovo novo(FTransferencias, pPasta, programa, pNome);
  FRelatores.PararSeCancelado();
  // A program that is already this build needs no backup: a repeated run keeps the backups
  // it has.
  if (!novo.IgualAoAtual()) {
    FBackupEmMaos = NomeDoBackup(programa, pNome);
    novo.ColocarNoLugar(FBackupEmMaos);
    FRelatores.Detalhe("ARQUIVO SUBSTITUIDO: " + programa + pNome + " BACKUP: " + FBackupEmMaos);
  } else {
    FRelatores.Detalhe("ARQUIVO JA ATUALIZADO: " + programa + pNome);
  }
  AtualizarCopiaUtil(pNome);
  AposentarVEK(programa, FPastas.instalacao, pNome, FRelatores);
}

void TAtualizacao::SubstituirArquivo(const std::string& pPasta, const std::string& pNome) {
  Substituir(pPasta, pNome);
}

void TAtualizacao::SubstituirArquivoVersao(const std::string& pPasta, const std::string& pNome) {
  Substituir(pPasta, pNome);
}
