#include "update/Texto.h"

namespace texto {

bool Contem(const std::string& pTexto, const std::string& pTrecho) {
  return pTexto.find(pTrecho) != std::string::npos;
}

bool ComecaCom(const std::string& pTexto, const std::string& pInicio) {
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
  if (pDe.empty()) return pTexto;
  std::string resultado;
  size_t inicio = 0;
  for (size_t pos = pTexto.find(pDe); pos != std::string::npos; pos = pTexto.find(pDe, inicio)) {
    resultado += pTexto.substr(inicio, pos - inicio) + pPara;
    inicio = pos + pDe.size();
  }
  return resultado + pTexto.substr(inicio);
}

}  // namespace texto
