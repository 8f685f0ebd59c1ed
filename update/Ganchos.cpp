/*
 * Builds the callbacks that HTTP requests use to keep the window alive, notice a cancel and log
 * their retries and results. The two public hook makers share one builder and differ in the
 * failure text and in which log receives the retries.
 */
#include "update/Ganchos.h"

namespace {

std::string LinhaDeTentativa(const std::string& pFalha, const http::TRetryNotice& pAviso) {
  return pFalha + ": " + pAviso.failure + "; nova tentativa " + std::to_string(pAviso.nextTry) +
         " de " + std::to_string(pAviso.maxTries) + " em " + SegundosDeEspera(pAviso.delayMs);
}

std::string NomeDaConexao(http::TConnection pConexao) {
  switch (pConexao) {
    case http::TConnection::New:
      return "nova";
    case http::TConnection::Reused:
      return "reusada";
    case http::TConnection::None:
      break;
  }
  // Reached by None, and by a value outside the enumeration, so the function returns a text in
  // each case.
  return "nenhuma";
}

std::string LinhaDeRequisicao(const http::TRequestRecord& pRegistro) {
  std::string linha =
      "REQUISICAO: " + pRegistro.method + " " + pRegistro.url +
      " status=" + std::to_string(pRegistro.status) + " bytes=" + std::to_string(pRegistro.bytes) +
      " ms=" + std::to_string(pRegistro.ms) + " tentativa=" + std::to_string(pRegistro.tryNumber) +
      " conexao=" + NomeDaConexao(pRegistro.connection);
  if (!pRegistro.failure.empty()) linha += " falha=" + pRegistro.failure;
  return linha;
}

// `pNaJanela`: each retry is an entry of the operation log, else of the support log only.
http::THooks Ganchos(const TRelatores& pRelatores, std::string pFalha, bool pNaJanela) {
  http::THooks ganchos;
  ganchos.keepAlive = [&pRelatores] { pRelatores.ManterVivo(); };
  ganchos.cancelled = [&pRelatores] { return pRelatores.Cancelado(); };
  // `pFalha` is captured by copy because the hook is called after this function has returned.
  ganchos.onRetry = [&pRelatores, pFalha, pNaJanela](const http::TRetryNotice& pAviso) {
    if (pNaJanela) {
      pRelatores.log.AdicionarLog(LinhaDeTentativa(pFalha, pAviso));
    } else {
      pRelatores.Detalhe(LinhaDeTentativa(pFalha, pAviso));
    }
    // Goes to the support log in both modes, and only when the retry continues from bytes already
    // received.
    if (pAviso.bytesKept > 0) {
      pRelatores.Detalhe("RETOMADA: " + pAviso.url + " a partir do byte " +
                         std::to_string(pAviso.bytesKept));
    }
  };
  ganchos.onRecord = [&pRelatores](const http::TRequestRecord& pRegistro) {
    pRelatores.Detalhe(LinhaDeRequisicao(pRegistro));
  };
  return ganchos;
}

}  // namespace

std::string SegundosDeEspera(long pMs) {
  // Rounds to the nearest tenth in whole numbers: 1240 ms gives 12 tenths, "1,2 s"; 1960 ms gives
  // 20, and the zero decimal is dropped, "2 s".
  const long decimos = (pMs + 50) / 100;
  std::string texto = std::to_string(decimos / 10);
  if (decimos % 10 != 0) texto += "," + std::to_string(decimos % 10);
  return texto + " s";
}

http::THooks GanchosDownload(const TRelatores& pRelatores, const std::string& pNome) {
  return Ganchos(pRelatores, "Falha ao baixar " + pNome, true);
}

http::THooks GanchosArmazenamento(const TRelatores& pRelatores) {
  return Ganchos(pRelatores, "Falha ao consultar o armazenamento", false);
}
