#include "update/Ini.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string Minusculas(std::string pTexto) {
  for (char& c : pTexto) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return pTexto;
}

std::string SemEspacosEmVolta(const std::string& pTexto) {
  const size_t inicio = pTexto.find_first_not_of(" \t");
  if (inicio == std::string::npos) return std::string();
  return pTexto.substr(inicio, pTexto.find_last_not_of(" \t") - inicio + 1);
}

}  // namespace

TArquivoIni TArquivoIni::DeTexto(const std::string& pConteudo) {
  TArquivoIni ini;
  std::string secao;
  bool dentroDeSecao = false;
  size_t inicio = pConteudo.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (inicio < pConteudo.size()) {
    size_t fim = pConteudo.find('\n', inicio);
    if (fim == std::string::npos) fim = pConteudo.size();
    std::string linha = pConteudo.substr(inicio, fim - inicio);
    inicio = fim + 1;
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    if (linha.empty() || linha[0] == ';' || linha[0] == '#') continue;
    if (linha[0] == '[' && linha.back() == ']') {
      secao = Minusculas(SemEspacosEmVolta(linha.substr(1, linha.size() - 2)));
      dentroDeSecao = true;
      continue;
    }
    const size_t igual = linha.find('=');
    if (igual == std::string::npos || !dentroDeSecao) continue;
    const std::string chave = Minusculas(SemEspacosEmVolta(linha.substr(0, igual)));
    ini.FValores[{secao, chave}] = linha.substr(igual + 1);
  }
  return ini;
}

TArquivoIni TArquivoIni::DeArquivo(const std::string& pCaminho) {
  const std::filesystem::path caminho(std::u8string(pCaminho.begin(), pCaminho.end()));
  std::error_code erro;
  if (!std::filesystem::is_regular_file(caminho, erro)) return TArquivoIni();
  std::ifstream arquivo(caminho, std::ios::binary);
  std::string conteudo;
  try {
    conteudo.assign(std::istreambuf_iterator<char>(arquivo), {});
  } catch (const std::exception&) {
    return TArquivoIni();  // unreadable: every value keeps its default
  }
  return DeTexto(conteudo);
}

std::optional<std::string> TArquivoIni::Valor(const std::string& pSecao,
                                              const std::string& pChave) const {
  const auto valor = FValores.find({Minusculas(pSecao), Minusculas(pChave)});
  if (valor == FValores.end()) return std::nullopt;
  return valor->second;
}
