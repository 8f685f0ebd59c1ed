#pragma once
// The operator's text of a failed bucket listing: the storage module raises the cause alone.
#include <stdexcept>
#include <string>

template <typename TListagem>
auto ComErroDeLista(TListagem pListagem) -> decltype(pListagem()) {
  try {
    return pListagem();
  } catch (const std::exception& erro) {
    throw std::runtime_error("Erro ao Carregar Lista!\r\n" + std::string(erro.what()));
  }
}
