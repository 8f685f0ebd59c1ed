#pragma once
// The version catalogue and the options menu, as data: what the version box offers, which
// folder a version entry lists, and the menu entries of a folder's keys.
#include <exception>
#include <string>
#include <vector>

#include "update/Armazenamento.h"

// One entry of the options menu.
struct TItemMenu {
  enum class TTipo { Arquivo, Separador, Pacote };
  TTipo tipo = TTipo::Arquivo;
  std::string legenda;  // the caption
  std::string opcao;    // the option text the entry hands to ExecutarOpcao
};

// The folder listed for a version entry: "exe" when its upper-cased text holds "EXE".
std::string PastaVersao(const std::string& pTextoVersao);

// The entries of the version box: "PADRAO", then each folder holding "20." with every "exe"
// shown as "exe (Última Versão)", in listing order.
std::vector<std::string> EntradasVersoes(const std::vector<std::string>& pPastas);

// One file entry per key, however many versions the listing gives of it: the key without
// every pPasta + "/", run exactly so and shown so with control characters escaped (keys
// ending in "/" give none); then the separator and the three packages.
std::vector<TItemMenu> ItensMenu(const std::vector<std::string>& pChaves,
                                 const std::string& pPasta);

// The listings with the operator's failure text: "Erro ao Carregar Lista!", CR LF, the cause.
std::vector<std::string> ListarPastas(IArmazenamento& pArmazenamento);
std::vector<std::string> ListarChaves(IArmazenamento& pArmazenamento, const std::string& pPasta);
// As ListarChaves, each key once, with the store's records of the latest versions.
TListagemArquivos ListarArquivos(IArmazenamento& pArmazenamento, const std::string& pPasta);

// The store's address as the operator reads it: "s3-sa-east-1.amazonaws.com".
std::string EnderecoDoArmazenamento(const TStorageSettings& pSettings);
// The operation log's line for a version listing that failed, in Portuguese: "Nao foi
// possivel conectar ao armazenamento (s3-sa-east-1.amazonaws.com): conexao recusada".
std::string FalhaAoListarVersoes(const std::exception& pErro, const std::string& pEndereco);
// The line for a listing that the window stopped when the store gave no answer in time.
std::string ListagemSemResposta(const std::string& pEndereco, int pSegundos);
