#include "update/Arquivos.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "base/Erro.h"
#include "base/PartialFile.h"
#include "base/Path.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

void ExigirPasso(const platform::FileResult& pResultado, const std::string& pPasso) {
  if (!pResultado) throw ErroDoSistema(pResultado.error, pPasso + ": " + pResultado.Reason());
}

void CopiarArquivoInteiro(const std::string& pOrigem, const std::string& pDestino) {
  try {
    std::ifstream origem(base::PathFromUtf8(pOrigem), std::ios::binary);
    if (!origem) {
      const std::error_code erro(errno, std::generic_category());
      throw ErroDoSistema(erro, erro.message(), pOrigem);
    }
    base::TPartialFile destino(pDestino);
    std::vector<char> bloco(1 << 16);
    while (origem.read(bloco.data(), static_cast<std::streamsize>(bloco.size())) ||
           origem.gcount() > 0) {
      destino.Write(bloco.data(), static_cast<size_t>(origem.gcount()));
    }
    if (origem.bad()) throw std::runtime_error("erro de leitura em " + pOrigem);
    destino.Commit();
  } catch (const std::exception& erro) {
    throw EOperacao(std::nullopt,
                    "Não foi possível copiar " + pOrigem + " para " + pDestino + ": " + erro.what(),
                    pDestino);
  }
}

bool MesmoConteudo(const std::string& pUm, const std::string& pOutro) {
  std::ifstream um(base::PathFromUtf8(pUm), std::ios::binary);
  std::ifstream outro(base::PathFromUtf8(pOutro), std::ios::binary);
  if (!um || !outro) return false;
  return std::equal(std::istreambuf_iterator<char>(um), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(outro), std::istreambuf_iterator<char>());
}

namespace {

// A dated name in the file's own folder, relative to the program folder: the date goes
// before the file name, so "util/X.exe" has its backup at "util/20261215_X.exe".
std::string Datado(const std::string& pNome, const std::string& pCarimbo) {
  const std::string pasta = base::FolderOfName(pNome);
  return pasta + pCarimbo + "_" + pNome.substr(pasta.size());
}

}  // namespace

// Where the current file goes, relative to the program folder. The day's backup keeps the
// program as it was before the first update of that day; later updates take the minute's
// name, then one with the seconds, then that one with a counter. A backup is never
// overwritten, and there is always a free name.
std::string NomeDoBackup(const std::string& pPasta, const std::string& pNome) {
  const std::string segundos = platform::clock::FormatLocal("%Y%m%d%H%M%S");
  for (const std::string& carimbo : {platform::clock::FormatLocal("%Y%m%d"),
                                     platform::clock::FormatLocal("%Y%m%d%H%M"), segundos}) {
    if (!platform::NameExists(pPasta + Datado(pNome, carimbo))) return Datado(pNome, carimbo);
  }
  for (int contador = 2;; ++contador) {
    const std::string nome = Datado(pNome, segundos + "-" + std::to_string(contador));
    if (!platform::NameExists(pPasta + nome)) return nome;
  }
}
