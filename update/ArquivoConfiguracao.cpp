/*
 * Copies a text file line by line in its own encoding, giving each line a CR LF ending. The whole
 * source is read into memory, its byte-order mark sets the unit width and byte order, and that
 * TCodificacao drives both the splitting and the joining, which work on raw bytes. The target is
 * written in one call, after the full output is built.
 */
#include "update/ArquivoConfiguracao.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "base/PartialFile.h"
#include "base/Path.h"
#include "update/Ini.h"

namespace {

struct TCodificacao {
  std::string marca;      // the byte-order mark, empty when there is none
  size_t tamanhoUnidade;  // 1 for byte encodings, 2 for UTF-16
  bool maiorPrimeiro;     // UTF-16 BE
};

TCodificacao Detectar(const std::string& pConteudo) {
  if (pConteudo.rfind("\xEF\xBB\xBF", 0) == 0) return {"\xEF\xBB\xBF", 1, false};
  if (pConteudo.rfind("\xFF\xFE", 0) == 0) return {"\xFF\xFE", 2, false};
  if (pConteudo.rfind("\xFE\xFF", 0) == 0) return {"\xFE\xFF", 2, true};
  return {"", 1, false};
}

// A whole unit must remain at `pPosicao`, because UTF-16 also reads the byte after it. The bytes
// 0D 00 in little endian and 00 0D in big endian both give 0x0D.
unsigned Unidade(const std::string& pConteudo, size_t pPosicao, const TCodificacao& pCod) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(pConteudo[i]); };
  if (pCod.tamanhoUnidade == 1) return byte(pPosicao);
  return pCod.maiorPrimeiro ? (byte(pPosicao) << 8) | byte(pPosicao + 1)
                            : byte(pPosicao) | (byte(pPosicao + 1) << 8);
}

std::string FimDeLinha(const TCodificacao& pCod) {
  if (pCod.tamanhoUnidade == 1) return "\r\n";
  // The explicit length is needed because the text holds NUL bytes, where a plain C string would
  // end.
  return pCod.maiorPrimeiro ? std::string("\0\r\0\n", 4) : std::string("\r\0\n\0", 4);
}

// The lines as byte ranges of the content, without their line breaks.
std::vector<std::string> Linhas(const std::string& pConteudo, const TCodificacao& pCod) {
  std::vector<std::string> linhas;
  const size_t passo = pCod.tamanhoUnidade;
  size_t inicio = pCod.marca.size(), posicao = inicio;
  while (posicao + passo <= pConteudo.size()) {
    unsigned unidade = Unidade(pConteudo, posicao, pCod);
    if (unidade != '\r' && unidade != '\n') {
      posicao += passo;
      continue;
    }
    linhas.push_back(pConteudo.substr(inicio, posicao - inicio));
    posicao += passo;
    // CR LF counts as one break, so "a\r\n\r\nb" gives "a", "" and "b", with just the one empty
    // line.
    if (unidade == '\r' && posicao + passo <= pConteudo.size() &&
        Unidade(pConteudo, posicao, pCod) == '\n') {
      posicao += passo;
    }
    inicio = posicao;
  }
  // Text after the last break is still a line, but a final break adds no empty one: "a\n" gives
  // only "a", and an empty file gives no lines.
  if (inicio < pConteudo.size()) linhas.push_back(pConteudo.substr(inicio));
  return linhas;
}

}  // namespace

void CopiarArquivoConfiguracao(const std::string& pOrigem, const std::string& pDestino) {
  std::ifstream entrada(base::PathFromUtf8(pOrigem), std::ios::binary);
  if (!entrada) throw std::runtime_error("Não foi possível ler " + pOrigem);
  std::string conteudo((std::istreambuf_iterator<char>(entrada)), std::istreambuf_iterator<char>());
  if (entrada.bad()) throw std::runtime_error("Não foi possível ler " + pOrigem);

  TCodificacao codificacao = Detectar(conteudo);
  // A UTF-16 file cut or shifted by a byte has its line breaks out of step: copied line by
  // line it would come out worse.
  if (codificacao.tamanhoUnidade == 2) TArquivoIni::DecodificarTexto(conteudo, pOrigem);
  std::string saida = codificacao.marca;
  for (const std::string& linha : Linhas(conteudo, codificacao)) {
    saida += linha + FimDeLinha(codificacao);
  }

  base::WriteWholeFile(pDestino, saida);
}
