/*
 * Unpacks a ZIP archive in two passes. EntradasVerificadas first walks the whole directory of the
 * archive and throws on the first name or link it refuses; only then does ExtrairPacote go through
 * the resulting list, make the folders and hand each file to ExtrairArquivo. That one writes
 * beside the target and swaps the finished file in. A failure in the second pass stops the run but
 * does not undo the entries already extracted.
 */
#include "update/Pacote.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/Path.h"
#include "platform/Platform.h"
#include "update/Texto.h"

namespace {

namespace fs = std::filesystem;

// ZIP tools on Windows may write "\" between folders; both count as separators.
std::vector<std::string> Segmentos(const std::string& pNome) {
  // A closing separator leaves an empty last segment: "a\b/" gives "a", "b" and "". Destino skips
  // the empty ones.
  std::vector<std::string> segmentos;
  std::string atual;
  for (char c : pNome) {
    if (c == '/' || c == '\\') {
      segmentos.push_back(atual);
      atual.clear();
    } else {
      atual += c;
    }
  }
  segmentos.push_back(atual);
  return segmentos;
}

// A folder entry ends with its separator; what comes before must stay inside all the same.
bool SaiDaPasta(const std::string& pNome) {
  const bool pasta = !pNome.empty() && (pNome.back() == '/' || pNome.back() == '\\');
  return !base::WhyNotInside(pasta ? pNome.substr(0, pNome.size() - 1) : pNome).empty();
}

bool EhLinkSimbolico(zip_t* pZip, zip_uint64_t pIndice) {
  // Unix tools keep the file mode in the upper 16 bits of the attributes. Attributes 0xA1FF0000
  // give mode 0120777, and masked with kTipo that is 0120000, a link. Under another system's mark
  // those bits are not a mode, hence the test of sistema.
  constexpr zip_uint32_t kTipo = 0170000, kLink = 0120000;
  zip_uint8_t sistema = 0;
  zip_uint32_t atributos = 0;
  if (zip_file_get_external_attributes(pZip, pIndice, 0, &sistema, &atributos) != 0) return false;
  return sistema == ZIP_OPSYS_UNIX && ((atributos >> 16) & kTipo) == kLink;
}

// The index, not the name, opens the entry later, so two entries of the same name each yield their
// own data and the later one ends up on disk.
struct TEntrada {
  zip_uint64_t indice;
  std::string nome;
  bool pasta;
};

std::vector<TEntrada> EntradasVerificadas(zip_t* pZip, const std::string& pArquivo) {
  std::vector<TEntrada> entradas;
  zip_int64_t total = zip_get_num_entries(pZip, 0);
  for (zip_int64_t i = 0; i < total; ++i) {
    const char* nome = zip_get_name(pZip, static_cast<zip_uint64_t>(i), 0);
    if (!nome) {
      throw std::runtime_error("Pacote " + pArquivo +
                               " corrompido: " + zip_error_strerror(zip_get_error(pZip)));
    }
    const std::string entrada = nome;
    if (SaiDaPasta(entrada)) {
      throw std::runtime_error("Pacote " + pArquivo + " recusado: a entrada \"" +
                               texto::ControlesEscapados(entrada) +
                               "\" sai da pasta de destino. Nada foi extraído.");
    }
    if (EhLinkSimbolico(pZip, static_cast<zip_uint64_t>(i))) {
      throw std::runtime_error("Pacote " + pArquivo + " recusado: a entrada \"" +
                               texto::ControlesEscapados(entrada) +
                               "\" é um link simbólico. Nada foi extraído.");
    }
    bool pasta = entrada.back() == '/' || entrada.back() == '\\';
    entradas.push_back({static_cast<zip_uint64_t>(i), entrada, pasta});
  }
  return entradas;
}

// Joins segment by segment, so that "\" separates folders on every platform: "a\.//b.dll" becomes
// a, then b.dll below pPasta. A ".." would be appended as it stands, so names must have passed
// EntradasVerificadas.
fs::path Destino(const fs::path& pPasta, const std::string& pNome) {
  fs::path destino = pPasta;
  for (const std::string& segmento : Segmentos(pNome)) {
    if (!segmento.empty() && segmento != ".") destino /= base::PathFromUtf8(segmento);
  }
  return destino;
}

void ExtrairArquivo(zip_t* pZip, const TEntrada& pEntrada, const fs::path& pDestino,
                    const std::string& pArquivo) {
  auto erroLeitura = [&](const std::string& pCausa) {
    return std::runtime_error("Erro ao extrair \"" + pEntrada.nome + "\" do pacote " + pArquivo +
                              ": " + pCausa);
  };
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entrada(
      zip_fopen_index(pZip, pEntrada.indice, 0), &zip_fclose);
  if (!entrada) throw erroLeitura(zip_error_strerror(zip_get_error(pZip)));

  // Being in the target's own folder, the temporary file is on the same volume, and the swap needs
  // no copy across disks.
  fs::path temporario = pDestino;
  temporario += ".extraindo";
  std::ofstream saida(temporario, std::ios::binary | std::ios::trunc);
  if (!saida) throw std::runtime_error("Não foi possível gravar " + base::Utf8FromPath(temporario));
  std::vector<char> bloco(65536);
  try {
    for (;;) {
      // Reads on until 0 instead of stopping at a known size, because libzip reports a wrong
      // checksum when it reaches the end of the data.
      zip_int64_t lidos = zip_fread(entrada.get(), bloco.data(), bloco.size());
      if (lidos < 0) throw erroLeitura(zip_file_strerror(entrada.get()));
      if (lidos == 0) break;
      saida.write(bloco.data(), lidos);
    }
    // Closing flushes what is still buffered, so a full disk shows in the stream's state here, as
    // does any write that failed in the loop. It must also come before the swap, as Windows does
    // not rename a file held open this way.
    saida.close();
    if (!saida)
      throw std::runtime_error("Não foi possível gravar " + base::Utf8FromPath(temporario));
    if (platform::FileResult colocado =
            platform::ReplaceFile(base::Utf8FromPath(temporario), base::Utf8FromPath(pDestino));
        !colocado) {
      throw std::runtime_error("Não foi possível gravar " + base::Utf8FromPath(pDestino) + ": " +
                               colocado.Reason());
    }
  } catch (...) {
    // Windows cannot delete the file while the stream holds it. The removal takes an error code so
    // that its own failure does not replace the exception being rethrown.
    saida.close();
    std::error_code ignorado;
    fs::remove(temporario, ignorado);
    throw;
  }
}

}  // namespace

size_t ExtrairPacote(const std::string& pArquivo, const std::string& pPasta) {
  platform::SweepReplacedFiles(pPasta);
  int codigo = 0;
  // zip_discard lets go of the archive without writing to it, and ZIP_CHECKCONS makes the opening
  // fail when the archive's structures disagree.
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip(
      zip_open(pArquivo.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &codigo), &zip_discard);
  if (!zip) {
    // Without an open archive there is no handle to ask for the error, so its text is built from
    // the code; it is copied before zip_error_fini releases it.
    zip_error_t erro;
    zip_error_init_with_code(&erro, codigo);
    std::string causa = zip_error_strerror(&erro);
    zip_error_fini(&erro);
    throw std::runtime_error("Não foi possível abrir o pacote " + pArquivo + ": " + causa);
  }
  std::vector<TEntrada> entradas = EntradasVerificadas(zip.get(), pArquivo);
  fs::path pasta = base::PathFromUtf8(pPasta);
  try {
    for (const TEntrada& entrada : entradas) {
      fs::path destino = Destino(pasta, entrada.nome);
      if (entrada.pasta) {
        fs::create_directories(destino);
        continue;
      }
      // An archive may list "a/b.dll" without an entry for "a/", so the parent is made for each
      // file.
      fs::create_directories(destino.parent_path());
      ExtrairArquivo(zip.get(), entrada, destino, pArquivo);
    }
  } catch (const fs::filesystem_error& erro) {
    throw std::runtime_error("Erro ao extrair o pacote " + pArquivo + ": " + erro.what());
  }
  // Folder entries count too.
  return entradas.size();
}
