/*
 * Wraps zstd and the output file for the code that makes and applies patches. Compression turns a
 * buffer in memory into one frame, given up when it grows to a limit; the result of a patch goes
 * through TSaida, which counts, hashes and writes each block. Failures are raised as ERelease.
 */
#include "release/PatchComum.h"

#include <cerrno>
#include <cstring>

#include "base/Path.h"
#include "release/ErrosRelease.h"

namespace release::patch {

void Conferir(std::size_t resultado, const char* passo) {
  if (!ZSTD_isError(resultado)) return;
  if (ZSTD_getErrorCode(resultado) == ZSTD_error_dstSize_tooSmall) {
    throw ERelease("o patch dá mais bytes que o arquivo");
  }
  throw ERelease(std::string("Falha do zstd ao ") + passo + ": " + ZSTD_getErrorName(resultado));
}

TCompressor NovoCompressor(int nivel, int janela) {
  TCompressor compressor(ZSTD_createCCtx());
  if (!compressor) throw ERelease("Falha do zstd ao criar o patch: sem memória");
  ZSTD_CCtx* c = compressor.get();
  Conferir(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, nivel), "criar o patch");
  if (janela != 0) Conferir(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, janela), "criar o patch");
  Conferir(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1), "criar o patch");
  // With this flag zstd reads straight from the caller's buffer, which must stay in place and
  // unchanged until the frame ends.
  Conferir(ZSTD_CCtx_setParameter(c, ZSTD_c_stableInBuffer, 1), "criar o patch");
  return compressor;
}

TDescompressor NovoDescompressor(int janelaMaxima) {
  TDescompressor descompressor(ZSTD_createDCtx());
  if (!descompressor) throw ERelease("Falha do zstd ao aplicar o patch: sem memória");
  Conferir(ZSTD_DCtx_setParameter(descompressor.get(), ZSTD_d_windowLogMax, janelaMaxima),
           "aplicar o patch");
  return descompressor;
}

std::optional<std::string> Comprimir(ZSTD_CCtx* compressor, std::string_view bytes,
                                     std::uint64_t limite) {
  Conferir(ZSTD_CCtx_setPledgedSrcSize(compressor, bytes.size()), "criar o patch");
  std::string frame;
  std::string bloco(ZSTD_CStreamOutSize(), '\0');
  ZSTD_inBuffer entrada{bytes.data(), bytes.size(), 0};
  // zstd returns how many bytes it still has to flush, 0 once the frame is complete; starting at 1
  // just enters the loop.
  for (std::size_t falta = 1; falta != 0;) {
    ZSTD_outBuffer saida{bloco.data(), bloco.size(), 0};
    falta = ZSTD_compressStream2(compressor, &saida, &entrada, ZSTD_e_end);
    Conferir(falta, "criar o patch");
    // Reaching the limit already counts: with a limit of 100, 60 bytes held plus 40 new ones give
    // nothing.
    if (frame.size() + saida.pos >= limite) return std::nullopt;
    frame.append(bloco.data(), saida.pos);
  }
  return frame;
}

TSaida::TSaida(const std::string& destino, std::uint64_t tamanhoEsperado)
    : FDestino(destino),
      FEsperado(tamanhoEsperado),
      FResumo(TDigestKinds::Sha256, [this](const char* bytes, std::size_t tamanho) {
        if (!FArquivo.write(bytes, static_cast<std::streamsize>(tamanho))) {
          throw ERelease("Não foi possível gravar " + FDestino + ": " + std::strerror(errno));
        }
      }) {
  // Cleared so that the message below cannot report an older error.
  errno = 0;
  FArquivo.open(base::PathFromUtf8(destino), std::ios::binary | std::ios::trunc);
  if (!FArquivo) throw ERelease("Não foi possível criar " + destino + ": " + std::strerror(errno));
}

void TSaida::Gravar(const char* bytes, std::size_t tamanho) {
  // FEscritos never exceeds FEsperado, so the subtraction cannot wrap, while a sum could. With 10
  // expected and 8 written, 2 more pass and 3 are refused.
  if (tamanho > FEsperado - FEscritos) throw ERelease("o patch dá mais bytes que o arquivo");
  FEscritos += tamanho;
  FResumo.Update(bytes, tamanho);
}

TConteudo TSaida::Fechar() {
  FResumo.Flush();
  const TDownloadDigests digests = FResumo.Current();
  // Buffered bytes may fail to reach the disk only at close, hence the check after it. A short
  // result is not refused here; the returned size shows it.
  FArquivo.close();
  if (!FArquivo)
    throw ERelease("Não foi possível gravar " + FDestino + ": " + std::strerror(errno));
  return {static_cast<std::uint64_t>(digests.bytes), std::string(), digests.sha256};
}

}  // namespace release::patch
