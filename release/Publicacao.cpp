#include "release/Publicacao.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "base/Path.h"
#include "platform/MappedFile.h"
#include "platform/Platform.h"
#include "release/Arquivos.h"
#include "release/Assinatura.h"
#include "release/Conteudo.h"
#include "release/Delta.h"
#include "release/ErrosRelease.h"
#include "release/TrocaChave.h"
#include "release/Validade.h"
#include "release/VerificadorRelease.h"

namespace release {

namespace fs = std::filesystem;

namespace {

constexpr int kGravacoes = 5;             // writes of the manifest against other writers
constexpr int kEsperasPorAssinatura = 4;  // a manifest written just now, its signature not yet
constexpr std::size_t kVersoesConsultadas = 50;       // the newest versions of each key looked at
constexpr std::uint64_t kTamanhoMaximoDer = 1 << 16;  // no DER private key is longer
constexpr std::size_t kBlocoDeLeitura = 1 << 20;
constexpr std::uint64_t kBaseMaxima = std::uint64_t{1} << 30;  // no program file comes near

struct TArquivoLocal {
  std::string chave;
  std::string caminho;
  std::uint64_t size = 0;
};

void Avisar(const TOpcoesPublicacao& opcoes, const std::string& linha) {
  if (opcoes.aviso) opcoes.aviso(linha);
}

// "-----BEGIN <TYPE> PRIVATE KEY-----" anywhere in the text: PKCS#8, its encrypted form, RSA,
// EC, DSA, OpenSSH.
bool CabecalhoPemPrivado(const std::string& texto) {
  static const std::string kInicio = "-----BEGIN ";
  static const std::string kFim = "PRIVATE KEY-----";
  for (std::size_t fim = texto.find(kFim); fim != std::string::npos;
       fim = texto.find(kFim, fim + 1)) {
    const std::size_t inicio = texto.rfind(kInicio, fim);
    if (inicio == std::string::npos || fim - inicio > 64) continue;
    const std::size_t de = inicio + kInicio.size();
    if (std::all_of(texto.begin() + static_cast<std::ptrdiff_t>(de),
                    texto.begin() + static_cast<std::ptrdiff_t>(fim), [](char c) {
                      return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
                    })) {
      return true;
    }
  }
  return false;
}

// Told by the content, whatever the name: a key renamed to "leia-me.txt" is still a key.
bool ChavePrivada(const fs::path& caminho, std::uint64_t size) {
  errno = 0;
  std::ifstream entrada(caminho, std::ios::binary);
  if (!entrada) {
    throw ERelease("Não foi possível ler " + base::Utf8FromPath(caminho) + ": " +
                   std::strerror(errno));
  }
  std::string inicio, texto;
  std::vector<char> bloco(kBlocoDeLeitura);
  while (entrada.read(bloco.data(), static_cast<std::streamsize>(bloco.size())) ||
         entrada.gcount() > 0) {
    texto.append(bloco.data(), static_cast<std::size_t>(entrada.gcount()));
    if (inicio.empty()) inicio = texto.substr(0, kTamanhoMaximoDer);
    if (CabecalhoPemPrivado(texto)) return true;
    // A header cut between two blocks is found in the next one.
    texto.erase(0, texto.size() > 128 ? texto.size() - 128 : 0);
  }
  if (entrada.bad()) {
    throw ERelease("Não foi possível ler " + base::Utf8FromPath(caminho) + ": " +
                   std::strerror(errno));
  }
  return inicio.rfind("PuTTY-User-Key-File-", 0) == 0 ||
         (size <= kTamanhoMaximoDer && ChavePrivadaDer(inicio));
}

// The files of the keys given on the command line, with the reason each is left out.
using TArquivosDeChave = std::vector<std::pair<fs::path, std::string>>;

bool DentroDe(const fs::path& caminho, const fs::path& pasta) {
  const fs::path relativo = caminho.lexically_relative(pasta);
  return !relativo.empty() && *relativo.begin() != "..";
}

// Why a file of the folder is not sent; nothing when it is sent.
std::optional<std::string> MotivoParaDeixarDeFora(const fs::directory_entry& item,
                                                  const fs::path& pastaReal,
                                                  const TArquivosDeChave& chaves,
                                                  std::uint64_t& size) {
  std::error_code erro;
  // Any link: its target can change between this check and the upload.
  if (item.is_symlink(erro)) return "link simbólico";
  if (!item.is_regular_file(erro)) return "não é um arquivo comum";
  const fs::path real = fs::canonical(item.path(), erro);
  if (erro || !DentroDe(real, pastaReal)) return "fora da pasta";
  for (const auto& [chave, motivo] : chaves) {
    if (fs::equivalent(real, chave, erro)) return motivo;
  }
  size = item.file_size(erro);
  if (erro)
    throw ERelease("Não foi possível ler " + base::Utf8FromPath(real) + ": " + erro.message());
  if (ChavePrivada(real, size)) return "chave privada";
  return std::nullopt;
}

std::vector<TArquivoLocal> ArquivosDaPasta(const std::string& pasta,
                                           const TOpcoesPublicacao& opcoes) {
  const fs::path raiz = base::PathFromUtf8(pasta);
  std::error_code erro;
  if (!fs::is_directory(raiz, erro)) throw ERelease("A pasta " + pasta + " não existe");
  const fs::path pastaReal = fs::canonical(raiz, erro);
  if (erro) throw ERelease("Não foi possível ler a pasta " + pasta + ": " + erro.message());
  TArquivosDeChave chaves;
  for (const auto& [caminho, motivo] :
       {std::pair{opcoes.caminhoChavePrivada, "arquivo da --chave-privada"},
        std::pair{opcoes.caminhoNovaChave, "arquivo da --nova-chave"}}) {
    if (caminho.empty()) continue;
    fs::path real = fs::canonical(base::PathFromUtf8(caminho), erro);
    if (!erro) chaves.emplace_back(std::move(real), motivo);
    erro.clear();
  }
  std::vector<TArquivoLocal> arquivos;
  // Links to folders are not entered: the iterator does not follow them.
  for (fs::recursive_directory_iterator item(raiz, erro), fim; !erro && item != fim;
       item.increment(erro)) {
    if (!item->is_symlink(erro) && item->is_directory(erro)) continue;
    const std::u8string relativo = item->path().lexically_relative(raiz).generic_u8string();
    TArquivoLocal arquivo{std::string(relativo.begin(), relativo.end()),
                          base::Utf8FromPath(item->path()), 0};
    if (const auto motivo = MotivoParaDeixarDeFora(*item, pastaReal, chaves, arquivo.size)) {
      Avisar(opcoes, "NÃO PUBLICADO " + arquivo.chave + ": " + *motivo);
      continue;
    }
    if (!ChaveValidaManifesto(arquivo.chave)) {
      throw ERelease("O arquivo " + arquivo.chave + " da pasta " + pasta +
                     " não pode ser publicado com esse nome");
    }
    arquivos.push_back(std::move(arquivo));
  }
  if (erro) throw ERelease("Não foi possível ler a pasta " + pasta + ": " + erro.message());
  std::sort(arquivos.begin(), arquivos.end(),
            [](const TArquivoLocal& a, const TArquivoLocal& b) { return a.chave < b.chave; });
  return arquivos;
}

std::map<std::string, TEntradaManifesto> EntradasDoSite(const std::vector<TArquivoSite>& site) {
  std::map<std::string, TEntradaManifesto> entradas;
  for (const TArquivoSite& arquivo : site) {
    if (!EnderecoValidoManifesto(arquivo.endereco)) {
      throw ERelease("Endereço " + arquivo.endereco +
                     " recusado: um arquivo do site deve ter o endereço https:// completo");
    }
    const TConteudo conteudo = ConteudoDoArquivo(arquivo.caminho);
    entradas[arquivo.endereco] = {conteudo.sha256hex, conteudo.size};
  }
  return entradas;
}

// The stored signatures of the manifest, the latest first, each fetched once: a manifest
// written just now by another publication may meet its signature one version down.
class TAssinaturas {
 public:
  // `chavesPublicas`: the maker's keys, the current one and during a key change the new one.
  TAssinaturas(IArmazenamentoRelease& armazenamento, std::vector<std::string> chavesPublicas)
      : FArmazenamento(armazenamento), FChavesPublicas(std::move(chavesPublicas)) {}

  bool Conferem(const std::string& bytes) {
    if (!FUltima) FUltima = FArmazenamento.Baixar(kChaveAssinatura).value_or("");
    if (DoFabricante(bytes, *FUltima)) return true;
    for (const std::string& assinatura : Anteriores()) {
      if (DoFabricante(bytes, assinatura)) return true;
    }
    return false;
  }
  // The store changed: read it again.
  void Esquecer() {
    FUltima.reset();
    FAnteriores.reset();
  }

 private:
  bool DoFabricante(const std::string& bytes, const std::string& assinatura) const {
    return std::any_of(
        FChavesPublicas.begin(), FChavesPublicas.end(),
        [&](const std::string& chave) { return VerificarEd25519(chave, bytes, assinatura); });
  }

  const std::vector<std::string>& Anteriores() {
    if (FAnteriores) return *FAnteriores;
    FAnteriores.emplace();
    for (const TVersaoObjeto& versao : FArmazenamento.Versoes(kChaveAssinatura)) {
      if (FAnteriores->size() == kVersoesConsultadas) break;
      if (versao.apagada) continue;
      if (auto bytes = FArmazenamento.BaixarVersao(kChaveAssinatura, versao.versionId)) {
        FAnteriores->push_back(std::move(*bytes));
      }
    }
    return *FAnteriores;
  }

  IArmazenamentoRelease& FArmazenamento;
  std::vector<std::string> FChavesPublicas;
  std::optional<std::string> FUltima;
  std::optional<std::vector<std::string>> FAnteriores;
};

struct TPublicacaoAnterior {
  TManifesto manifesto;              // empty before the first publication
  std::optional<std::string> bytes;  // as stored, to put back if the new one is left unsigned
  std::string versao;                // the manifest key's newest version when read; "" none
  std::uint64_t maiorSequencia = 0;  // the new manifest is numbered above it
};

std::optional<std::string> BaixarManifesto(IArmazenamentoRelease& armazenamento,
                                           const std::string& versao) {
  // What an unversioned bucket keeps has the id "null".
  return versao == "null" ? armazenamento.Baixar(kChaveManifesto)
                          : armazenamento.BaixarVersao(kChaveManifesto, versao);
}

// The manifest in `bytes` when one of the stored signatures is the maker's over it.
std::optional<TManifesto> ManifestoAssinado(const std::string& bytes, TAssinaturas& assinaturas) {
  if (!assinaturas.Conferem(bytes)) return std::nullopt;
  try {
    return LerManifesto(bytes);
  } catch (const EManifestoInvalido&) {
    return std::nullopt;
  }
}

// The manifest was deleted: the newest earlier version that verifies gives the entries, the
// highest of them the number to continue from.
TPublicacaoAnterior Recuperar(IArmazenamentoRelease& armazenamento, TAssinaturas& assinaturas,
                              const std::vector<TVersaoObjeto>& versoes,
                              const TOpcoesPublicacao& opcoes) {
  TPublicacaoAnterior anterior;
  if (!versoes.empty()) anterior.versao = versoes.front().versionId;
  std::string recuperada;
  std::size_t consultadas = 0;
  for (const TVersaoObjeto& versao : versoes) {
    if (versao.apagada) continue;
    if (++consultadas > kVersoesConsultadas) break;
    const std::optional<std::string> bytes = BaixarManifesto(armazenamento, versao.versionId);
    const std::optional<TManifesto> lido =
        bytes ? ManifestoAssinado(*bytes, assinaturas) : std::nullopt;
    if (!lido) continue;
    if (recuperada.empty()) {
      recuperada = versao.versionId;
      anterior.manifesto = *lido;
    }
    anterior.maiorSequencia = std::max(anterior.maiorSequencia, lido->sequencia);
  }
  if (!recuperada.empty()) {
    Avisar(opcoes, "MANIFESTO AUSENTE: CONTINUADO DA VERSÃO " + recuperada +
                       " (MAIOR SEQUÊNCIA ANTERIOR " + std::to_string(anterior.maiorSequencia) +
                       ")");
    return anterior;
  }
  if (!opcoes.novaSequencia) {
    throw ERelease(
        "O manifesto foi apagado e nenhuma versão anterior dele confere com esta chave: a "
        "sequência recomeçaria em 1 e as instalações que já viram uma maior recusariam as "
        "atualizações. Restaure o manifesto, ou use --nova-sequencia para começar de 1; nada "
        "foi enviado");
  }
  Avisar(opcoes, "MANIFESTO AUSENTE: SEQUÊNCIA RECOMEÇADA EM 1 (--nova-sequencia)");
  return anterior;
}

TPublicacaoAnterior LerAnterior(IArmazenamentoRelease& armazenamento, TAssinaturas& assinaturas,
                                const TOpcoesPublicacao& opcoes) {
  const std::vector<TVersaoObjeto> versoes = armazenamento.Versoes(kChaveManifesto);
  if (versoes.empty() || versoes.front().apagada) {
    // Never published, unless a signature or an earlier version is left of a manifest.
    if (versoes.empty() && armazenamento.Versoes(kChaveAssinatura).empty()) return {};
    return Recuperar(armazenamento, assinaturas, versoes, opcoes);
  }
  TPublicacaoAnterior anterior;
  anterior.versao = versoes.front().versionId;
  anterior.bytes = BaixarManifesto(armazenamento, anterior.versao);
  if (!anterior.bytes) {
    throw ERelease("O manifesto mudou enquanto era lido; nada foi enviado. Publique de novo");
  }
  try {
    if (!assinaturas.Conferem(*anterior.bytes)) {
      throw EManifestoInvalido(
          "Assinatura do manifesto de release inválida: o manifesto não foi assinado por esta "
          "chave");
    }
    anterior.manifesto = LerManifesto(*anterior.bytes);
  } catch (const EManifestoInvalido& erro) {
    // Its entries would be signed anew with the maker's key.
    throw EManifestoInvalido(
        "O manifesto publicado não confere com esta chave; nada foi enviado. " +
        std::string(erro.what()));
  }
  anterior.maiorSequencia = anterior.manifesto.sequencia;
  return anterior;
}

void EnviarConferido(IArmazenamentoRelease& armazenamento, const TArquivoLocal& arquivo,
                     const TConteudo& conteudo) {
  armazenamento.EnviarArquivo(arquivo.chave, arquivo.caminho);
  const std::optional<TRegistroPublicado> registro = armazenamento.Cabecalho(arquivo.chave);
  if (!registro) {
    throw ERelease("Arquivo " + arquivo.chave + " ausente do armazenamento depois de enviado");
  }
  ConferirComRegistro(arquivo.chave, conteudo, *registro);
}

// A folder of the system's temporary folder, removed with everything in it.
class TPastaTemporaria {
 public:
  TPastaTemporaria() {
    std::error_code erro;
    const fs::path raiz = fs::temp_directory_path(erro);
    for (int tentativa = 0; !erro && tentativa < 100; ++tentativa) {
      FCaminho = raiz / ("atualizador-bases-" + std::to_string(platform::ProcessId()) + "-" +
                         std::to_string(tentativa));
      if (fs::create_directory(FCaminho, erro)) return;
    }
    throw ERelease("Não foi possível criar uma pasta temporária para as bases dos patches");
  }
  ~TPastaTemporaria() {
    std::error_code ignorado;
    fs::remove_all(FCaminho, ignorado);
  }
  std::string Arquivo(std::size_t numero) const {
    return base::Utf8FromPath(FCaminho / ("base" + std::to_string(numero)));
  }

 private:
  fs::path FCaminho;
};

// A previous build of a file, mapped: the patches read it where it lies.
struct TBase {
  std::string sha256hex;
  std::unique_ptr<platform::MappedFile> bytes;
};

std::optional<TBase> BaseDoCaminho(const std::string& caminho) {
  try {
    TBase base{ConteudoDoArquivo(caminho).sha256hex,
               std::make_unique<platform::MappedFile>(caminho)};
    return base;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The previous builds of the file, newest first, each once and none equal to the new one:
// its copies under the --base folders, or the versions the bucket keeps of its key.
std::vector<TBase> BasesDoArquivo(IArmazenamentoRelease& armazenamento,
                                  const TArquivoLocal& arquivo, const TConteudo& conteudo,
                                  const TOpcoesPublicacao& opcoes, const TPastaTemporaria& pasta) {
  std::vector<TBase> bases;
  const auto acrescentar = [&](std::optional<TBase> base) {
    if (!base || base->sha256hex == conteudo.sha256hex) return;
    for (const TBase& outra : bases) {
      if (outra.sha256hex == base->sha256hex) return;
    }
    bases.push_back(std::move(*base));
  };
  for (const std::string& pastaBase : opcoes.pastasBase) {
    if (bases.size() == opcoes.basesPorArquivo) break;
    const fs::path caminho = base::PathFromUtf8(pastaBase) / base::PathFromUtf8(arquivo.chave);
    std::error_code erro;
    if (fs::is_symlink(caminho, erro) || !fs::is_regular_file(caminho, erro)) continue;
    if (fs::file_size(caminho, erro) > kBaseMaxima) continue;
    acrescentar(BaseDoCaminho(base::Utf8FromPath(caminho)));
  }
  if (!opcoes.pastasBase.empty()) return bases;
  std::size_t consultadas = 0;
  for (const TVersaoObjeto& versao : armazenamento.Versoes(arquivo.chave)) {
    if (bases.size() == opcoes.basesPorArquivo || ++consultadas > kVersoesConsultadas) break;
    if (versao.apagada) continue;
    const std::string caminho = pasta.Arquivo(consultadas);
    if (armazenamento.BaixarVersaoParaArquivo(arquivo.chave, versao.versionId, caminho,
                                              kBaseMaxima)) {
      acrescentar(BaseDoCaminho(caminho));
    }
  }
  return bases;
}

// The smaller of the two formats, when one is smaller than half the file.
struct TPatchFeito {
  TFormatoPatch formato;
  std::string bytes;
};

std::optional<TPatchFeito> MenorPatch(std::string_view base, std::string_view novo,
                                      std::optional<std::string>& zstd) {
  std::uint64_t limite = novo.size() / 2;
  zstd = CriarPatch(TFormatoPatch::Zstd, base, novo, limite);
  std::optional<TPatchFeito> menor;
  if (zstd) {
    menor = TPatchFeito{TFormatoPatch::Zstd, *zstd};
    limite = zstd->size();
  }
  if (base.size() <= kBaseMaximaSufixos) {
    if (auto sufixos = CriarPatch(TFormatoPatch::Sufixos, base, novo, limite)) {
      menor = TPatchFeito{TFormatoPatch::Sufixos, std::move(*sufixos)};
    }
  }
  return menor;
}

TEntradaManifesto EnviarPatch(IArmazenamentoRelease& armazenamento, const std::string& chave,
                              const std::string& bytes) {
  armazenamento.Enviar(chave, bytes);
  const std::optional<TRegistroPublicado> registro = armazenamento.Cabecalho(chave);
  if (!registro) {
    throw ERelease("Arquivo " + chave + " ausente do armazenamento depois de enviado");
  }
  const TConteudo conteudo = ConteudoDosBytes(bytes);
  ConferirComRegistro(chave, conteudo, *registro);
  return {conteudo.sha256hex, conteudo.size};
}

// What a file's patches add to the manifest: the newest base's zstd patch in the entry's
// "patch" member, which every updater reads, and the best patch from each base as an entry
// of its own, named after its base and format, which updaters of before ignore.
struct TPatchesDoArquivo {
  std::optional<TPatchManifesto> patch;
  std::map<std::string, TEntradaManifesto> listados;
};

TPatchesDoArquivo PublicarPatches(IArmazenamentoRelease& armazenamento,
                                  const TArquivoLocal& arquivo, const TConteudo& conteudo,
                                  const TOpcoesPublicacao& opcoes) {
  TPatchesDoArquivo publicados;
  if (conteudo.size < kTamanhoMinimoPatch || conteudo.size > kBaseMaxima) return publicados;
  const TPastaTemporaria pasta;
  const std::vector<TBase> bases = BasesDoArquivo(armazenamento, arquivo, conteudo, opcoes, pasta);
  if (bases.empty()) {
    Avisar(opcoes, "SEM PATCH " + arquivo.chave + ": nenhuma versão anterior");
    return publicados;
  }
  const platform::MappedFile novo(arquivo.caminho);
  const auto avisarPublicado = [&](const std::string& chave, std::uint64_t tamanho) {
    Avisar(opcoes, "PATCH PUBLICADO " + arquivo.chave + ": " + chave + " (" +
                       std::to_string(tamanho) + " de " + std::to_string(conteudo.size) +
                       " bytes)");
  };
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const TBase& base = bases[i];
    std::optional<std::string> zstd;
    const std::optional<TPatchFeito> menor = MenorPatch(base.bytes->Bytes(), novo.Bytes(), zstd);
    if (!menor) {
      Avisar(opcoes, "SEM PATCH " + arquivo.chave + " DA BASE " + base.sha256hex.substr(0, 16) +
                         ": o patch não é menor que metade do arquivo");
      continue;
    }
    if (i == 0 && zstd) {
      const std::string chave = ChavePatch(arquivo.chave, base.sha256hex);
      const TEntradaManifesto enviado = EnviarPatch(armazenamento, chave, *zstd);
      publicados.patch = TPatchManifesto{chave, enviado.size, enviado.sha256hex, base.sha256hex};
      avisarPublicado(chave, enviado.size);
      if (menor->formato == TFormatoPatch::Zstd) continue;
    }
    const std::string chave =
        ChavePatchListada(arquivo.chave, base.sha256hex, conteudo.sha256hex, menor->formato);
    publicados.listados[chave] = EnviarPatch(armazenamento, chave, menor->bytes);
    avisarPublicado(chave, menor->bytes.size());
  }
  return publicados;
}

std::map<std::string, TConteudo> EnviarArquivos(IArmazenamentoRelease& armazenamento,
                                                const std::vector<TArquivoLocal>& arquivos,
                                                const TAoProgredir& progresso,
                                                const TOpcoesPublicacao& opcoes,
                                                std::map<std::string, TPatchesDoArquivo>& patches) {
  TProgressoPublicacao passo;
  passo.arquivos = arquivos.size();
  for (const TArquivoLocal& arquivo : arquivos) passo.bytesTotal += arquivo.size;
  std::map<std::string, TConteudo> enviados;
  for (const TArquivoLocal& arquivo : arquivos) {
    ++passo.arquivo;
    passo.chave = arquivo.chave;
    passo.enviado = false;
    if (progresso) progresso(passo);
    const TConteudo conteudo = ConteudoDoArquivo(arquivo.caminho);
    // Made before the file is sent: the bucket's key still holds the previous build.
    patches[arquivo.chave] = PublicarPatches(armazenamento, arquivo, conteudo, opcoes);
    EnviarConferido(armazenamento, arquivo, conteudo);
    enviados[arquivo.chave] = conteudo;
    passo.enviado = true;
    passo.bytesEnviados += conteudo.size;
    if (progresso) progresso(passo);
  }
  return enviados;
}

// Returns the id of the manifest's version written ("" from a store that keeps none).
std::string GravarManifesto(IArmazenamentoRelease& armazenamento, const std::string& bytes,
                            const std::string& assinatura, const TPublicacaoAnterior& anterior) {
  const std::string versao = armazenamento.Enviar(kChaveManifesto, bytes);
  try {
    armazenamento.Enviar(kChaveAssinatura, assinatura);
  } catch (const std::exception& erro) {
    // An unsigned manifest stops every update and the next publication: put the signed one
    // back while the store still holds its signature.
    std::string situacao = "; nenhum manifesto anterior havia";
    if (anterior.bytes) {
      try {
        armazenamento.Enviar(kChaveManifesto, *anterior.bytes);
        situacao = "; o manifesto anterior foi restaurado";
      } catch (const std::exception& erroRestauracao) {
        situacao = "; o manifesto anterior não pode ser restaurado: " +
                   std::string(erroRestauracao.what());
      }
    }
    throw ERelease("Falha ao gravar a assinatura do manifesto: " + std::string(erro.what()) +
                   situacao);
  }
  return versao;
}

// The manifest's versions newer than `desde` (all of them for ""), newest first.
std::vector<TVersaoObjeto> VersoesDesde(const std::vector<TVersaoObjeto>& versoes,
                                        const std::string& desde) {
  std::vector<TVersaoObjeto> novas;
  for (const TVersaoObjeto& versao : versoes) {
    if (versao.versionId == desde) break;
    novas.push_back(versao);
  }
  return novas;
}

// True when no other publication wrote the manifest between this one's read (`anterior`)
// and its write (`escrita`). One that wrote after it read this one's, or finds it and merges.
bool GravadaSobreAAnterior(IArmazenamentoRelease& armazenamento,
                           const TPublicacaoAnterior& anterior, const std::string& escrita,
                           const std::set<std::string>& minhas) {
  bool achada = false;
  for (const TVersaoObjeto& versao :
       VersoesDesde(armazenamento.Versoes(kChaveManifesto), anterior.versao)) {
    if (versao.versionId == escrita) {
      achada = true;
    } else if (achada && !versao.apagada && minhas.count(versao.versionId) == 0) {
      return false;
    }
  }
  return achada;
}

// What the manifests written by others since `anterior` list, oldest first, over the
// entries of `anterior`: the next write keeps their files too. Waits a little for a
// signature that is still on its way.
TPublicacaoAnterior Fundir(IArmazenamentoRelease& armazenamento, TAssinaturas& assinaturas,
                           const TPublicacaoAnterior& anterior,
                           const std::set<std::string>& minhas) {
  for (int espera = 0;; ++espera) {
    const std::vector<TVersaoObjeto> versoes = armazenamento.Versoes(kChaveManifesto);
    std::vector<TVersaoObjeto> novas = VersoesDesde(versoes, anterior.versao);
    std::reverse(novas.begin(), novas.end());
    TPublicacaoAnterior fundida = anterior;
    fundida.versao = versoes.empty() ? std::string() : versoes.front().versionId;
    std::string semAssinatura;
    for (const TVersaoObjeto& versao : novas) {
      if (versao.apagada || minhas.count(versao.versionId) != 0) continue;
      const std::optional<std::string> bytes = BaixarManifesto(armazenamento, versao.versionId);
      const std::optional<TManifesto> lido =
          bytes ? ManifestoAssinado(*bytes, assinaturas) : std::nullopt;
      if (!lido) {
        semAssinatura = versao.versionId;
        break;
      }
      for (const auto& [chave, entrada] : lido->chaves) fundida.manifesto.chaves[chave] = entrada;
      for (const auto& [endereco, entrada] : lido->enderecos) {
        fundida.manifesto.enderecos[endereco] = entrada;
      }
      fundida.maiorSequencia = std::max(fundida.maiorSequencia, lido->sequencia);
      fundida.bytes = bytes;
    }
    if (semAssinatura.empty()) return fundida;
    if (espera == kEsperasPorAssinatura) {
      throw ERelease("Outra publicação gravou o manifesto ao mesmo tempo, e a versão " +
                     semAssinatura +
                     " dele não confere com esta chave: a publicação não foi concluída; "
                     "confira o balde e publique de novo");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300 * (espera + 1)));
    assinaturas.Esquecer();
  }
}

// Another publication may have sent the same key: the manifest must list what the store
// holds.
void ConferirAindaNossos(IArmazenamentoRelease& armazenamento,
                         const std::map<std::string, TConteudo>& enviados) {
  for (const auto& [chave, conteudo] : enviados) {
    const std::optional<TRegistroPublicado> registro = armazenamento.Cabecalho(chave);
    try {
      if (!registro) throw ERelease("ausente do armazenamento");
      ConferirComRegistro(chave, conteudo, *registro);
    } catch (const ERelease& erro) {
      throw ERelease("Outra publicação gravou " + chave +
                     " ao mesmo tempo que esta; o manifesto não foi corrigido: " + erro.what());
    }
  }
}

std::uint64_t ProximaSequencia(const TPublicacaoAnterior& anterior) {
  if (anterior.maiorSequencia == UINT64_MAX) {
    throw ERelease("O manifesto publicado já tem a maior sequência possível");
  }
  return anterior.maiorSequencia + 1;
}

// The previous entries with the new files over them. A file sent again unchanged keeps its
// patches; a changed one loses those of its previous content.
TManifesto ManifestoNovo(const TPublicacaoAnterior& anterior,
                         const std::map<std::string, TConteudo>& enviados,
                         const std::map<std::string, TPatchesDoArquivo>& patches,
                         const std::map<std::string, TEntradaManifesto>& site) {
  TManifesto novo = anterior.manifesto;
  for (const auto& [chave, conteudo] : enviados) {
    TEntradaManifesto& entrada = novo.chaves[chave];
    const bool igual = entrada.sha256hex == conteudo.sha256hex && entrada.size == conteudo.size;
    const auto feitos = patches.find(chave);
    const bool comPatches =
        feitos != patches.end() && (feitos->second.patch || !feitos->second.listados.empty());
    const std::optional<TPatchManifesto> patch = comPatches ? feitos->second.patch
                                                 : igual    ? entrada.patch
                                                            : std::nullopt;
    if (!igual) {
      std::erase_if(novo.chaves,
                    [&](const auto& item) { return PatchListadoDe(chave, item.first); });
    }
    entrada = {conteudo.sha256hex, conteudo.size, patch};
    if (comPatches) {
      for (const auto& [chavePatch, listado] : feitos->second.listados) {
        novo.chaves[chavePatch] = listado;
      }
    }
  }
  for (const auto& [endereco, entrada] : site) novo.enderecos[endereco] = entrada;
  return novo;
}

// What every new manifest gets: its number, its time, and one expiry: the one asked, else the
// latest of those it has (two when another publication's manifest was merged in).
TManifesto Numerado(TManifesto novo, const TPublicacaoAnterior& anterior,
                    const TOpcoesPublicacao& opcoes) {
  novo.sequencia = ProximaSequencia(anterior);
  novo.criado = MomentoManifesto();
  if (opcoes.diasValidade) {
    DefinirValidade(novo, *opcoes.diasValidade);
  } else {
    // Merged from another publication: the latest expiry stays.
    std::string ultima;
    for (const auto& item : novo.chaves) {
      if (EntradaDeValidade(item.first)) ultima = item.first;
    }
    std::erase_if(novo.chaves, [&](const auto& item) {
      return EntradaDeValidade(item.first) && item.first != ultima;
    });
  }
  return novo;
}

// The keys of the maker's signatures, and the key that signs the new manifest.
struct TChavesDaPublicacao {
  std::string pemQueAssina;
  std::string atual;                // public, of --chave-privada
  std::optional<std::string> nova;  // public, of --nova-chave
  std::vector<std::string> Aceitas() const {
    return nova ? std::vector<std::string>{atual, *nova} : std::vector<std::string>{atual};
  }
};

TChavesDaPublicacao ChavesDaPublicacao(const std::string& chavePrivadaPem,
                                       const TOpcoesPublicacao& opcoes) {
  TChavesDaPublicacao chaves{chavePrivadaPem, ChavePublicaEd25519(chavePrivadaPem), std::nullopt};
  if (opcoes.novaChavePem.empty()) return chaves;
  chaves.nova = ChavePublicaEd25519(opcoes.novaChavePem);
  if (*chaves.nova == chaves.atual) {
    throw ERelease("--nova-chave é a mesma chave de --chave-privada; nada foi enviado");
  }
  chaves.pemQueAssina = opcoes.novaChavePem;
  return chaves;
}

// A key changes once: a change of the current key to another new key already stated is
// refused before anything is sent. The same change again is written again.
void ConferirTrocaAnterior(IArmazenamentoRelease& armazenamento,
                           const TChavesDaPublicacao& chaves) {
  if (!chaves.nova) return;
  const std::optional<std::string> texto = armazenamento.Baixar(ChaveDaTroca(chaves.atual));
  const std::optional<std::string> assinatura =
      armazenamento.Baixar(ChaveAssinaturaDaTroca(chaves.atual));
  if (!texto || !assinatura || !VerificarEd25519(chaves.atual, *texto, *assinatura)) return;
  TTrocaChave troca;
  try {
    troca = LerTrocaChave(*texto);
  } catch (const EManifestoInvalido&) {
    return;
  }
  if (troca.nova != *chaves.nova) {
    throw ERelease("A chave " + chaves.atual + " já foi trocada pela chave " + troca.nova + " (" +
                   ChaveDaTroca(chaves.atual) +
                   "): as instalações que seguiram essa troca não seguiriam outra. Publique a "
                   "troca a partir da chave " +
                   troca.nova + "; nada foi enviado");
  }
}

// The current key's statement naming the new one, before any manifest the new key signs.
void PublicarTrocaDeChave(IArmazenamentoRelease& armazenamento, const std::string& chavePrivadaPem,
                          const TChavesDaPublicacao& chaves, const TOpcoesPublicacao& opcoes) {
  if (!chaves.nova) return;
  const std::string texto = SerializarTrocaChave({chaves.atual, *chaves.nova, MomentoManifesto()});
  armazenamento.Enviar(ChaveDaTroca(chaves.atual), texto);
  armazenamento.Enviar(ChaveAssinaturaDaTroca(chaves.atual),
                       AssinarEd25519(chavePrivadaPem, texto));
  Avisar(opcoes, "TROCA DE CHAVE PUBLICADA: " + ChaveDaTroca(chaves.atual) + " (NOVA CHAVE " +
                     *chaves.nova + ")");
}

using TMontarManifesto = std::function<TManifesto(const TPublicacaoAnterior&)>;

// Writes the manifest `montar` makes from `anterior`, signed, then reads the manifest's
// versions back: when another publication wrote one between this one's read and write, its
// entries are merged (`depoisDeFundir` checks what that changes) and the manifest written
// again, a few times at most.
TManifesto GravarAssinado(IArmazenamentoRelease& armazenamento, TAssinaturas& assinaturas,
                          TPublicacaoAnterior anterior, const std::string& pemQueAssina,
                          const TMontarManifesto& montar,
                          const std::function<void()>& depoisDeFundir,
                          const TOpcoesPublicacao& opcoes) {
  std::set<std::string> minhas;
  for (int gravacao = 1;; ++gravacao) {
    const TManifesto novo = montar(anterior);
    const std::string bytes = SerializarManifesto(novo);
    const std::string assinatura = AssinarEd25519(pemQueAssina, bytes);
    const std::string escrita = GravarManifesto(armazenamento, bytes, assinatura, anterior);
    if (escrita.empty()) {
      Avisar(opcoes, "BALDE SEM VERSÕES: OUTRA PUBLICAÇÃO AO MESMO TEMPO NÃO PODE SER NOTADA");
      return novo;
    }
    minhas.insert(escrita);
    anterior.maiorSequencia = novo.sequencia;
    if (GravadaSobreAAnterior(armazenamento, anterior, escrita, minhas)) return novo;
    if (gravacao == kGravacoes) {
      throw ERelease(
          "Outra publicação gravou o manifesto ao mesmo tempo que esta, " +
          std::to_string(kGravacoes) +
          " vezes: o manifesto pode não listar os arquivos desta publicação. Publique de novo "
          "quando a outra terminar");
    }
    Avisar(opcoes,
           "OUTRA PUBLICAÇÃO GRAVOU O MANIFESTO AO MESMO TEMPO: JUNTANDO E GRAVANDO DE "
           "NOVO");
    anterior = Fundir(armazenamento, assinaturas, anterior, minhas);
    if (depoisDeFundir) depoisDeFundir();
  }
}

void AvisarValidade(const TManifesto& manifesto, const TOpcoesPublicacao& opcoes) {
  if (const std::optional<std::string> validade = ValidadeDoManifesto(manifesto)) {
    Avisar(opcoes, "MANIFESTO " + std::to_string(manifesto.sequencia) + " VÁLIDO ATÉ " + *validade);
  }
}

}  // namespace

std::vector<TArquivoSite> LerListaSite(const std::string& caminhoLista) {
  const fs::path pastaDaLista = base::PathFromUtf8(caminhoLista).parent_path();
  std::istringstream linhas(LerArquivo(caminhoLista));
  std::vector<TArquivoSite> arquivos;
  std::string linha;
  for (int numero = 1; std::getline(linhas, linha); ++numero) {
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    const std::size_t inicio = linha.find_first_not_of(" \t");
    if (inicio == std::string::npos || linha[inicio] == '#') continue;
    const std::size_t fimEndereco = linha.find_first_of(" \t", inicio);
    const std::size_t inicioCaminho = fimEndereco == std::string::npos
                                          ? std::string::npos
                                          : linha.find_first_not_of(" \t", fimEndereco);
    if (inicioCaminho == std::string::npos) {
      throw ERelease("Linha " + std::to_string(numero) + " de " + caminhoLista +
                     " sem o arquivo local: use ENDEREÇO CAMINHO");
    }
    std::string caminho = linha.substr(inicioCaminho);
    while (!caminho.empty() && (caminho.back() == ' ' || caminho.back() == '\t')) {
      caminho.pop_back();
    }
    const fs::path local = base::PathFromUtf8(caminho);
    arquivos.push_back({linha.substr(inicio, fimEndereco - inicio),
                        base::Utf8FromPath(local.is_absolute() ? local : pastaDaLista / local)});
  }
  return arquivos;
}

TManifesto Publicar(const std::string& pasta, const std::string& chavePrivadaPem,
                    IArmazenamentoRelease& armazenamento, const TAoProgredir& progresso,
                    const std::vector<TArquivoSite>& arquivosSite,
                    const TOpcoesPublicacao& opcoes) {
  // Everything that can be refused is refused before the first byte goes out.
  const TChavesDaPublicacao chaves = ChavesDaPublicacao(chavePrivadaPem, opcoes);
  const std::vector<TArquivoLocal> arquivos = ArquivosDaPasta(pasta, opcoes);
  if (arquivos.empty() && arquivosSite.empty()) {
    throw ERelease("A pasta " + pasta + " não tem arquivos a publicar");
  }
  const std::map<std::string, TEntradaManifesto> site = EntradasDoSite(arquivosSite);
  TAssinaturas assinaturas(armazenamento, chaves.Aceitas());
  const TPublicacaoAnterior anterior = LerAnterior(armazenamento, assinaturas, opcoes);
  ProximaSequencia(anterior);
  ConferirTrocaAnterior(armazenamento, chaves);

  PublicarTrocaDeChave(armazenamento, chavePrivadaPem, chaves, opcoes);
  std::map<std::string, TPatchesDoArquivo> patches;
  const std::map<std::string, TConteudo> enviados =
      EnviarArquivos(armazenamento, arquivos, progresso, opcoes, patches);
  const TManifesto escrito = GravarAssinado(
      armazenamento, assinaturas, anterior, chaves.pemQueAssina,
      [&](const TPublicacaoAnterior& base) {
        return Numerado(ManifestoNovo(base, enviados, patches, site), base, opcoes);
      },
      [&] { ConferirAindaNossos(armazenamento, enviados); }, opcoes);
  AvisarValidade(escrito, opcoes);
  return escrito;
}

TManifesto Renovar(const std::string& chavePrivadaPem, IArmazenamentoRelease& armazenamento,
                   const TOpcoesPublicacao& opcoes) {
  const TChavesDaPublicacao chaves = ChavesDaPublicacao(chavePrivadaPem, opcoes);
  TAssinaturas assinaturas(armazenamento, chaves.Aceitas());
  const TPublicacaoAnterior anterior = LerAnterior(armazenamento, assinaturas, opcoes);
  if (anterior.maiorSequencia == 0) {
    throw ERelease(
        "Nenhum manifesto publicado no balde: não há o que renovar. Use --publicar; nada foi "
        "enviado");
  }
  ProximaSequencia(anterior);
  ConferirTrocaAnterior(armazenamento, chaves);

  PublicarTrocaDeChave(armazenamento, chavePrivadaPem, chaves, opcoes);
  const TManifesto escrito = GravarAssinado(
      armazenamento, assinaturas, anterior, chaves.pemQueAssina,
      [&](const TPublicacaoAnterior& base) { return Numerado(base.manifesto, base, opcoes); }, {},
      opcoes);
  AvisarValidade(escrito, opcoes);
  return escrito;
}

}  // namespace release
