#pragma once
// The version catalogue and the options menu, as data: what the version box offers, which
// folder a version entry lists, and the menu entries of a folder's keys.
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/Armazenamento.h"
#include "update/Motivos.h"
#include "update/Opcao.h"

// One entry of the options menu.
struct TItemMenu {
  enum class TTipo { Arquivo, VersaoInteira, Separador, Pacote };
  TTipo tipo = TTipo::Arquivo;
  std::string legenda;          // the caption
  std::optional<TOpcao> opcao;  // what choosing it runs; none for the separator
};

// The folder listed for a version entry: "exe" when its upper-cased text holds "EXE".
std::string PastaVersao(const std::string& pTextoVersao);

// The entries of the version box: "PADRAO", then each folder holding "20." with every "exe"
// shown as "exe (Última Versão)", in listing order.
std::vector<std::string> EntradasVersoes(const std::vector<std::string>& pPastas);

// False for a listed key that names no file a version installs: a folder marker (ending in
// "/") or a key of the bucket's patch folder, which the listing of a version also gives.
bool ArquivoDeVersao(const std::string& pChave);
// A key a whole-version run takes: ArquivoDeVersao, and ".exe", ".zip", ".rar" or ".txt"
// anywhere in it (case-sensitive). Only the keys already installed are replaced.
bool ArquivoDaVersaoInteira(const std::string& pChave);

// One file entry per key, however many versions the listing gives of it: the key without
// every pPasta + "/", run exactly so and shown so with control characters escaped (only
// keys ArquivoDeVersao takes give one); then the separator, "Versão completa" (the whole
// version, asked first in the window) and the three packages.
std::vector<TItemMenu> ItensMenu(const std::vector<std::string>& pChaves,
                                 const std::string& pPasta);

// A listing that failed: what() is the operator's text, "Erro ao Carregar Lista!", CR LF and
// the cause; Causa() is the failure itself, typed (EStorageError and kin keep the HTTP status,
// the store's code and the transport's kind).
class EFalhaListagem : public std::runtime_error {
 public:
  EFalhaListagem(const std::string& pTexto, std::shared_ptr<const std::exception> pCausa)
      : std::runtime_error(pTexto), FCausa(std::move(pCausa)) {}
  const std::exception& Causa() const { return *FCausa; }

 private:
  std::shared_ptr<const std::exception> FCausa;
};

// The listings; a failure leaves as EFalhaListagem (http::ECancelled as itself).
std::vector<std::string> ListarPastas(IArmazenamento& pArmazenamento);
std::vector<std::string> ListarChaves(IArmazenamento& pArmazenamento, const std::string& pPasta);
// As ListarChaves, each key once, with the store's records of the latest versions.
TListagemArquivos ListarArquivos(IArmazenamento& pArmazenamento, const std::string& pPasta);

// The store's address as the operator reads it: "s3-sa-east-1.amazonaws.com".
std::string EnderecoDoArmazenamento(const TStorageSettings& pSettings);
