#pragma once
// Downloads of the operations: release files with the progress display, and any URL with
// two log lines. Every file is checked against what the maker published before it takes its
// name.
#include <map>
#include <memory>
#include <string>

#include "release/ConferenciaRelease.h"
#include "update/Armazenamento.h"
#include "update/Configuracoes.h"
#include "update/Relatores.h"

class TTransferencias {
 public:
  TTransferencias(const TConfiguracoes& pConfiguracoes, IArmazenamento& pArmazenamento,
                  TRelatores& pRelatores);
  ~TTransferencias();

  // Starts an operation that fetches: a setting that would fetch in clear is refused, then,
  // with [release] public_key, the signed manifest is fetched and verified. Throws with
  // the reason; nothing has changed then. A download before any start starts one.
  void IniciarOperacao();

  // Fetches the release file named by the last component of `pDestino` from `pPasta` under
  // the release web address, with the progress shown. Throws "Erro ao baixar "<destino>".",
  // CR LF and the cause; the destination changes only on success.
  void BaixarComProgresso(const std::string& pPasta, const std::string& pDestino);
  // Fetches `pURL` of the download site between the log lines "BAIXANDO ARQUIVO: " and
  // "DOWNLOAD COMPLETO: ". Throws as above; the completion line is then never written.
  void BaixarArquivo(const std::string& pURL, const std::string& pDestino);
  // Fetches the release file as BaixarComProgresso, with nothing shown. Throws with the
  // cause.
  void Baixar(const std::string& pPasta, const std::string& pDestino);
  // The store's records of keys from a listing of this operation: a download of one of
  // them is checked against its record instead of asking the store again.
  void LembrarRegistros(std::map<std::string, release::TRegistroPublicado> pRegistros);

 private:
  release::TConferenciaRelease& Conferencia();
  const release::TRegistroPublicado* RegistroListado(const std::string& pChave) const;

  const TConfiguracoes& FConfiguracoes;
  IArmazenamento& FArmazenamento;
  TRelatores& FRelatores;
  std::unique_ptr<release::TConferenciaRelease> FConferencia;
  std::map<std::string, release::TRegistroPublicado> FRegistros;
};
