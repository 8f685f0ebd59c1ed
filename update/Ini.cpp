/*
 * Turns the bytes of a settings file into values found by section and key, and words the errors
 * and warnings about its lines. DeArquivo reads the bytes and passes them to DeTexto, which
 * decodes the whole text to UTF-8 before splitting it into lines. Parsing fills two records: a map
 * that serves Valor and Erro, and a list of headers and key lines in file order that Desconhecidas
 * walks later. The first line that cannot be taken throws, so a half-read object never leaves the
 * parser, while names the program does not know only yield warnings.
 */
#include "update/Ini.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/Path.h"
#include "base/Text.h"

namespace {

// Changes only the bytes A to Z. The bytes of an accented letter in UTF-8 are all 0x80 or above,
// so they pass untouched and the text stays valid.
std::string Minusculas(std::string pTexto) {
  for (char& c : pTexto) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return pTexto;
}

// Decides between the two readings of a file without a UTF-16 mark: one bad sequence anywhere
// makes DecodificarTexto read the whole text as Windows-1252. Plain ASCII passes, being the same
// in both.
bool Utf8Valido(const std::string& pTexto) {
  size_t i = 0;
  while (i < pTexto.size()) {
    const auto c = static_cast<unsigned char>(pTexto[i]);
    int seguintes = 0;
    char32_t codigo = 0;
    // The smallest code that needs a sequence of this length. It turns down overlong forms: C0 AF
    // decodes to 0x2F, below the 0x80 that two bytes must reach.
    char32_t minimo = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      seguintes = 1, codigo = c & 0x1F, minimo = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      seguintes = 2, codigo = c & 0x0F, minimo = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      seguintes = 3, codigo = c & 0x07, minimo = 0x10000;
    } else {
      return false;
    }
    // The last byte of the sequence sits at i + seguintes and must lie inside the text. A file
    // that ends in a lone E9 fails here, and is then read as Windows-1252, where that byte is "é".
    if (i + seguintes >= pTexto.size()) return false;
    for (int k = 1; k <= seguintes; ++k) {
      const auto d = static_cast<unsigned char>(pTexto[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: C3 A9 starts with 0x03 and becomes (0x03 << 6) | 0x29 =
      // 0xE9, "é".
      codigo = (codigo << 6) | (d & 0x3F);
    }
    // Surrogates (0xD800 to 0xDFFF) belong to UTF-16 and are not valid in UTF-8, even when the
    // bytes are well formed.
    if (codigo < minimo || codigo > 0x10FFFF || (codigo >= 0xD800 && codigo <= 0xDFFF))
      return false;
    i += seguintes + 1;
  }
  return true;
}

// Windows-1252: Latin-1 but for 0x80-0x9F; its five unassigned bytes keep their own code, as
// Windows converts them.
std::string Windows1252ParaUtf8(const std::string& pBytes) {
  static const char16_t kFaixa80[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string saida;
  for (const char c : pBytes) {
    const auto b = static_cast<unsigned char>(c);
    // Byte 0x80 takes entry 0 of the table, U+20AC (the euro sign). Byte 0xE9 is outside the
    // table's range and is its own code, U+00E9.
    base::AppendUtf8(saida, b >= 0x80 && b < 0xA0 ? kFaixa80[b - 0x80] : b);
  }
  return saida;
}

// Names compared as a technician would type them: "publickey" and "public-key" are
// "public_key".
std::string SemSeparadores(const std::string& pNome) {
  std::string saida;
  for (const char c : pNome) {
    if (c != '_' && c != '-' && c != ' ' && c != '.') saida += c;
  }
  return saida;
}

// Letters inserted, removed or replaced to turn one into the other (Levenshtein).
size_t Distancia(const std::string& pA, const std::string& pB) {
  // Two rows are enough: while row i is filled, anterior[j] is the distance from the first i - 1
  // bytes of pA to the first j bytes of pB. It counts bytes, so "é" against "e" costs 2, one
  // replaced and one removed.
  std::vector<size_t> anterior(pB.size() + 1), atual(pB.size() + 1);
  for (size_t j = 0; j <= pB.size(); ++j) anterior[j] = j;
  for (size_t i = 1; i <= pA.size(); ++i) {
    atual[0] = i;
    for (size_t j = 1; j <= pB.size(); ++j) {
      atual[j] = std::min(
          {anterior[j] + 1, atual[j - 1] + 1, anterior[j - 1] + (pA[i - 1] == pB[j - 1] ? 0 : 1)});
    }
    // After the swap the finished row is in `anterior`, which is why the result is read from
    // there. With an empty pA the loop never runs and the first row gives pB.size().
    std::swap(anterior, atual);
  }
  return anterior[pB.size()];
}

// How far `pEscrito` is from the known `pConhecido`, when close enough to be a slip of it:
// up to two letters, and fewer for short names, so "db" is not taken for "log".
std::optional<size_t> Proximidade(const std::string& pEscrito, const std::string& pConhecido) {
  const std::string conhecido = SemSeparadores(pConhecido);
  const size_t distancia = Distancia(SemSeparadores(pEscrito), conhecido);
  // The limit comes from the known name without its separators: "db" allows 0 slips, "log" allows
  // 1, and names of six letters or more allow 2. Since both sides lose their separators,
  // "publickey" is at distance 0 from "public_key".
  if (distancia > std::min<size_t>(2, conhecido.size() / 3)) return std::nullopt;
  return distancia;
}

// A name as written, quoted, when it is a plain name, else `pSenao`. One with blanks or signs
// may hold part of a value (a password after ":" instead of "="): it never reaches the logs.
std::string NomeMostrado(const std::string& pEscrita, const std::string& pAbre,
                         const std::string& pFecha, const std::string& pSenao) {
  // An empty name counts as plain, so a header "[]" is shown as "[]". A byte of an accented letter
  // does not, so such a name gives way to `pSenao`.
  const bool simples = std::all_of(pEscrita.begin(), pEscrita.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
  return simples ? pAbre + pEscrita + pFecha : pSenao;
}

using TConhecidas = std::vector<TArquivoIni::TChaveConhecida>;

// Compares exactly, so the known names must be in lower case, as the parser stores the ones it
// reads.
bool SecaoConhecida(const TConhecidas& pConhecidas, const std::string& pSecao) {
  return std::any_of(pConhecidas.begin(), pConhecidas.end(),
                     [&](const TArquivoIni::TChaveConhecida& c) { return c.secao == pSecao; });
}

// The known section closest to `pSecao`; on a tie, the first listed.
const TArquivoIni::TChaveConhecida* SecaoParecida(const TConhecidas& pConhecidas,
                                                  const std::string& pSecao) {
  const TArquivoIni::TChaveConhecida* parecida = nullptr;
  size_t menor = SIZE_MAX;
  for (const TArquivoIni::TChaveConhecida& c : pConhecidas) {
    const std::optional<size_t> distancia = Proximidade(pSecao, c.secao);
    if (distancia && *distancia < menor) menor = *distancia, parecida = &c;
  }
  return parecida;
}

// The known key closest to `pChave`; on a tie, one of `pSecao`.
const TArquivoIni::TChaveConhecida* ChaveParecida(const TConhecidas& pConhecidas,
                                                  const std::string& pSecao,
                                                  const std::string& pChave) {
  const TArquivoIni::TChaveConhecida* parecida = nullptr;
  size_t menor = SIZE_MAX;
  for (const TArquivoIni::TChaveConhecida& c : pConhecidas) {
    const std::optional<size_t> distancia = Proximidade(pChave, c.chave);
    if (!distancia) continue;
    // The distance is doubled so that the section can only break a tie. A key at distance 1 in
    // another section weighs 3 and still beats one at distance 2 in this section, which weighs 4;
    // at equal distance this section wins by one.
    const size_t peso = *distancia * 2 + (c.secao == pSecao ? 0 : 1);
    if (peso < menor) menor = peso, parecida = &c;
  }
  return parecida;
}

// Compares with the lower-case `pSecao` but shows `pEscrita`, the name as typed. The suggestion
// comes from the program's own list, so it needs no filter by NomeMostrado.
std::optional<std::string> AvisoDeSecao(const TConhecidas& pConhecidas, const std::string& pSecao,
                                        const std::string& pEscrita) {
  if (SecaoConhecida(pConhecidas, pSecao)) return std::nullopt;
  const TArquivoIni::TChaveConhecida* parecida = SecaoParecida(pConhecidas, pSecao);
  return "a seção " + NomeMostrado(pEscrita, "[", "]", "desta linha") +
         " não existe e as chaves dela foram ignoradas" +
         (parecida ? "; quis dizer [" + parecida->secao + "]?" : "");
}

// Gives nothing for a key known in this very section. Otherwise the text depends on the closest
// known key: none, the same name in another section, or a similar name, here or elsewhere.
std::optional<std::string> AvisoDeChave(const TConhecidas& pConhecidas, const std::string& pSecao,
                                        const std::string& pChave, const std::string& pEscrita) {
  const bool conhecida = std::any_of(pConhecidas.begin(), pConhecidas.end(),
                                     [&](const TArquivoIni::TChaveConhecida& c) {
                                       return c.secao == pSecao && c.chave == pChave;
                                     });
  if (conhecida) return std::nullopt;
  const TArquivoIni::TChaveConhecida* parecida = ChaveParecida(pConhecidas, pSecao, pChave);
  // An unknown section was named once at its header.
  if (!parecida && !SecaoConhecida(pConhecidas, pSecao)) return std::nullopt;
  // The section's name also came from the file, so it passes the same filter; "acima" stands in
  // for it because its header is on an earlier line.
  const std::string secao = NomeMostrado(pSecao, "[", "]", "acima");
  const std::string inicio = "a chave " + NomeMostrado(pEscrita, "\"", "\"", "desta linha") + " ";
  if (!parecida) return inicio + "não existe na seção " + secao + " e foi ignorada";
  // The exact pair of section and key was ruled out above, so an identical key name here can only
  // belong to another section.
  if (parecida->chave == pChave) {
    return inicio + "não pertence à seção " + secao + " e foi ignorada: ela fica na seção [" +
           parecida->secao + "]";
  }
  return inicio + "não existe na seção " + secao + " e foi ignorada; quis dizer \"" +
         parecida->chave + "\"" +
         (parecida->secao == pSecao ? std::string("?") : ", da seção [" + parecida->secao + "]?");
}

// The line, counted from 1, that holds byte `pPosicao`.
int LinhaDoByte(const std::string& pTexto, size_t pPosicao) {
  // Counts the line breaks before the byte, so a byte in the first line gives 1. `pPosicao` must
  // not go beyond the end of the text.
  return 1 + static_cast<int>(std::count(pTexto.begin(), pTexto.begin() + pPosicao, '\n'));
}

}  // namespace

std::string TArquivoIni::DecodificarTexto(const std::string& pBytes, const std::string& pArquivo) {
  if (pBytes.rfind("\xFF\xFE", 0) == 0) return Utf16ParaUtf8(pBytes.substr(2), false, pArquivo);
  if (pBytes.rfind("\xFE\xFF", 0) == 0) return Utf16ParaUtf8(pBytes.substr(2), true, pArquivo);
  // Left in place, the UTF-8 mark would become part of the first line, and a header there would no
  // longer begin with "[". It holds no line break, so line numbers stay right without it.
  const std::string semMarca = pBytes.rfind("\xEF\xBB\xBF", 0) == 0 ? pBytes.substr(3) : pBytes;
  if (const size_t nulo = semMarca.find('\0'); nulo != std::string::npos) {
    // Cut there, a password or an address would silently lose its end.
    throw ErroEm(pArquivo, LinhaDoByte(semMarca, nulo),
                 "há um caractere nulo (byte 0) no texto; um arquivo em UTF-16 precisa da marca "
                 "de início (BOM)");
  }
  // The fallback cannot fail, as each of the 256 byte values has a code in Windows1252ParaUtf8.
  return Utf8Valido(semMarca) ? semMarca : Windows1252ParaUtf8(semMarca);
}

// UTF-16 as UTF-8. What is not whole UTF-16 text is an error on its line, not a U+FFFD: a
// garbled password would reach the backup tool, and a lost byte would turn the rest of the
// file into one value.
std::string TArquivoIni::Utf16ParaUtf8(const std::string& pBytes, bool pMaiorPrimeiro,
                                       const std::string& pArquivo) {
  // Needs i + 1 inside the text. The bytes 41 00 give 0x0041 with the low byte first and 0x4100
  // with the high byte first.
  auto unidade = [&](size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(pBytes[i]);
    const auto b = static_cast<unsigned char>(pBytes[i + 1]);
    return static_cast<char16_t>(pMaiorPrimeiro ? (a << 8) | b : a | (b << 8));
  };
  std::string saida;
  int linha = 1;
  // Written as i + 1 < size so that empty input does not wrap around below zero. The last byte of
  // an odd length is left over for the check after the loop.
  for (size_t i = 0; i + 1 < pBytes.size(); i += 2) {
    const char16_t u = unidade(i);
    if (u == u'\n') ++linha;
    // A line break with its bytes swapped, or a NUL in a file of an odd length: from here on
    // every character is read one byte off.
    const bool foraDePasso = u == 0x0A00 || u == 0x0D00 || (u == 0 && pBytes.size() % 2 != 0);
    // In little-endian text "A" and a line break are 41 00 0A 00; read one byte late, the middle
    // pair 00 0A gives 0x0A00.
    if (foraDePasso) {
      throw ErroEm(pArquivo, linha,
                   "o texto UTF-16 perde o passo nesta linha: falta ou sobra um byte");
    }
    // A zero unit in a text of odd length was already reported above as a lost step, so this one
    // comes from a text of even length.
    if (u == 0) throw ErroEm(pArquivo, linha, "há um caractere nulo (NUL) no texto");
    char32_t codigo = u;
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < pBytes.size() && unidade(i + 2) >= 0xDC00 &&
        unidade(i + 2) <= 0xDFFF) {
      // Each half of a pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. The extra step of 2 jumps over the second half, which would otherwise be reported
      // as alone.
      codigo = 0x10000 + ((u - 0xD800) << 10) + (unidade(i + 2) - 0xDC00);
      i += 2;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      char hexa[8];
      std::snprintf(hexa, sizeof hexa, "%04X", static_cast<unsigned>(u));
      throw ErroEm(pArquivo, linha,
                   std::string("há um caractere UTF-16 incompleto: o substituto 0x") + hexa +
                       " sem o seu par");
    }
    base::AppendUtf8(saida, codigo);
  }
  if (pBytes.size() % 2 != 0) {
    throw ErroEm(pArquivo, linha,
                 "o arquivo UTF-16 termina no meio de um caractere: falta ou sobra um byte");
  }
  return saida;
}

TArquivoIni TArquivoIni::DeTexto(const std::string& pConteudo, const std::string& pArquivo) {
  TArquivoIni ini;
  ini.FArquivo = pArquivo;
  const std::string texto = DecodificarTexto(pConteudo, pArquivo);
  std::string secao;
  bool dentroDeSecao = false;
  int numero = 0;
  size_t inicio = 0;
  // A line break at the very end leaves `inicio` equal to the size and does not yield one more,
  // empty line.
  while (inicio < texto.size()) {
    size_t fim = texto.find('\n', inicio);
    if (fim == std::string::npos) fim = texto.size();
    std::string linha = texto.substr(inicio, fim - inicio);
    inicio = fim + 1;
    ++numero;
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    // Tested before trimming, because a comment sign counts only at column 0. An indented ";" is
    // read on as part of a header or key line.
    if (linha.empty() || linha[0] == ';' || linha[0] == '#') continue;
    const std::string limpa = base::Trim(linha, " \t");
    if (limpa.empty()) continue;
    if (limpa[0] == '[') {
      if (limpa.back() != ']') {
        throw ini.ErroNaLinha(numero, "falta o \"]\" do nome da seção (" + limpa + ")");
      }
      // The text has at least two characters here, as a lone "[" does not end in "]" and was
      // refused above. "[]" gives an empty name.
      const std::string escrita = base::Trim(limpa.substr(1, limpa.size() - 2), " \t");
      secao = Minusculas(escrita);
      // Kept apart from `secao` because "[]" opens a section whose name is empty.
      dentroDeSecao = true;
      ini.FLinhas.push_back({secao, "", escrita, numero});
      continue;
    }
    // Only the first "=" divides the line: "senha=a=b" gives the key "senha" and the value "a=b".
    const size_t igual = limpa.find('=');
    if (igual == std::string::npos) {
      throw ini.ErroNaLinha(numero, "a linha não é \"chave=valor\", [seção] nem comentário");
    }
    const std::string escrita = base::Trim(limpa.substr(0, igual), " \t");
    const std::string chave = Minusculas(escrita);
    if (!dentroDeSecao) {
      throw ini.ErroNaLinha(numero, "a chave " + chave +
                                        " está antes de qualquer seção (falta o cabeçalho, "
                                        "como [storage])");
    }
    // A repeated key replaces both the value and its line, so Erro points at the line that counts.
    // FLinhas below keeps every occurrence.
    ini.FValores[{secao, chave}] = TEntrada{base::Trim(limpa.substr(igual + 1), " \t"), numero};
    ini.FLinhas.push_back({secao, chave, escrita, numero});
  }
  return ini;
}

TArquivoIni TArquivoIni::DeArquivo(const std::string& pCaminho) {
  const std::filesystem::path caminho = base::PathFromUtf8(pCaminho);
  std::error_code erro;
  if (!std::filesystem::exists(caminho, erro) || std::filesystem::is_directory(caminho, erro)) {
    return TArquivoIni();
  }
  // Binary mode, since text mode on Windows would translate CR LF and stop at a 0x1A byte, which
  // breaks UTF-16 text and the offsets within it.
  std::ifstream arquivo(caminho, std::ios::binary);
  std::string conteudo;
  if (arquivo) {
    try {
      conteudo.assign(std::istreambuf_iterator<char>(arquivo), {});
    } catch (const std::exception&) {
      // An exception during the read becomes a stream state, so that it ends in the same error as
      // a file that could not be opened.
      arquivo.setstate(std::ios::badbit);
    }
  }
  // The iterators read the buffer directly and do not mark the stream at the end of the file, so
  // an empty or fully read file passes this test.
  if (!arquivo || arquivo.bad()) {
    throw EConfiguracao("Não foi possível ler o arquivo de configuração " + pCaminho);
  }
  return DeTexto(conteudo, pCaminho);
}

// "chave=" with nothing after it returns an empty string; nullopt means that the file has no such
// key in that section.
std::optional<std::string> TArquivoIni::Valor(const std::string& pSecao,
                                              const std::string& pChave) const {
  const auto valor = FValores.find({Minusculas(pSecao), Minusculas(pChave)});
  if (valor == FValores.end()) return std::nullopt;
  return valor->second.valor;
}

EConfiguracao TArquivoIni::Erro(const std::string& pSecao, const std::string& pChave,
                                const std::string& pTexto) const {
  const auto valor = FValores.find({Minusculas(pSecao), Minusculas(pChave)});
  return ErroNaLinha(valor == FValores.end() ? 0 : valor->second.linha, pTexto);
}

EConfiguracao TArquivoIni::ErroNaLinha(int pLinha, const std::string& pTexto) const {
  return ErroEm(FArquivo, pLinha, pTexto);
}

// Static because decoding, which also reports lines, runs without an object.
EConfiguracao TArquivoIni::ErroEm(const std::string& pArquivo, int pLinha,
                                  const std::string& pTexto) {
  return EConfiguracao("Erro no arquivo de configuração " + NomeDoArquivo(pArquivo) + ", linha " +
                       std::to_string(pLinha) + ": " + pTexto);
}

std::string TArquivoIni::NomeDoArquivo(const std::string& pArquivo) {
  return pArquivo.empty() ? std::string("atualizador.ini") : pArquivo;
}

std::vector<std::string> TArquivoIni::Desconhecidas(
    const std::vector<TChaveConhecida>& pConhecidas) const {
  std::vector<std::string> avisos;
  // Walks the lines and not the map, which is sorted by name and holds a repeated key once. Here a
  // key written twice is warned about on both lines.
  for (const TLinhaLida& lida : FLinhas) {
    const std::optional<std::string> aviso =
        lida.chave.empty() ? AvisoDeSecao(pConhecidas, lida.secao, lida.escrita)
                           : AvisoDeChave(pConhecidas, lida.secao, lida.chave, lida.escrita);
    if (aviso) {
      avisos.push_back("Aviso no arquivo de configuração " + NomeDoArquivo(FArquivo) + ", linha " +
                       std::to_string(lida.linha) + ": " + *aviso);
    }
  }
  return avisos;
}
