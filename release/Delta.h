#pragma once
// Binary patches of release files: zstd's patch-from mode, the installed file standing as the
// patch's reference. The maker makes them (`--publicar`); the updater applies them and keeps
// the result only when its SHA-256 is the one the signed manifest lists.
#include <cstdint>
#include <functional>
#include <string>

#include "release/Conteudo.h"

namespace release {

// Files smaller than this travel whole: a patch would save little.
inline constexpr std::uint64_t kTamanhoMinimoPatch = 1 << 20;
// Folder of the bucket that holds the patches, apart from the version folders whose keys
// the options menu and the whole-version run take.
inline const char kPastaPatches[] = "delta";

// The key of the patch of `chave` from the file whose SHA-256 is `baseSha256`:
// "delta/<chave>.<first 16 digits of baseSha256>.zst".
std::string ChavePatch(const std::string& chave, const std::string& baseSha256);
// True when `chavePatch` lies under the patch folder of `chave` ("delta/<chave>.").
bool PatchDaChave(const std::string& chave, const std::string& chavePatch);
// True for any key of the patch folder: a patch, never a file a version installs.
bool NaPastaPatches(const std::string& chave);

// The window a patch from a base of `tamanhoBase` bytes to a file of `tamanho` bytes needs,
// as a power of two: 0 when that is beyond what a patch may ask (2 GiB).
int JanelaDoPatch(std::uint64_t tamanhoBase, std::uint64_t tamanho);

// The zstd frame that turns `base` into `novo` (long-distance matching, a window covering
// both). Raises ERelease when zstd fails or the files are too large for a patch.
std::string CriarPatch(const std::string& base, const std::string& novo);

// Applies the patch in file `caminhoPatch` to `base` (the installed file's bytes, already
// read and hashed by the caller), streaming the result into `destino` (created or
// truncated) with memory bounded by the base and the window the file sizes need. A frame
// asking a larger window, a patch that is truncated, corrupt, followed by other bytes, or
// that gives more than `tamanhoEsperado` bytes raises ERelease with the reason; the caller
// removes `destino` then. Returns the result's size and SHA-256 (no MD5).
// `aoProgredir` receives the bytes written so far, after each block.
TConteudo AplicarPatch(const std::string& base, const std::string& caminhoPatch,
                       const std::string& destino, std::uint64_t tamanhoEsperado,
                       const std::function<void(std::uint64_t)>& aoProgredir = nullptr);

// The SHA-256 (and size) of bytes in memory, on the calling thread.
TConteudo Sha256DosBytes(const std::string& bytes);

}  // namespace release
