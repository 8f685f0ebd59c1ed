#include "update/Relatores.h"

#include <exception>

#include "http/Http.h"
#include "update/LogSuporte.h"

void TRelatores::PararSeCancelado() const {
  if (Cancelado()) throw http::ECancelled();
}

void TRelatores::Detalhe(const std::string& pEvento) const {
  if (suporte) suporte->Registrar(pEvento);
}

std::string TextoCaixaFalha(const std::string& pMensagem) {
  // Any byte of a UTF-8 sequence is above ".", as is the character it belongs to.
  if (!pMensagem.empty() && static_cast<unsigned char>(pMensagem.back()) > '.') {
    return pMensagem + ".";
  }
  return pMensagem;
}

void TratarFalha(IMensagens& pMensagens, const std::function<void()>& pHandler) {
  std::string falha;
  try {
    pHandler();
    return;
  } catch (const http::ECancelled&) {
    return;
  } catch (const std::exception& e) {
    falha = e.what();
  } catch (...) {
    falha = "Erro desconhecido";
  }
  pMensagens.Mostrar(TDonoMensagem::Janela, "Atualizador", TextoCaixaFalha(falha),
                     TIconeMensagem::Erro);
}
