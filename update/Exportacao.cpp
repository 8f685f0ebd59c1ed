/*
 * Writes signed releases from the store into a folder and checks such a folder against its
 * manifest. Export and mirror share one path: the store is wrapped so that its manifest and
 * signature are recorded, the transfers obtain the signed manifest through that wrapper, a list of
 * keys is chosen from it, and Gravar places the files and then the two recorded documents. The
 * manifest must therefore be obtained before Gravar reads the recorder. The check works from the
 * folder alone: it verifies the manifest found there, then compares sizes and SHA-256 hashes and
 * reports the differences together.
 */
#include "update/Exportacao.h"

#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "base/Erro.h"
#include "base/PartialFile.h"
#include "base/Path.h"
#include "platform/PathParts.h"
#include "platform/Platform.h"
#include "release/Conteudo.h"
#include "release/Delta.h"
#include "release/ErrosRelease.h"
#include "release/Manifesto.h"
#include "release/SequenciaVista.h"
#include "release/VerificadorRelease.h"
#include "update/Catalogo.h"
#include "update/Espelho.h"
#include "update/Opcao.h"
#include "update/Transferencias.h"
#include "update/TravaInstalacao.h"

namespace {

const char* const kPastaPacotes = "instalacao";

// The store's release side, keeping the manifest and signature as first fetched: what is
// verified is what the folder gets, byte for byte, even when the maker publishes meanwhile.
class TReleaseGravada : public release::IArmazenamentoRelease {
 public:
  explicit TReleaseGravada(release::IArmazenamentoRelease& pOriginal) : FOriginal(pOriginal) {}
  std::vector<release::TObjetoListado> Listar(const std::string& p) override {
    return FOriginal.Listar(p);
  }
  std::optional<release::TRegistroPublicado> Cabecalho(const std::string& p) override {
    return FOriginal.Cabecalho(p);
  }
  std::string Enviar(const std::string& c, const std::string& b) override {
    return FOriginal.Enviar(c, b);
  }
  void EnviarArquivo(const std::string& c, const std::string& a) override {
    FOriginal.EnviarArquivo(c, a);
  }
  std::optional<std::string> Baixar(const std::string& pChave) override {
    // Only the manifest and its signature are recorded; other keys go to the store on each
    // request.
    if (pChave != release::kChaveManifesto && pChave != release::kChaveAssinatura) {
      return FOriginal.Baixar(pChave);
    }
    // try_emplace inserts an empty entry on the first request and tells so through `novo`, which
    // is when the store is asked. An answer of "not there" is kept like any other, so a later
    // request does not see a document published in between.
    auto [guardado, novo] = FGuardados.try_emplace(pChave);
    if (novo) guardado->second = FOriginal.Baixar(pChave);
    return guardado->second;
  }
  std::optional<std::string> BaixarArquivo(const std::string& c, std::uint64_t m) override {
    return FOriginal.BaixarArquivo(c, m);
  }
  std::vector<release::TVersaoObjeto> Versoes(const std::string& c) override {
    return FOriginal.Versoes(c);
  }
  std::optional<std::string> BaixarVersao(const std::string& c, const std::string& v) override {
    return FOriginal.BaixarVersao(c, v);
  }
  bool BaixarVersaoParaArquivo(const std::string& c, const std::string& v, const std::string& a,
                               std::uint64_t m) override {
    return FOriginal.BaixarVersaoParaArquivo(c, v, a, m);
  }
  const std::optional<std::string>& Guardado(const std::string& pChave) const {
    // at() throws for a key that was not requested through Baixar, so the manifest has to be
    // obtained first.
    return FGuardados.at(pChave);
  }

 private:
  release::IArmazenamentoRelease& FOriginal;
  std::map<std::string, std::optional<std::string>> FGuardados;
};

// The store's listings as they are, its release side recorded.
class TArmazenamentoGravado : public IArmazenamento {
 public:
  explicit TArmazenamentoGravado(IArmazenamento& pOriginal) : FOriginal(pOriginal) {}
  std::vector<std::string> FolderList() override { return FOriginal.FolderList(); }
  std::vector<std::string> FileList(const std::string& p) override { return FOriginal.FileList(p); }
  release::IArmazenamentoRelease& Release() override {
    // The recorder is made on the first call and kept, so each later caller gets the same one and
    // Gravada() sees what they fetched.
    if (!FRelease) FRelease.emplace(FOriginal.Release());
    return *FRelease;
  }
  // Valid only after Release() has been called, since that call creates the recorder.
  const TReleaseGravada& Gravada() const { return *FRelease; }

 private:
  IArmazenamento& FOriginal;
  std::optional<TReleaseGravada> FRelease;
};

// `pModo` is the command-line option, placed at the start of the message so that the operator
// reads which one needs the key.
void ExigirChavePublica(const TConfiguracoes& pConfiguracoes, const std::string& pModo) {
  if (pConfiguracoes.chavePublica.empty()) {
    throw EOperacao(TCodigoErro::Configuracao,
                    pModo +
                        " precisa da chave pública do fabricante em [release] public_key: só "
                        "uma release assinada pode ser levada sem o armazenamento");
  }
}

void CriarPastas(const std::string& pPasta) {
  if (const platform::FileResult criada = platform::CreateFolders(pPasta); !criada) {
    throw EOperacao(std::nullopt,
                    "Não foi possível criar a pasta " + pPasta + ": " + criada.Reason());
  }
}

// Whether `pCaminho` already holds the file as the manifest lists it.
bool JaPresente(const std::string& pCaminho, const release::TEntradaManifesto& pEntrada) {
  if (!platform::FileExists(pCaminho)) return false;
  std::error_code erro;
  // The size is compared first, so a file of another length is refused without being hashed. A
  // failure to read the size also counts as not present.
  if (std::filesystem::file_size(base::PathFromUtf8(pCaminho), erro) != pEntrada.size || erro) {
    return false;
  }
  // A file that cannot be read counts as not present, so Gravar fetches it again instead of ending
  // the run.
  try {
    return release::ConteudoDoArquivo(pCaminho).sha256hex == pEntrada.sha256hex;
  } catch (const std::exception&) {
    return false;
  }
}

// Every key into `pPasta` (each through a temporary name), then the manifest and its
// signature: a reader sees a manifest only once every file it lists is in place.
void Gravar(TTransferencias& pTransferencias, TArmazenamentoGravado& pGravado,
            TRelatores& pRelatores, const release::TManifesto& pManifesto,
            const std::vector<std::string>& pChaves, const std::string& pPasta) {
  const size_t total = pChaves.size();
  for (size_t i = 0; i < total; ++i) {
    // Checked before each file: after a cancel the files already placed stay, and the next run
    // skips them through JaPresente.
    pRelatores.PararSeCancelado();
    const std::string& chave = pChaves[i];
    // at() throws for a key outside the manifest; both callers build `pChaves` from this same
    // manifest.
    const release::TEntradaManifesto& entrada = pManifesto.chaves.at(chave);
    const std::string destino = CaminhoDaChave(pPasta, chave);
    const std::string contagem = std::to_string(i + 1) + " de " + std::to_string(total) + ": ";
    if (JaPresente(destino, entrada)) {
      pRelatores.log.AdicionarLog("JÁ PRESENTE " + contagem + chave);
      continue;
    }
    pRelatores.log.AdicionarLog("COPIANDO " + contagem + chave + " (" +
                                std::to_string(entrada.size) + " bytes)");
    // Keys contain folders, so the one that will hold this file has to exist before the download
    // writes into it.
    CriarPastas(platform::FolderOf(destino));
    pTransferencias.BaixarChave(chave, destino);
  }
  const TReleaseGravada& gravada = pGravado.Gravada();
  // The recorded bytes are written, not a manifest rebuilt from `pManifesto`, because a signature
  // holds only for the exact bytes it was made over. The signature goes first, so in a new folder
  // the manifest does not appear without it.
  base::WriteWholeFile(CaminhoDaChave(pPasta, release::kChaveAssinatura),
                       *gravada.Guardado(release::kChaveAssinatura));
  base::WriteWholeFile(CaminhoDaChave(pPasta, release::kChaveManifesto),
                       *gravada.Guardado(release::kChaveManifesto));
}

// The keys of the version folder a version entry lists, the packages, and every patch the
// manifest lists for any of them.
std::vector<std::string> ChavesDaVersao(const release::TManifesto& pManifesto,
                                        const std::string& pPastaVersao) {
  std::vector<std::string> arquivos;
  for (const auto& [chave, entrada] : pManifesto.chaves) {
    // rfind with position 0 tests for a prefix only. The slash keeps folders with a common
    // beginning apart: for "v10" the prefix is "v10/", which does not accept "v101/a.zip".
    if (chave.rfind(pPastaVersao + "/", 0) == 0 && ArquivoDeVersao(chave))
      arquivos.push_back(chave);
  }
  // Returns before the packages are added: with them in the list, a version missing from the
  // manifest would not look empty to ExportarVersao.
  if (arquivos.empty()) return arquivos;
  for (const TPacote pacote : {TPacote::DLL, TPacote::Schemas, TPacote::Relatorios}) {
    const std::string chave = std::string(kPastaPacotes) + "/" + ArquivoDoPacote(pacote);
    // A package the manifest does not list is left out without an error.
    if (pManifesto.chaves.count(chave)) arquivos.push_back(chave);
  }
  // A set, because the same patch can be found both through its file's entry and through the scan
  // below, and must be copied and counted once.
  std::set<std::string> patches;
  for (const std::string& arquivo : arquivos) {
    const release::TEntradaManifesto& entrada = pManifesto.chaves.at(arquivo);
    // A patch named by an entry but without an entry of its own is left out: Gravar needs its size
    // and hash, and at() would throw there.
    if (entrada.patch && pManifesto.chaves.count(entrada.patch->chave)) {
      patches.insert(entrada.patch->chave);
    }
    // Finds the patches that the file's own entry does not point to. Each file is tested against
    // the whole manifest, so 20 files and 1000 keys make 20000 tests.
    for (const auto& [chave, outra] : pManifesto.chaves) {
      if (release::PatchListadoDe(arquivo, chave)) patches.insert(chave);
    }
  }
  // Added only after the loop, since growing `arquivos` while it is being iterated would
  // invalidate its iterators.
  arquivos.insert(arquivos.end(), patches.begin(), patches.end());
  return arquivos;
}

// The running updater, so the computer can take it from the bundle too.
void CopiarAtualizador(TRelatores& pRelatores, const std::string& pExecutavel,
                       const std::string& pPasta) {
  const std::string destino = CaminhoDaChave(pPasta, kUpdaterNoPacote);
  CriarPastas(platform::FolderOf(destino));
  // The running executable is measured first; this size and hash are what both an existing copy
  // and the new one are compared with.
  const release::TConteudo proprio = release::ConteudoDoArquivo(pExecutavel);
  if (platform::FileExists(destino) &&
      release::ConteudoDoArquivo(destino).sha256hex == proprio.sha256hex) {
    return;
  }
  // The limit is the size just measured, and no MD5 is asked for because the comparison uses only
  // size and SHA-256.
  CopiarConferido(pExecutavel, destino, proprio.size, false,
                  [&](const release::TConteudo& pCopia) {
                    // Runs before the copy takes its final name, so a mismatch raises while an
                    // earlier copy in the destination is still untouched.
                    release::ConferirComEsperado(destino, pCopia, proprio.size, proprio.sha256hex);
                  },
                  {});
  pRelatores.log.AdicionarLog("ATUALIZADOR COPIADO: " + destino);
}

// A run that fetches from the store alone: a mirror would be a source of itself.
TConfiguracoes SomenteArmazenamento(const TConfiguracoes& pConfiguracoes) {
  // Works on a copy, so the caller's configuration keeps its mirror.
  TConfiguracoes configuracoes = pConfiguracoes;
  configuracoes.espelho.clear();
  return configuracoes;
}

}  // namespace

void ExportarVersao(const TConfiguracoes& pConfiguracoes, IArmazenamento& pArmazenamento,
                    TRelatores& pRelatores, const std::string& pEntradaVersao,
                    const std::string& pPasta, const std::string& pExecutavel) {
  ExigirChavePublica(pConfiguracoes, "--exportar");
  const TConfiguracoes configuracoes = SomenteArmazenamento(pConfiguracoes);
  // The transfers receive the wrapper, not the store itself; otherwise the manifest they fetch
  // would not be recorded and Gravar would have nothing to write.
  TArmazenamentoGravado gravado(pArmazenamento);
  TTransferencias transferencias(configuracoes, gravado, pRelatores);
  transferencias.IniciarOperacao();
  const release::TManifesto& manifesto = *transferencias.ManifestoAssinado();
  const std::string pastaVersao = PastaVersao(pEntradaVersao);
  const std::vector<std::string> chaves = ChavesDaVersao(manifesto, pastaVersao);
  // Refused before `pPasta` is created, so a mistyped version leaves no folder behind.
  if (chaves.empty()) {
    throw EOperacao(TCodigoErro::ConteudoRecusado,
                    "A versão " + pEntradaVersao + " não consta do manifesto assinado");
  }
  CriarPastas(pPasta);
  pRelatores.log.AdicionarLog("EXPORTANDO A VERSÃO " + pEntradaVersao + " PARA " + pPasta + ": " +
                              std::to_string(chaves.size()) + " arquivos, manifesto " +
                              std::to_string(manifesto.sequencia));
  CopiarAtualizador(pRelatores, pExecutavel, pPasta);
  // One key a line, patches and packages included, but not the updater copied above. ConferirPasta
  // reads this list to know that the folder is meant to hold only part of the manifest.
  std::string conteudo;
  for (const std::string& chave : chaves) conteudo += chave + "\n";
  CriarPastas(platform::FolderOf(CaminhoDaChave(pPasta, kConteudoDoPacote)));
  // Written before Gravar so that the manifest stays the last file to arrive.
  base::WriteWholeFile(CaminhoDaChave(pPasta, kConteudoDoPacote), conteudo);
  Gravar(transferencias, gravado, pRelatores, manifesto, chaves, pPasta);
  pRelatores.log.AdicionarLog("RESULTADO: VERSÃO EXPORTADA");
  pRelatores.mensagens.Mostrar(TDonoMensagem::Tela, "Atualizador",
                               "Versão " + pEntradaVersao + " exportada para " + pPasta + " (" +
                                   std::to_string(chaves.size()) + " arquivos, manifesto " +
                                   std::to_string(manifesto.sequencia) + ").",
                               TIconeMensagem::Informacao);
}

void EspelharArmazenamento(const TConfiguracoes& pConfiguracoes, IArmazenamento& pArmazenamento,
                           TRelatores& pRelatores, const std::string& pPasta,
                           std::chrono::milliseconds pEspera) {
  ExigirChavePublica(pConfiguracoes, "--espelhar");
  // The folder has to exist before the lock, whose file lies in it.
  CriarPastas(pPasta);
  // Taken before the manifest is fetched, so a run that had to wait works from the manifest
  // current after the wait. The variable holds the lock until the function ends, which covers the
  // writing of the last file.
  const auto trava =
      TTravaInstalacao::Aguardar(pPasta, pRelatores.log, pEspera, pRelatores.cancelado);
  const TConfiguracoes configuracoes = SomenteArmazenamento(pConfiguracoes);
  TArmazenamentoGravado gravado(pArmazenamento);
  TTransferencias transferencias(configuracoes, gravado, pRelatores);
  transferencias.IniciarOperacao();
  const release::TManifesto& manifesto = *transferencias.ManifestoAssinado();
  std::vector<std::string> chaves;
  for (const auto& [chave, entrada] : manifesto.chaves) chaves.push_back(chave);
  pRelatores.log.AdicionarLog("ESPELHANDO O ARMAZENAMENTO EM " + pPasta + ": " +
                              std::to_string(chaves.size()) + " arquivos, manifesto " +
                              std::to_string(manifesto.sequencia));
  // A whole mirror: a bundle's list of what it holds would hide what is missing.
  platform::DeleteLeftover(CaminhoDaChave(pPasta, kConteudoDoPacote));
  // Files of keys that have left the manifest are not removed by this function; they stay in the
  // folder without being listed.
  Gravar(transferencias, gravado, pRelatores, manifesto, chaves, pPasta);
  pRelatores.log.AdicionarLog("RESULTADO: ESPELHO ATUALIZADO");
  pRelatores.mensagens.Mostrar(TDonoMensagem::Tela, "Atualizador",
                               "Espelho " + pPasta + " atualizado (" +
                                   std::to_string(chaves.size()) + " arquivos, manifesto " +
                                   std::to_string(manifesto.sequencia) + ").",
                               TIconeMensagem::Informacao);
}

void ConferirPasta(const TConfiguracoes& pConfiguracoes, TRelatores& pRelatores,
                   const std::string& pPasta) {
  ExigirChavePublica(pConfiguracoes, "--conferir");
  // The constructor decides whether the text is a folder or an address. It takes a transport in
  // either case, though an address is refused on the next line.
  const TEspelho espelho(pPasta, pConfiguracoes, http::CurlTransport());
  if (!espelho.EhPasta()) throw EOperacao(TCodigoErro::LinhaDeComando, "--conferir pede uma pasta");
  // `release` keeps a reference to `espelho`, so the mirror has to be declared first and live as
  // long as the verifier.
  TEspelhoRelease release(espelho);
  release::TSequenciaVista sequencia(ArquivoSequencia(pConfiguracoes));
  const release::TVerificadorRelease verificador(release, pConfiguracoes.chavePublica, sequencia);
  const release::TManifesto& manifesto = verificador.Manifesto();

  std::vector<std::string> chaves;
  // The list only selects which keys are checked; sizes and hashes still come from the manifest.
  // With 300 keys in the manifest and 12 in the list, 12 are checked; without a list, all 300 are.
  if (const std::optional<std::string> lista = espelho.Documento(kConteudoDoPacote)) {
    std::istringstream linhas(*lista);
    for (std::string linha; std::getline(linhas, linha);) {
      if (!linha.empty()) chaves.push_back(linha);
    }
  } else {
    for (const auto& [chave, entrada] : manifesto.chaves) chaves.push_back(chave);
  }
  // Problems are collected instead of raised one by one, so a single run names them all in the
  // log.
  std::vector<std::string> faltando, diferentes;
  for (const std::string& chave : chaves) {
    pRelatores.PararSeCancelado();
    const auto entrada = manifesto.chaves.find(chave);
    // Comes before the path is built, so CaminhoDaChave receives only keys that the signed
    // manifest lists.
    if (entrada == manifesto.chaves.end()) {
      diferentes.push_back(chave + " (não consta do manifesto assinado)");
      continue;
    }
    const std::string caminho = CaminhoDaChave(pPasta, chave);
    if (!platform::FileExists(caminho)) {
      faltando.push_back(chave);
      continue;
    }
    // ConferirComEsperado reports a difference by raising, and a file that cannot be read raises
    // too; either way the text goes into `diferentes` and the loop goes on.
    try {
      release::ConferirComEsperado(chave, release::ConteudoDoArquivo(caminho), entrada->second.size,
                                   entrada->second.sha256hex);
    } catch (const std::exception& erro) {
      diferentes.push_back(erro.what());
    }
  }
  for (const std::string& chave : faltando) pRelatores.log.AdicionarLog("FALTANDO: " + chave);
  for (const std::string& texto : diferentes) pRelatores.log.AdicionarLog("DIFERENTE: " + texto);
  // The message carries only the counts, and the names are in the log. Two missing and one
  // different give "2 arquivo(s) faltando, 1 diferente(s) (veja o log).".
  if (!faltando.empty() || !diferentes.empty()) {
    std::string texto = "A pasta " + pPasta + " não confere com o manifesto assinado (sequência " +
                        std::to_string(manifesto.sequencia) + "): ";
    if (!faltando.empty()) texto += std::to_string(faltando.size()) + " arquivo(s) faltando";
    if (!faltando.empty() && !diferentes.empty()) texto += ", ";
    if (!diferentes.empty()) texto += std::to_string(diferentes.size()) + " diferente(s)";
    texto += " (veja o log).";
    throw EOperacao(TCodigoErro::ConteudoRecusado, texto);
  }
  pRelatores.log.AdicionarLog("RESULTADO: PASTA CONFERIDA");
  pRelatores.mensagens.Mostrar(TDonoMensagem::Tela, "Atualizador",
                               "A pasta " + pPasta +
                                   " confere com o manifesto assinado (sequência " +
                                   std::to_string(manifesto.sequencia) +
                                   "): " + std::to_string(chaves.size()) + " arquivos.",
                               TIconeMensagem::Informacao);
}
