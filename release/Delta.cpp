#include "release/Delta.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "base/Path.h"
#include "release/ErrosRelease.h"
#include "release/PatchComum.h"
#include "release/PatchSufixos.h"

namespace release {

namespace {

// The slow search pays once, at the maker; applying costs the same at every level.
constexpr int kNivel = 19;
constexpr int kJanelaMinima = 10;  // zstd's smallest window
constexpr int kJanelaMaxima = 31;  // 2 GiB, zstd's largest on 64-bit systems

const char* Extensao(TFormatoPatch formato) {
  return formato == TFormatoPatch::Zstd ? "zst" : "dif";
}

std::optional<std::string> CriarPatchZstd(std::string_view base, std::string_view novo,
                                          std::uint64_t limite) {
  const int janela = JanelaDoPatch(base.size(), novo.size());
  if (janela == 0) throw ERelease("Arquivo grande demais para um patch");
  const patch::TCompressor compressor = patch::NovoCompressor(kNivel, janela);
  ZSTD_CCtx* c = compressor.get();
  patch::Conferir(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1), "criar o patch");
  patch::Conferir(ZSTD_CCtx_refPrefix(c, base.data(), base.size()), "criar o patch");
  return patch::Comprimir(c, novo, limite);
}

// The frame decodes straight into a buffer of the listed size: zstd keeps no window of its
// own, so memory stays at the base, the result and a block of input.
TConteudo AplicarPatchZstd(const std::string& base, const std::string& caminhoPatch,
                           const std::string& destino, std::uint64_t tamanhoEsperado,
                           const std::function<void(std::uint64_t)>& aoProgredir) {
  const int janela = JanelaDoPatch(base.size(), tamanhoEsperado);
  if (janela == 0) throw ERelease("arquivo grande demais para um patch");
  errno = 0;
  std::ifstream entrada(base::PathFromUtf8(caminhoPatch), std::ios::binary);
  if (!entrada) {
    throw ERelease("Não foi possível ler " + caminhoPatch + ": " + std::strerror(errno));
  }
  patch::TSaida saida(destino, tamanhoEsperado);
  const patch::TDescompressor descompressor = patch::NovoDescompressor(janela);
  ZSTD_DCtx* d = descompressor.get();
  patch::Conferir(ZSTD_DCtx_setParameter(d, ZSTD_d_stableOutBuffer, 1), "aplicar o patch");
  patch::Conferir(ZSTD_DCtx_refPrefix(d, base.data(), base.size()), "aplicar o patch");

  const std::unique_ptr<char[]> resultado(new char[tamanhoEsperado + 1]);
  // One byte more than listed: a frame that gives it is refused, not cut short.
  ZSTD_outBuffer out{resultado.get(), tamanhoEsperado + 1, 0};
  std::vector<char> bloco(ZSTD_DStreamInSize());
  std::size_t falta = 1;  // 0 once a whole frame is decoded
  while (entrada.read(bloco.data(), static_cast<std::streamsize>(bloco.size())) ||
         entrada.gcount() > 0) {
    ZSTD_inBuffer in{bloco.data(), static_cast<std::size_t>(entrada.gcount()), 0};
    while (in.pos < in.size) {
      if (falta == 0) throw ERelease("patch com bytes depois do fim");
      const std::size_t antes = out.pos;
      falta = ZSTD_decompressStream(d, &out, &in);
      patch::Conferir(falta, "aplicar o patch");
      saida.Gravar(resultado.get() + antes, out.pos - antes);
      if (aoProgredir) aoProgredir(saida.Escritos());
    }
  }
  if (entrada.bad()) {
    throw ERelease("Não foi possível ler " + caminhoPatch + ": " + std::strerror(errno));
  }
  if (falta != 0) throw ERelease("patch truncado");
  return saida.Fechar();
}

}  // namespace

std::string ChavePatch(const std::string& chave, const std::string& baseSha256) {
  return std::string(kPastaPatches) + "/" + chave + "." + baseSha256.substr(0, 16) + ".zst";
}

std::string ChavePatchListada(const std::string& chave, const std::string& baseSha256,
                              const std::string& sha256, TFormatoPatch formato) {
  return std::string(kPastaPatches) + "/" + chave + "." + baseSha256 + "." + sha256.substr(0, 16) +
         "." + Extensao(formato);
}

bool PatchListadoDe(const std::string& chave, const std::string& chavePatch) {
  const std::string pasta = std::string(kPastaPatches) + "/" + chave + ".";
  const std::size_t digitos = 64 + 1 + 16;
  if (chavePatch.size() <= pasta.size() + digitos + 1 ||
      chavePatch.compare(0, pasta.size(), pasta) != 0) {
    return false;
  }
  const std::string resto = chavePatch.substr(pasta.size());
  for (std::size_t i = 0; i < digitos; ++i) {
    const bool hex = (resto[i] >= '0' && resto[i] <= '9') || (resto[i] >= 'a' && resto[i] <= 'f');
    if (i == 64 ? resto[i] != '.' : !hex) return false;
  }
  if (resto[digitos] != '.') return false;
  for (TFormatoPatch formato : kFormatosPatch) {
    if (resto.substr(digitos + 1) == Extensao(formato)) return true;
  }
  return false;
}

bool PatchDaChave(const std::string& chave, const std::string& chavePatch) {
  const std::string pasta = std::string(kPastaPatches) + "/" + chave + ".";
  return chavePatch.size() > pasta.size() && chavePatch.compare(0, pasta.size(), pasta) == 0 &&
         chavePatch.find('/', pasta.size()) == std::string::npos &&
         chavePatch.find("..") == std::string::npos;
}

bool NaPastaPatches(const std::string& chave) {
  const std::string pasta = std::string(kPastaPatches) + "/";
  return chave.compare(0, pasta.size(), pasta) == 0;
}

std::vector<TPatchListado> PatchesDaBase(const TManifesto& manifesto, const std::string& chave,
                                         const std::string& baseSha256) {
  std::vector<TPatchListado> patches;
  const auto entrada = manifesto.chaves.find(chave);
  if (entrada == manifesto.chaves.end()) return patches;
  if (const auto& patch = entrada->second.patch; patch && patch->baseSha256hex == baseSha256) {
    patches.push_back({patch->chave, patch->size, patch->sha256hex, TFormatoPatch::Zstd});
  }
  for (TFormatoPatch formato : kFormatosPatch) {
    const std::string chavePatch =
        ChavePatchListada(chave, baseSha256, entrada->second.sha256hex, formato);
    if (const auto listado = manifesto.chaves.find(chavePatch); listado != manifesto.chaves.end()) {
      patches.push_back({chavePatch, listado->second.size, listado->second.sha256hex, formato});
    }
  }
  std::stable_sort(patches.begin(), patches.end(),
                   [](const TPatchListado& a, const TPatchListado& b) { return a.size < b.size; });
  return patches;
}

bool TemPatches(const TManifesto& manifesto, const std::string& chave) {
  const auto entrada = manifesto.chaves.find(chave);
  if (entrada != manifesto.chaves.end() && entrada->second.patch) return true;
  const std::string pasta = std::string(kPastaPatches) + "/" + chave + ".";
  for (auto item = manifesto.chaves.lower_bound(pasta);
       item != manifesto.chaves.end() && item->first.compare(0, pasta.size(), pasta) == 0; ++item) {
    if (PatchListadoDe(chave, item->first)) return true;
  }
  return false;
}

int JanelaDoPatch(std::uint64_t tamanhoBase, std::uint64_t tamanho) {
  // The result's last bytes may refer to the base's first: the window spans both.
  const std::uint64_t alcance = tamanhoBase + tamanho;
  if (alcance < tamanhoBase) return 0;
  int janela = kJanelaMinima;
  while (janela <= kJanelaMaxima && (std::uint64_t{1} << janela) < alcance) ++janela;
  return janela > kJanelaMaxima ? 0 : janela;
}

std::optional<std::string> CriarPatch(TFormatoPatch formato, std::string_view base,
                                      std::string_view novo, std::uint64_t limite) {
  if (formato == TFormatoPatch::Zstd) return CriarPatchZstd(base, novo, limite);
  return patch::CriarPatchSufixos(base, novo, limite);
}

TConteudo AplicarPatch(TFormatoPatch formato, const std::string& base,
                       const std::string& caminhoPatch, const std::string& destino,
                       std::uint64_t tamanhoEsperado,
                       const std::function<void(std::uint64_t)>& aoProgredir) {
  const TConteudo resultado =
      formato == TFormatoPatch::Zstd
          ? AplicarPatchZstd(base, caminhoPatch, destino, tamanhoEsperado, aoProgredir)
          : patch::AplicarPatchSufixos(base, caminhoPatch, destino, tamanhoEsperado, aoProgredir);
  if (resultado.size != tamanhoEsperado) throw ERelease("patch truncado");
  return resultado;
}

TConteudo Sha256DosBytes(std::string_view bytes) {
  TStreamDigests resumo(TDigestKinds::Sha256);
  resumo.Update(bytes.data(), bytes.size());
  const TDownloadDigests digests = resumo.Current();
  return {static_cast<std::uint64_t>(digests.bytes), std::string(), digests.sha256};
}

}  // namespace release
