#pragma once
// What both patch formats share: zstd contexts freed on every path, zstd's failures as
// ERelease, and the result written, counted and hashed as it is made.
#define ZSTD_STATIC_LINKING_ONLY  // the stable buffers: no copy of a whole file inside zstd
#include <zstd.h>
#include <zstd_errors.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "digest/DownloadDigests.h"
#include "release/Conteudo.h"

namespace release::patch {

struct TLiberaCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct TLiberaDCtx {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using TCompressor = std::unique_ptr<ZSTD_CCtx, TLiberaCCtx>;
using TDescompressor = std::unique_ptr<ZSTD_DCtx, TLiberaDCtx>;

// Raises ERelease naming the step when `resultado` is one of zstd's errors.
void Conferir(std::size_t resultado, const char* passo);

// A compressor at `nivel` with a frame checksum; `janela` (a power of two) 0 for zstd's own.
TCompressor NovoCompressor(int nivel, int janela);
// A decompressor that refuses frames asking for a window above 2^`janelaMaxima`.
TDescompressor NovoDescompressor(int janelaMaxima);

// `bytes` as one frame, read where they lie; the frame grows as it is made, and nothing is
// returned once it would reach `limite` bytes.
std::optional<std::string> Comprimir(ZSTD_CCtx* compressor, std::string_view bytes,
                                     std::uint64_t limite);

// The result of a patch, streamed into `destino` (created or truncated) with its SHA-256
// computed on the way; more than `tamanhoEsperado` bytes is refused.
class TSaida {
 public:
  TSaida(const std::string& destino, std::uint64_t tamanhoEsperado);
  void Gravar(const char* bytes, std::size_t tamanho);
  std::uint64_t Escritos() const { return FEscritos; }
  // Size and SHA-256 of everything written, once the file is closed.
  TConteudo Fechar();

 private:
  std::string FDestino;
  std::uint64_t FEsperado;
  std::uint64_t FEscritos = 0;
  std::ofstream FArquivo;
  TStreamDigests FResumo;
};

}  // namespace release::patch
