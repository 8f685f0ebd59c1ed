/*
 * Carries failures and cancellation from an operation to its reporters. PararSeCancelado turns the
 * operator's request into an exception, which TratarFalha swallows at the top; other exceptions
 * become a TFalha there and reach the message box.
 */
#include "update/Relatores.h"

#include <exception>

#include "http/Http.h"
#include "update/LogSuporte.h"
#include "update/Motivos.h"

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

TFalha DescreverFalha(const std::exception& pErro) { return {CodigoDaFalha(pErro), pErro.what()}; }

void TratarFalha(IMensagens& pMensagens, const std::function<void()>& pHandler) {
  TFalha falha;
  try {
    pHandler();
    return;
  } catch (const http::ECancelled&) {
    return;
  } catch (const std::exception& e) {
    falha = DescreverFalha(e);
  } catch (...) {
    // The code stays at its default, TCodigoErro::Falha.
    falha.mensagem = "Erro desconhecido";
  }
  falha.mensagem = TextoCaixaFalha(falha.mensagem);
  pMensagens.MostrarFalha(TDonoMensagem::Janela, "Atualizador", falha, TIconeMensagem::Erro);
}

void MostrarFalha(IMensagens& pMensagens, const std::string& pTitulo, const std::exception& pErro,
                  TIconeMensagem pIcone) {
  // The text goes out as it is, without the full stop TratarFalha may add.
  pMensagens.MostrarFalha(TDonoMensagem::Janela, pTitulo, DescreverFalha(pErro), pIcone);
}
