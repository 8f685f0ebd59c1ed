#pragma once
// Database server tools: Firebird 3.0 installation, migration of a 2.5 database, IBExpert.
// Each writes its commands into the install batch file and runs it; a batch that cannot be
// started or that ends with a failing line ends the operation with a failure.
#include <string>

#include "update/Armazenamento.h"
#include "update/Configuracoes.h"
#include "update/Relatores.h"
#include "update/Transferencias.h"
#include "update/TravaInstalacao.h"

class TFerramentasBanco {
 public:
  // `pArmazenamento` holds the records every download is checked against. `pAtualizador`:
  // this updater's executable, which waits with the administrator's rights for the download
  // (ExecutarLoteLiberado) when this process lacks them.
  TFerramentasBanco(const TConfiguracoes& pConfiguracoes, IArmazenamento& pArmazenamento,
                    TRelatores& pRelatores, std::string pAtualizador = {},
                    std::shared_ptr<http::ITransport> pTransporte = http::CurlTransport());

  // Each runs only while the installation is reserved for it (`pTrava`).
  // InstalarFirebird, then "Firebird 3.0 baixado e configurado com sucesso!".
  void InstalarFirebirdEAvisar(const TTravaInstalacao& pTrava, bool p64Bits);
  // MigrarBanco, then "FIREBIRD Migrado com sucesso!".
  void MigrarBancoEAvisar(const TTravaInstalacao& pTrava, const std::string& pCaminhoBanco,
                          bool pInstalarFB, bool p64Bits);
  // Downloads IBExpert and the archiver, unpacks into the folder "ibexpert" and tells where.
  void BaixarIBExpert(const TTravaInstalacao& pTrava, const std::string& pPastaInstalacao);

 private:
  // Downloads the installer for the width into a work folder of its own under the user's
  // temporary folder and runs, with the administrator's rights (one prompt when this process
  // lacks them, asked before the download: a refusal costs nothing), the uninstaller of 2.5,
  // if found, and the silent installation. The work folder goes when it ends.
  void InstalarFirebird(bool p64Bits);
  // Backs the 2.5 database `pCaminhoBanco` up and restores it with the 3.0 server, after
  // InstalarFirebird when `pInstalarFB`.
  void MigrarBanco(const std::string& pCaminhoBanco, bool pInstalarFB, bool p64Bits);
  void MostrarConcluido(const std::string& pTexto);
  void Instalar(bool p64Bits);
  // Instalar without the rights: the updater itself, started elevated first, runs the batch
  // once the installer is here.
  void InstalarComPermissaoAntes(const std::string& pPasta, const std::string& pInstalador);

  const TConfiguracoes& FConfiguracoes;
  TRelatores& FRelatores;
  std::string FAtualizador;
  TTransferencias FTransferencias;
};

// The elevated side of Instalar: waits (at most an hour) until `pSinal` says "executar" and
// then runs the batch `pLote` of the same folder, or says anything else and runs nothing.
// The batch's exit status; 1 when it did not run.
int ExecutarLoteLiberado(const std::string& pLote, const std::string& pSinal);
// The command line's word for it: the updater's own, never typed by anyone.
inline const char* const kModoLoteLiberado = "--executar-liberado";
