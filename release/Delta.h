#pragma once
// Binary patches of release files, in two formats: zstd's patch-from mode, and a patch of our
// own made from the base's suffix array (copies with small byte differences, plus the new
// bytes), which wins where code moved. The maker makes them (`--publicar`); the updater
// applies them and keeps the result only when its SHA-256 is the one the signed manifest
// lists.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release/Conteudo.h"
#include "release/Manifesto.h"

namespace release {

// Files smaller than this travel whole: a patch would save little.
inline constexpr std::uint64_t kTamanhoMinimoPatch = 1 << 20;
// The suffix array takes four bytes per byte of the base: above this, zstd alone.
inline constexpr std::uint64_t kBaseMaximaSufixos = std::uint64_t{256} << 20;
// Folder of the bucket that holds the patches, apart from the version folders whose keys
// the options menu and the whole-version run take.
inline const char kPastaPatches[] = "delta";

enum class TFormatoPatch {
  Zstd,    // one zstd frame with the base as its prefix
  Sufixos  // the suffix-array patch: header, then control, difference and extra frames
};
inline constexpr TFormatoPatch kFormatosPatch[] = {TFormatoPatch::Zstd, TFormatoPatch::Sufixos};

// The key of the patch of `chave` from the file whose SHA-256 is `baseSha256`, as the
// manifest's "patch" member names it: "delta/<chave>.<first 16 digits of baseSha256>.zst".
std::string ChavePatch(const std::string& chave, const std::string& baseSha256);
// The key of a patch the manifest lists as an entry of its own, which names its base, the
// content it gives (16 digits: a cache never serves the patch of another build) and its
// format: "delta/<chave>.<baseSha256>.<first 16 digits of sha256>.zst" or "... .dif".
std::string ChavePatchListada(const std::string& chave, const std::string& baseSha256,
                              const std::string& sha256, TFormatoPatch formato);
// True when `chavePatch` is a key ChavePatchListada gives for `chave`, whatever the base.
bool PatchListadoDe(const std::string& chave, const std::string& chavePatch);
// True when `chavePatch` lies under the patch folder of `chave` ("delta/<chave>.").
bool PatchDaChave(const std::string& chave, const std::string& chavePatch);
// True for any key of the patch folder: a patch, never a file a version installs.
bool NaPastaPatches(const std::string& chave);

// A patch the signed manifest lists for a file.
struct TPatchListado {
  std::string chave;
  std::uint64_t size = 0;
  std::string sha256hex;
  TFormatoPatch formato = TFormatoPatch::Zstd;
};
// Every patch the manifest lists for `chave`'s content from the file whose SHA-256 is
// `baseSha256` (the entry's "patch" member, then its entries of ChavePatchListada), smallest
// first.
std::vector<TPatchListado> PatchesDaBase(const TManifesto& manifesto, const std::string& chave,
                                         const std::string& baseSha256);
// True when the manifest lists any patch for `chave`, from whatever base.
bool TemPatches(const TManifesto& manifesto, const std::string& chave);

// The window a patch from a base of `tamanhoBase` bytes to a file of `tamanho` bytes needs,
// as a power of two: 0 when that is beyond what a patch may ask (2 GiB).
int JanelaDoPatch(std::uint64_t tamanhoBase, std::uint64_t tamanho);

// The patch that turns `base` into `novo`, the bytes read where they lie (a mapped file
// serves). Nothing when it would reach `limite` bytes. Raises ERelease when zstd fails or
// the files are too large for the format (JanelaDoPatch; kBaseMaximaSufixos).
std::optional<std::string> CriarPatch(TFormatoPatch formato, std::string_view base,
                                      std::string_view novo, std::uint64_t limite = UINT64_MAX);

// Applies the patch in file `caminhoPatch` to `base` (the installed file's bytes, already
// read and hashed by the caller), writing the result into `destino` (created or truncated)
// with memory bounded by the base, the result and a fixed amount. A patch that is truncated,
// corrupt, followed by other bytes, asks a larger window or reaches outside the base, or
// gives more or fewer than `tamanhoEsperado` bytes raises ERelease with the reason; the
// caller removes `destino` then. Returns the result's size and SHA-256 (no MD5).
// `aoProgredir` receives the bytes written so far, after each block.
TConteudo AplicarPatch(TFormatoPatch formato, const std::string& base,
                       const std::string& caminhoPatch, const std::string& destino,
                       std::uint64_t tamanhoEsperado,
                       const std::function<void(std::uint64_t)>& aoProgredir = nullptr);

// The SHA-256 (and size) of bytes in memory, on the calling thread.
TConteudo Sha256DosBytes(std::string_view bytes);

}  // namespace release
