/*
 * Lets a folder or web address stand in for the store. TEspelho::Documento fetches small documents
 * into memory, and CopiarConferido copies a file and has its digests checked before it is
 * committed. TEspelhoRelease gives the mirror the interface that the release verifier reads
 * through. TArmazenamentoComEspelho wraps the real store: listings come from it until it proves
 * unreachable, and from then on from the keys of the mirror's manifest.
 */
#include "update/Espelho.h"

#include <fstream>
#include <set>
#include <stdexcept>
#include <vector>

#include "base/Erro.h"
#include "base/PartialFile.h"
#include "base/Path.h"
#include "digest/DownloadDigests.h"
#include "release/Manifesto.h"
#include "release/SequenciaVista.h"
#include "release/Transporte.h"
#include "release/VerificadorRelease.h"
#include "storage/StorageErrors.h"
#include "transfer/ReleaseUrl.h"
#include "update/Pastas.h"

namespace {

// As the store's manifest and signature.
constexpr std::uint64_t kMaximoDocumento = 16u << 20;

// Anything without one of these two prefixes is taken as a folder path, which decides how TEspelho
// reads and whether the address checks apply.
bool EhEndereco(const std::string& pOrigem) {
  return pOrigem.rfind("https://", 0) == 0 || pOrigem.rfind("http://", 0) == 0;
}

// Needs an origin that EhEndereco accepts, since it counts from "://". The part
// "user:pw@localhost:8080" becomes "localhost:8080" and then "localhost"; without a port, rfind
// finds nothing and the whole host is returned.
std::string HostDe(const std::string& pEndereco) {
  const size_t inicio = pEndereco.find("://") + 3;
  std::string host = pEndereco.substr(inicio, pEndereco.find_first_of("/?#", inicio) - inicio);
  // Login data goes first: otherwise "localhost@other" would not be judged by "other", the host
  // really contacted.
  if (const size_t arroba = host.rfind('@'); arroba != std::string::npos) {
    host = host.substr(arroba + 1);
  }
  // An IPv6 host has colons of its own, so it is cut at the bracket: "[::1]:80" gives "[::1]". The
  // last line would look for a port inside it.
  if (!host.empty() && host.front() == '[') return host.substr(0, host.find(']') + 1);
  return host.substr(0, host.rfind(':'));
}

// Of an address only: "E:\\" without its separator would be the working folder of drive E.
std::string SemBarraFinal(std::string pOrigem) {
  if (!EhEndereco(pOrigem)) return pOrigem;
  while (!pOrigem.empty() && pOrigem.back() == '/') pOrigem.pop_back();
  return pOrigem;
}

}  // namespace

// An empty result means the origin is acceptable. A folder is accepted without looking at the
// disk, so a missing one shows only when something is read from it.
std::string PorQueNaoEspelho(const std::string& pOrigem) {
  if (!EhEndereco(pOrigem)) return "";
  if (HostDe(pOrigem).empty()) return "endereço sem servidor";
  // Only a verified connection may carry release files, as for the store.
  if (pOrigem.rfind("http://", 0) == 0 && !release::HostLocal(HostDe(pOrigem))) {
    return "http:// só para este computador; use https://";
  }
  return "";
}

std::string ArquivoSequencia(const TConfiguracoes& pConfiguracoes) {
  if (!pConfiguracoes.arquivoSequencia.empty()) return pConfiguracoes.arquivoSequencia;
  return ArquivoAoLadoDoExecutavel(release::kArquivoSequencia);
}

// The key is checked before the join because the path operator drops the left side when the right
// one is absolute, and ".." would climb out of the folder. Both paths come in, and the result goes
// out, as UTF-8.
std::string CaminhoDaChave(const std::string& pPasta, const std::string& pChave) {
  if (const std::string motivo = base::WhyNotInside(pChave); !motivo.empty()) {
    throw EOperacao(TCodigoErro::ConteudoRecusado,
                    "Chave " + pChave + " sairia da pasta " + pPasta + ": " + motivo, pChave);
  }
  return base::Utf8FromPath(base::PathFromUtf8(pPasta) / base::PathFromUtf8(pChave));
}

// FPasta is computed from FOrigem, so FOrigem must be declared before it in the class: members are
// initialized in declaration order. A refused origin throws here, so no mirror object exists for
// it.
TEspelho::TEspelho(std::string pOrigem, const TConfiguracoes& pConfiguracoes,
                   std::shared_ptr<http::ITransport> pTransporte)
    : FOrigem(SemBarraFinal(std::move(pOrigem))),
      FPasta(!EhEndereco(FOrigem)),
      FConfiguracoes(pConfiguracoes),
      FTransporte(std::move(pTransporte)) {
  if (const std::string motivo = PorQueNaoEspelho(FOrigem); !motivo.empty()) {
    throw EOperacao(TCodigoErro::ConexaoInsegura,
                    "Espelho " + http::RedactUrl(FOrigem) + " recusado: " + motivo);
  }
}

std::string TEspelho::Nome() const { return FPasta ? FOrigem : http::RedactUrl(FOrigem); }

// Returns nothing when the document is absent and throws when it exists but cannot be had, so that
// callers can tell the two apart. Both branches accept at most kMaximoDocumento bytes, 16 MiB.
std::optional<std::string> TEspelho::Documento(const std::string& pChave) const {
  if (FPasta) {
    const std::string caminho = CaminhoDaChave(FOrigem, pChave);
    std::error_code erro;
    const std::filesystem::path nativo = base::PathFromUtf8(caminho);
    // A folder of that name, or a path that cannot be examined, also counts as absent; the
    // error_code form keeps this from throwing.
    if (!std::filesystem::is_regular_file(nativo, erro)) return std::nullopt;
    const std::uintmax_t tamanho = std::filesystem::file_size(nativo, erro);
    if (erro || tamanho > kMaximoDocumento) {
      throw std::runtime_error(caminho + ": grande demais ou ilegível");
    }
    std::ifstream arquivo(nativo, std::ios::binary);
    std::string bytes(static_cast<size_t>(tamanho), '\0');
    // Covers a failed open as well, since reading from an unopened stream fails, and a file that
    // shrank after it was measured. An empty file passes and gives an empty string, not an absent
    // document.
    if (!arquivo.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
      throw std::runtime_error("Não foi possível ler " + caminho);
    }
    return bytes;
  }
  // ReleaseFileUrl takes folder and name apart: "exe/sub/a.txt" is split into "exe/sub" and
  // "a.txt", and a key without "/" goes with an empty folder.
  const size_t barra = pChave.rfind('/');
  http::TRequest pedido;
  pedido.url = barra == std::string::npos
                   ? ReleaseFileUrl(FOrigem, "", pChave)
                   : ReleaseFileUrl(FOrigem, pChave.substr(0, barra), pChave.substr(barra + 1));
  http::TOptions opcoes;
  opcoes.caFile = FConfiguracoes.armazenamento.caFile;
  opcoes.proxyHost = FConfiguracoes.armazenamento.proxyHost;
  opcoes.proxyPort = FConfiguracoes.armazenamento.proxyPort;
  opcoes.stallTimeoutMs = FConfiguracoes.esperaSemDadosMs;
  std::string bytes;
  int status = 0;
  http::THandlers tratadores;
  tratadores.onResponse = [&](const http::TResponse& pResposta) { status = pResposta.status; };
  tratadores.onBody = [&](const char* pDados, size_t pTamanho) {
    // Tested before the append, so the buffer never grows past the limit; a body of exactly the
    // limit is accepted.
    if (bytes.size() + pTamanho > kMaximoDocumento) {
      throw http::ETransportError(http::TFailure::TooLarge,
                                  pedido.url + ": resposta grande demais");
    }
    bytes.append(pDados, pTamanho);
  };
  const http::TResponse resposta = FTransporte->Perform(pedido, opcoes, tratadores, {});
  // Only 404 means absent. Other statuses than 200 throw, so a server's error page is never
  // returned as the document.
  if (status == 404) return std::nullopt;
  if (status != 200) {
    throw std::runtime_error(http::RedactUrl(pedido.url) + ": " + resposta.StatusLine());
  }
  return bytes;
}

// Reads the source once: each block goes through the digests, which hand it on to the partial
// file. pConferir refuses the content by throwing, and then Commit is not reached. pMaximo is the
// largest size accepted, and pAndamento may be empty.
release::TConteudo CopiarConferido(const std::string& pOrigem, const std::string& pDestino,
                                   std::uint64_t pMaximo, bool pMd5,
                                   const std::function<void(const release::TConteudo&)>& pConferir,
                                   const std::function<void(std::uint64_t)>& pAndamento) {
  const std::filesystem::path nativo = base::PathFromUtf8(pOrigem);
  std::error_code erro;
  if (!std::filesystem::is_regular_file(nativo, erro)) {
    throw std::runtime_error(pOrigem + " não existe");
  }
  std::ifstream entrada(nativo, std::ios::binary);
  if (!entrada) throw std::runtime_error("Não foi possível abrir " + pOrigem);
  base::TPartialFile parcial(pDestino);
  // The sink holds a reference to parcial, which therefore has to be declared first and outlive
  // the digests.
  TStreamDigests resumos(
      pMd5 ? TDigestKinds::Md5AndSha256 : TDigestKinds::Sha256,
      [&parcial](const char* pDados, size_t pTamanho) { parcial.Write(pDados, pTamanho); });
  std::vector<char> bloco(1 << 20);
  std::uint64_t copiados = 0;
  // The last short read ends the stream's good state but its bytes still count: 2.5 MiB arrive as
  // 1, 1 and 0.5 MiB, then the loop ends. A file of exactly 2 MiB needs a third read, which gives
  // 0 bytes and breaks.
  while (entrada) {
    entrada.read(bloco.data(), static_cast<std::streamsize>(bloco.size()));
    const auto lidos = static_cast<std::uint64_t>(entrada.gcount());
    if (lidos == 0) break;
    copiados += lidos;
    // A file larger than the published one is refused before it fills the disk.
    if (copiados > pMaximo) {
      throw std::runtime_error(pOrigem + " é maior que o publicado (" + std::to_string(pMaximo) +
                               " bytes)");
    }
    resumos.Update(bloco.data(), static_cast<size_t>(lidos));
    // Reports the running total, not the size of this block.
    if (pAndamento) pAndamento(copiados);
  }
  // The loop ends alike at end of file and on a read error; only bad() tells them apart, and
  // without it a cut copy would go on to the check.
  if (entrada.bad()) throw std::runtime_error("Não foi possível ler " + pOrigem);
  resumos.Flush();
  const TDownloadDigests digests = resumos.Current();
  const release::TConteudo conteudo{static_cast<std::uint64_t>(digests.bytes), digests.md5,
                                    digests.sha256};
  // Must stay between the final digests and the commit: the check sees the whole content while it
  // can still be refused.
  pConferir(conteudo);
  parcial.Commit();
  return conteudo;
}

// ---------------------------------------------------------------------------------------

namespace {
// A logic_error, because arriving here is a mistake in the calling code and not a failure of the
// mirror. Being noreturn, it lets the methods below that owe a value end without a return.
[[noreturn]] void SoManifesto() {
  throw std::logic_error("O espelho serve somente o manifesto e os arquivos que ele lista");
}
}  // namespace

std::vector<release::TObjetoListado> TEspelhoRelease::Listar(const std::string&) { SoManifesto(); }
std::optional<release::TRegistroPublicado> TEspelhoRelease::Cabecalho(const std::string&) {
  SoManifesto();
}
std::string TEspelhoRelease::Enviar(const std::string&, const std::string&) { SoManifesto(); }
void TEspelhoRelease::EnviarArquivo(const std::string&, const std::string&) { SoManifesto(); }
// The one operation a mirror supports; an absent document comes back as no value, as Documento
// gives it.
std::optional<std::string> TEspelhoRelease::Baixar(const std::string& pChave) {
  return FEspelho.Documento(pChave);
}
std::vector<release::TVersaoObjeto> TEspelhoRelease::Versoes(const std::string&) { SoManifesto(); }
std::optional<std::string> TEspelhoRelease::BaixarVersao(const std::string&, const std::string&) {
  SoManifesto();
}
bool TEspelhoRelease::BaixarVersaoParaArquivo(const std::string&, const std::string&,
                                              const std::string&, std::uint64_t) {
  SoManifesto();
}

// ---------------------------------------------------------------------------------------

TArmazenamentoComEspelho::TArmazenamentoComEspelho(std::unique_ptr<IArmazenamento> pArmazenamento,
                                                   const TConfiguracoes& pConfiguracoes, TLog pLog)
    : FArmazenamento(std::move(pArmazenamento)),
      FConfiguracoes(pConfiguracoes),
      FLog(std::move(pLog)) {}

TArmazenamentoComEspelho::~TArmazenamentoComEspelho() = default;

// Asks the store first and turns to the manifest only on EStorageUnreachable. Other failures, such
// as a refusal, leave as they are, since they do not show that the store is out of reach.
// pDoManifesto runs outside the try, so its own failures are not mistaken for the store's.
template <typename TResultado>
TResultado TArmazenamentoComEspelho::OuDoManifesto(
    const std::function<TResultado()>& pDoArmazenamento,
    const std::function<TResultado()>& pDoManifesto) {
  if (!FArmazenamentoInalcancavel) {
    try {
      return pDoArmazenamento();
    } catch (const EStorageUnreachable& erro) {
      // Without the maker's key nothing could vouch for the mirror's list.
      if (FConfiguracoes.chavePublica.empty()) {
        FLog(
            "ESPELHO NÃO USADO PARA A LISTA DE VERSÕES: sem [release] public_key, somente o "
            "armazenamento confere os arquivos, e ele está inalcançável");
        // Leaves before the flag is set, so the next listing tries the store again.
        throw;
      }
      FLog("ARMAZENAMENTO INALCANÇÁVEL (" + std::string(erro.what()) +
           "): VERSÕES DO MANIFESTO ASSINADO DO ESPELHO " +
           http::RedactUrl(FConfiguracoes.espelho));
      // Later listings skip the store, which spares them another failed attempt and keeps them on
      // the same source as this one.
      FArmazenamentoInalcancavel = true;
    }
  }
  return pDoManifesto();
}

std::vector<std::string> TArmazenamentoComEspelho::ChavesDoManifesto(
    const std::string& pDiretorio) {
  if (!FChaves) {
    if (!FEspelho) {
      FEspelho =
          std::make_unique<TEspelho>(FConfiguracoes.espelho, FConfiguracoes, http::CurlTransport());
    }
    // The verifier fetches through this adapter, so its Baixar calls end in the mirror's
    // Documento. It also gets the public key and the file of the sequence already seen.
    TEspelhoRelease release(*FEspelho);
    release::TSequenciaVista sequencia(ArquivoSequencia(FConfiguracoes));
    const release::TVerificadorRelease verificador(release, FConfiguracoes.chavePublica, sequencia);
    FChaves.emplace();
    for (const auto& [chave, entrada] : verificador.Manifesto().chaves) FChaves->push_back(chave);
  }
  if (pDiretorio.empty()) return *FChaves;
  std::vector<std::string> chaves;
  for (const std::string& chave : *FChaves) {
    // The folder is looked for anywhere in the key, not only at its start: "exe" takes "exe/a.zip"
    // and also "20.1/exe/a.zip".
    if (chave.find(pDiretorio + "/") != std::string::npos) chaves.push_back(chave);
  }
  return chaves;
}

// The manifest has keys but no folders, so these are derived from the part before the first "/",
// in order of first appearance: "exe/a.exe", "exe/b.dll" and "leia.txt" give just "exe".
std::vector<std::string> TArmazenamentoComEspelho::FolderList() {
  return OuDoManifesto<std::vector<std::string>>(
      [&] { return FArmazenamento->FolderList(); },
      [&] {
        std::vector<std::string> pastas;
        std::set<std::string> vistas;
        for (const std::string& chave : ChavesDoManifesto("")) {
          const size_t barra = chave.find('/');
          if (barra == std::string::npos) continue;
          if (vistas.insert(chave.substr(0, barra)).second)
            pastas.push_back(chave.substr(0, barra));
        }
        return pastas;
      });
}

// An empty pDiretorio gives, on the manifest side, the whole list of keys.
std::vector<std::string> TArmazenamentoComEspelho::FileList(const std::string& pDiretorio) {
  return OuDoManifesto<std::vector<std::string>>(
      [&] { return FArmazenamento->FileList(pDiretorio); },
      [&] { return ChavesDoManifesto(pDiretorio); });
}

TListagemArquivos TArmazenamentoComEspelho::FileRecords(const std::string& pDiretorio) {
  // From the manifest, no store records: at the signed level none is needed.
  return OuDoManifesto<TListagemArquivos>([&] { return FArmazenamento->FileRecords(pDiretorio); },
                                          [&] {
                                            TListagemArquivos listagem;
                                            // Only the keys are filled in; the rest of the listing
                                            // keeps its initial state, so callers must cope with a
                                            // key that has no record.
                                            listagem.chaves = ChavesDoManifesto(pDiretorio);
                                            return listagem;
                                          });
}
