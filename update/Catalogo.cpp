/*
 * Turns the store's listings into what the operator chooses from: version entries, menu items and
 * the text of a failed listing. A chosen entry goes through PastaVersao to become a folder, the
 * listing of that folder gives keys, and ItensMenu makes them into entries that carry a ready
 * TOpcao. ArquivoDeVersao is the shared filter, so the menu and the whole-version test leave out
 * the same keys. No state is kept between calls.
 */
#include "update/Catalogo.h"

#include <set>
#include <stdexcept>

#include "http/Http.h"
#include "release/Delta.h"
#include "storage/StorageErrors.h"
#include "update/Texto.h"

namespace {

const char* const kErroLista = "Erro ao Carregar Lista!\r\n";

// Runs the listing and rethrows its failure as EFalhaListagem, the cause copied under its caught
// type so that its fields survive. Handlers are tried from top to bottom, so std::exception must
// stay last; there only the message is kept, since a copy through the base would lose the real
// type.
template <typename TListagem>
auto ComTextoDeFalha(TListagem pListagem) {
  try {
    return pListagem();
  } catch (const http::ECancelled&) {
    // Passed on untouched, so that callers can tell a cancelled listing from a failed one.
    throw;
  } catch (const EIncompleteListing& erro) {
    // Part of the bucket is no catalogue: a run over it would skip files without a word.
    throw EFalhaListagem(kErroLista + std::string("Lista de versões incompleta: ") + erro.what(),
                         std::make_shared<EIncompleteListing>(erro));
  } catch (const EStorageUnreachable& erro) {
    throw EFalhaListagem(kErroLista + std::string(erro.what()),
                         std::make_shared<EStorageUnreachable>(erro));
  } catch (const EStorageError& erro) {
    throw EFalhaListagem(kErroLista + std::string(erro.what()),
                         std::make_shared<EStorageError>(erro));
  } catch (const EChavesAusentes& erro) {
    throw EFalhaListagem(kErroLista + std::string(erro.what()),
                         std::make_shared<EChavesAusentes>(erro));
  } catch (const EOperacao& erro) {
    // A mirror's refusal or its manifest's keeps its code.
    throw EFalhaListagem(kErroLista + std::string(erro.what()),
                         std::make_shared<EOperacao>(erro.Codigo(), erro.what()));
  } catch (const std::exception& erro) {
    throw EFalhaListagem(kErroLista + std::string(erro.what()),
                         std::make_shared<std::runtime_error>(erro.what()));
  }
}

}  // namespace

// "20.1exe (Última Versão)" gives "exe", while "20.1" and "PADRAO" come back unchanged.
std::string PastaVersao(const std::string& pTextoVersao) {
  if (texto::Contem(texto::MaiusculasAscii(pTextoVersao), "EXE")) return "exe";
  return pTextoVersao;
}

std::vector<std::string> EntradasVersoes(const std::vector<std::string>& pPastas) {
  std::vector<std::string> entradas{"PADRAO"};
  for (const std::string& pasta : pPastas) {
    // Looked for anywhere in the name: "20.1" passes, a folder called just "exe" does not.
    if (!texto::Contem(pasta, "20.")) continue;
    entradas.push_back(texto::SubstituirTodas(pasta, "exe", "exe (Última Versão)"));
  }
  return entradas;
}

// The empty test comes first because back() on an empty string is undefined.
bool ArquivoDeVersao(const std::string& pChave) {
  // A folder marker as an item would run the whole version; a patch is no program file.
  if (!pChave.empty() && pChave.back() == '/') return false;
  return !release::NaPastaPatches(pChave);
}

bool ArquivoDaVersaoInteira(const std::string& pChave) {
  return ArquivoDeVersao(pChave) &&
         (texto::Contem(pChave, ".exe") || texto::Contem(pChave, ".zip") ||
          texto::Contem(pChave, ".rar") || texto::Contem(pChave, ".txt"));
}

// With pPasta "exe", the key "exe/App.exe" gives the item "App.exe". File items keep the listing's
// order, and the fixed entries follow even when no key qualifies.
std::vector<TItemMenu> ItensMenu(const std::vector<std::string>& pChaves,
                                 const std::string& pPasta) {
  std::vector<TItemMenu> itens;
  std::set<std::string> vistas;
  for (const std::string& chave : pChaves) {
    if (!ArquivoDeVersao(chave)) continue;
    // The item runs exactly the key it shows; control characters are shown escaped. The
    // listing gives a key once per stored version: one item runs the latest.
    const std::string nome = texto::SubstituirTodas(chave, pPasta + "/", "");
    // Duplicates are judged by the raw name, so two keys whose escaped captions look alike both
    // keep an entry.
    if (!vistas.insert(nome).second) continue;
    itens.push_back(
        {TItemMenu::TTipo::Arquivo, texto::ControlesEscapados(nome), TOpcao::Arquivo(nome)});
  }
  itens.push_back({TItemMenu::TTipo::Separador, "", std::nullopt});
  itens.push_back({TItemMenu::TTipo::VersaoInteira, "Versão completa", TOpcao::VersaoInteira()});
  itens.push_back(
      {TItemMenu::TTipo::Pacote, "Atualizar Schemas", TOpcao::DoPacote(TPacote::Schemas)});
  itens.push_back({TItemMenu::TTipo::Pacote, "Atualizar DLL", TOpcao::DoPacote(TPacote::DLL)});
  itens.push_back(
      {TItemMenu::TTipo::Pacote, "Atualizar Relatorios", TOpcao::DoPacote(TPacote::Relatorios)});
  return itens;
}

std::vector<std::string> ListarPastas(IArmazenamento& pArmazenamento) {
  return ComTextoDeFalha([&] { return pArmazenamento.FolderList(); });
}

std::vector<std::string> ListarChaves(IArmazenamento& pArmazenamento, const std::string& pPasta) {
  return ComTextoDeFalha([&] { return pArmazenamento.FileList(pPasta); });
}

TListagemArquivos ListarArquivos(IArmazenamento& pArmazenamento, const std::string& pPasta) {
  return ComTextoDeFalha([&] { return pArmazenamento.FileRecords(pPasta); });
}

// The domain has to bring its own leading dot, as in ".amazonaws.com"; none is added here.
std::string EnderecoDoArmazenamento(const TStorageSettings& pSettings) {
  // The storage module's endpoint: "s3-" + region + the service domain.
  return "s3-sa-east-1" + pSettings.serviceDomain;
}
