#pragma once
// Small text rules the operations share: substring tests and replacements, ASCII upper case.
#include <string>

namespace texto {

bool Contem(const std::string& pTexto, const std::string& pTrecho);
bool ComecaCom(const std::string& pTexto, const std::string& pInicio);
// Only the ASCII letters change; other bytes stay as they are.
std::string MaiusculasAscii(std::string pTexto);
// Every occurrence of `pDe`, left to right and without overlap, becomes `pPara`.
std::string SubstituirTodas(const std::string& pTexto, const std::string& pDe,
                            const std::string& pPara);

// The text as it may be shown: control characters (C0, DEL, C1) become "\x1b" / "\u009b"
// and bytes that are not UTF-8 "\xff", so a name from outside cannot drive a terminal.
std::string ControlesEscapados(const std::string& pTexto);

// Sizes for the operator, in the largest unit the size reaches: "17,0 MB", "120,3 KB",
// "512 bytes". Two sizes shown together share one unit ("90,0 de 200,0 MB").
struct TUnidade {
  double bytes;
  const char* nome;
};
TUnidade UnidadePara(double pBytes);
std::string EmUnidade(double pBytes, const TUnidade& pUnidade);
std::string Tamanho(double pBytes);

}  // namespace texto
