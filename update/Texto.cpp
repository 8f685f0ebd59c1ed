/*
 * Works on strings as plain bytes, except for ControlesEscapados, which decodes them as UTF-8
 * through SequenciaUtf8 to tell control characters from text. For sizes, UnidadePara picks the
 * unit and EmUnidade prints the number; Tamanho joins the two, while a caller showing two sizes in
 * one unit calls them separately.
 */
#include "update/Texto.h"

#include <cstdio>

namespace texto {

bool Contem(const std::string& pTexto, const std::string& pTrecho) {
  return pTexto.find(pTrecho) != std::string::npos;
}

bool ComecaCom(const std::string& pTexto, const std::string& pInicio) {
  // Searching backwards from position 0 can match only at the start, so the rest is not scanned.
  // An empty prefix gives true.
  return pTexto.rfind(pInicio, 0) == 0;
}

std::string MaiusculasAscii(std::string pTexto) {
  for (char& c : pTexto) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return pTexto;
}

std::string SubstituirTodas(const std::string& pTexto, const std::string& pDe,
                            const std::string& pPara) {
  // An empty `pDe` would match without moving `inicio` forward, and the loop would never end.
  if (pDe.empty()) return pTexto;
  std::string resultado;
  size_t inicio = 0;
  for (size_t pos = pTexto.find(pDe); pos != std::string::npos; pos = pTexto.find(pDe, inicio)) {
    // Inserted text is not searched again: "aaa" with "aa" replaced by "b" gives "ba".
    resultado += pTexto.substr(inicio, pos - inicio) + pPara;
    inicio = pos + pDe.size();
  }
  return resultado + pTexto.substr(inicio);
}

namespace {

std::string Escape(const char* pFormato, unsigned pValor) {
  char texto[8];
  std::snprintf(texto, sizeof texto, pFormato, pValor);
  return texto;
}

// Length of the valid UTF-8 sequence at pTexto[pInicio], or 0; its code point in pCodigo.
size_t SequenciaUtf8(const std::string& pTexto, size_t pInicio, unsigned& pCodigo) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(pTexto[i]); };
  const unsigned primeiro = byte(pInicio);
  // A lead byte from 0x80 to 0xBF is a continuation byte, so it gets length 0 and is refused.
  size_t tamanho = primeiro >= 0xF0 ? 4 : primeiro >= 0xE0 ? 3 : primeiro >= 0xC0 ? 2 : 0;
  if (primeiro < 0x80) tamanho = 1;
  if (tamanho == 0 || primeiro > 0xF4 || pInicio + tamanho > pTexto.size()) return 0;
  // Keeps the lead byte's payload bits. For C2 9B the mask is 0x1F, leaving 2; the loop then makes
  // (2 << 6) | 0x1B = 0x9B.
  pCodigo = tamanho == 1 ? primeiro : primeiro & (0x7F >> tamanho);
  for (size_t i = 1; i < tamanho; ++i) {
    if ((byte(pInicio + i) & 0xC0) != 0x80) return 0;
    pCodigo = (pCodigo << 6) | (byte(pInicio + i) & 0x3F);
  }
  static const unsigned kMenor[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, such as C0 80 for zero, along with surrogates and values beyond
  // Unicode.
  if (pCodigo < kMenor[tamanho] || pCodigo > 0x10FFFF || (pCodigo >= 0xD800 && pCodigo < 0xE000))
    return 0;
  return tamanho;
}

}  // namespace

std::string ControlesEscapados(const std::string& pTexto) {
  std::string resultado;
  for (size_t i = 0; i < pTexto.size();) {
    unsigned codigo = 0;
    const size_t tamanho = SequenciaUtf8(pTexto, i, codigo);
    if (tamanho == 0) {
      resultado += Escape("\\x%02x", static_cast<unsigned char>(pTexto[i]));
      // Skips one byte only, so a valid sequence starting right after it is still recognised.
      ++i;
      continue;
    }
    if (codigo < 0x20 || codigo == 0x7F)
      resultado += Escape("\\x%02x", codigo);
    else if (codigo >= 0x80 && codigo < 0xA0)
      resultado += Escape("\\u%04x", codigo);
    else
      resultado += pTexto.substr(i, tamanho);
    i += tamanho;
  }
  return resultado;
}

namespace {

std::string Decimal(double pValor) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.1f", pValor);
  std::string saida = texto;
  for (char& c : saida) {
    if (c == '.') c = ',';
  }
  return saida;
}

}  // namespace

TUnidade UnidadePara(double pBytes) {
  static const TUnidade kUnidades[] = {
      {1024.0 * 1024 * 1024, "GB"}, {1024.0 * 1024, "MB"}, {1024.0, "KB"}};
  // Units run from largest to smallest, so the first match wins: 1536 gives "1,5 KB", and 1023
  // falls through to bytes.
  for (const TUnidade& unidade : kUnidades) {
    if (pBytes >= unidade.bytes) return unidade;
  }
  return {1, "bytes"};
}

std::string EmUnidade(double pBytes, const TUnidade& pUnidade) {
  if (pUnidade.bytes == 1) return std::to_string(static_cast<long long>(pBytes));
  return Decimal(pBytes / pUnidade.bytes);
}

std::string Tamanho(double pBytes) {
  const TUnidade unidade = UnidadePara(pBytes);
  return EmUnidade(pBytes, unidade) + " " + unidade.nome;
}

}  // namespace texto
