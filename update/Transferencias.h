#pragma once
// Downloads of the operations: release files with the progress display, and any URL with
// two log lines.
#include <string>

#include "update/Configuracoes.h"
#include "update/Relatores.h"

class TTransferencias {
 public:
  TTransferencias(const TConfiguracoes& pConfiguracoes, TRelatores& pRelatores);

  // Fetches the release file named by the last component of `pDestino` from `pPasta` under
  // the release web address, with the progress shown. Throws "Erro ao baixar "<destino>".",
  // CR LF and the cause; the destination changes only on success.
  void BaixarComProgresso(const std::string& pPasta, const std::string& pDestino);
  // Fetches `pURL` between the log lines "BAIXANDO ARQUIVO: " and "DOWNLOAD COMPLETO: ".
  // Throws as above; the completion line is then never written.
  void BaixarArquivo(const std::string& pURL, const std::string& pDestino);
  // Fetches `pURL` with nothing shown. Throws with the cause.
  void Baixar(const std::string& pURL, const std::string& pDestino);

 private:
  const TConfiguracoes& FConfiguracoes;
  TRelatores& FRelatores;
};
