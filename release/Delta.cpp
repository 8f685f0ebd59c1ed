/*
 * Makes and applies zstd patches, in which the old file serves as the prefix that the new one is
 * compressed against. CriarPatch and AplicarPatch take their window from the same JanelaDoPatch,
 * so a patch made for two sizes fits the limit set when it is applied with those sizes. Creation
 * works in memory; application streams the patch from disk, bounds the output and hashes it on the
 * way. The result is returned as size and SHA-256 for the caller to compare. The key functions
 * name patches and recognise them in the bucket.
 */
#include "release/Delta.h"

#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "base/Path.h"
#include "digest/DownloadDigests.h"
#include "release/Arquivos.h"
#include "release/ErrosRelease.h"

namespace release {

namespace {

constexpr int kNivel = 3;          // zstd's own default: fast, and patch-from finds the matches
constexpr int kJanelaMinima = 10;  // zstd's smallest window
constexpr int kJanelaMaxima = 31;  // 2 GiB, zstd's largest on 64-bit systems

struct TLiberaCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct TLiberaDCtx {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// zstd returns errors inside the same size_t as its results, so each return value has to pass here
// before it is used as a size.
void Conferir(std::size_t resultado, const char* passo) {
  if (ZSTD_isError(resultado)) {
    throw ERelease(std::string("Falha do zstd ao ") + passo + ": " + ZSTD_getErrorName(resultado));
  }
}

TConteudo DoResumo(const TStreamDigests& resumo) {
  const TDownloadDigests digests = resumo.Current();
  // The MD5 stays empty because the digests here are asked for SHA-256 only; such a TConteudo
  // cannot be compared with an ETag.
  return {static_cast<std::uint64_t>(digests.bytes), std::string(), digests.sha256};
}

}  // namespace

std::string ChavePatch(const std::string& chave, const std::string& baseSha256) {
  // The first 16 digits of the base's digest tell apart the patches that lead to one key from
  // different bases. For the key "a/b.exe" the name ends in "/a/b.exe.", those digits and ".zst".
  return std::string(kPastaPatches) + "/" + chave + "." + baseSha256.substr(0, 16) + ".zst";
}

bool PatchDaChave(const std::string& chave, const std::string& chavePatch) {
  const std::string pasta = std::string(kPastaPatches) + "/" + chave + ".";
  // What follows the dot must be a single name: something has to be there, with no further folder
  // and no "..". The digits and the extension are not looked at.
  return chavePatch.size() > pasta.size() && chavePatch.compare(0, pasta.size(), pasta) == 0 &&
         chavePatch.find('/', pasta.size()) == std::string::npos &&
         chavePatch.find("..") == std::string::npos;
}

bool NaPastaPatches(const std::string& chave) {
  // The slash is part of the prefix, so a folder whose name merely begins the same way does not
  // match.
  const std::string pasta = std::string(kPastaPatches) + "/";
  return chave.compare(0, pasta.size(), pasta) == 0;
}

int JanelaDoPatch(std::uint64_t tamanhoBase, std::uint64_t tamanho) {
  // The result's last bytes may refer to the base's first: the window spans both.
  const std::uint64_t alcance = tamanhoBase + tamanho;
  // An unsigned sum that wrapped is smaller than its parts. Zero means that no window is large
  // enough, and both callers refuse it.
  if (alcance < tamanhoBase) return 0;
  // Looks for the smallest power of two that covers both sizes. A base of 600 and a result of 500
  // reach 1100: 2^10 is 1024, too small, so the answer is 11. A sum of 3 GiB goes past 31 and
  // gives 0.
  int janela = kJanelaMinima;
  while (janela <= kJanelaMaxima && (std::uint64_t{1} << janela) < alcance) ++janela;
  return janela > kJanelaMaxima ? 0 : janela;
}

std::string CriarPatch(const std::string& base, const std::string& novo) {
  const int janela = JanelaDoPatch(base.size(), novo.size());
  if (janela == 0) throw ERelease("Arquivo grande demais para um patch");
  std::unique_ptr<ZSTD_CCtx, TLiberaCCtx> contexto(ZSTD_createCCtx());
  if (!contexto) throw ERelease("Falha do zstd ao criar o patch: sem memória");
  ZSTD_CCtx* c = contexto.get();
  Conferir(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, kNivel), "criar o patch");
  Conferir(ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, janela), "criar o patch");
  // Finds matches far back in the base, which the short search of a fast level would miss.
  Conferir(ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1), "criar o patch");
  // Puts a checksum in the frame, so that decoding fails on damaged data or on a wrong base.
  Conferir(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1), "criar o patch");
  // The prefix is referenced, not copied, and holds for the next frame only: base must stay
  // unchanged until the compression below is done.
  Conferir(ZSTD_CCtx_refPrefix(c, base.data(), base.size()), "criar o patch");
  // Room for the worst case, so the compression cannot run out of space; the string is cut to the
  // real length afterwards.
  std::string patch(ZSTD_compressBound(novo.size()), '\0');
  const std::size_t tamanho =
      ZSTD_compress2(c, patch.data(), patch.size(), novo.data(), novo.size());
  Conferir(tamanho, "criar o patch");
  patch.resize(tamanho);
  return patch;
}

// A failure after destino is opened leaves it partly written, for the caller to discard. A result
// shorter than tamanhoEsperado is not refused here; the returned size shows it.
TConteudo AplicarPatch(const std::string& base, const std::string& caminhoPatch,
                       const std::string& destino, std::uint64_t tamanhoEsperado,
                       const std::function<void(std::uint64_t)>& aoProgredir) {
  const int janela = JanelaDoPatch(base.size(), tamanhoEsperado);
  if (janela == 0) throw ERelease("arquivo grande demais para um patch");
  errno = 0;
  std::ifstream entrada(base::PathFromUtf8(caminhoPatch), std::ios::binary);
  if (!entrada) {
    throw ERelease("Não foi possível ler " + caminhoPatch + ": " + std::strerror(errno));
  }
  // Opened after the window and the patch have been checked, because opening empties whatever
  // destino held.
  std::ofstream saida(base::PathFromUtf8(destino), std::ios::binary | std::ios::trunc);
  if (!saida) throw ERelease("Não foi possível criar " + destino + ": " + std::strerror(errno));

  std::unique_ptr<ZSTD_DCtx, TLiberaDCtx> contexto(ZSTD_createDCtx());
  if (!contexto) throw ERelease("Falha do zstd ao aplicar o patch: sem memória");
  ZSTD_DCtx* d = contexto.get();
  // A frame that asks for a larger window than these sizes need is refused before any
  // memory is taken for it.
  Conferir(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, janela), "aplicar o patch");
  // As in CriarPatch, base is only referenced and must be the same bytes the patch was made from.
  Conferir(ZSTD_DCtx_refPrefix(d, base.data(), base.size()), "aplicar o patch");

  TStreamDigests resumo(TDigestKinds::Sha256);
  std::vector<char> blocoEntrada(ZSTD_DStreamInSize());
  std::vector<char> blocoSaida(ZSTD_DStreamOutSize());
  std::uint64_t escritos = 0;
  // Starting at 1 makes an empty patch file end as truncated instead of passing for a complete
  // one.
  std::size_t falta = 1;  // 0 once a whole frame is decoded
  while (entrada.read(blocoEntrada.data(), static_cast<std::streamsize>(blocoEntrada.size())) ||
         entrada.gcount() > 0) {
    ZSTD_inBuffer in{blocoEntrada.data(), static_cast<std::size_t>(entrada.gcount()), 0};
    while (in.pos < in.size) {
      // Tested before decoding, since another call after a finished frame would start a new one.
      if (falta == 0) throw ERelease("patch com bytes depois do fim");
      ZSTD_outBuffer out{blocoSaida.data(), blocoSaida.size(), 0};
      falta = ZSTD_decompressStream(d, &out, &in);
      Conferir(falta, "aplicar o patch");
      escritos += out.pos;
      // Checked before the write, so destino cannot outgrow the expected size. With 100 expected
      // and 90 written, a block of 20 makes 110 and raises while the file still has 90.
      if (escritos > tamanhoEsperado) throw ERelease("o patch dá mais bytes que o arquivo");
      resumo.Update(blocoSaida.data(), out.pos);
      if (!saida.write(blocoSaida.data(), static_cast<std::streamsize>(out.pos))) {
        throw ERelease("Não foi possível gravar " + destino + ": " + std::strerror(errno));
      }
      // Receives the running total of bytes produced, not the size of this block; the callback may
      // be left empty.
      if (aoProgredir) aoProgredir(escritos);
    }
  }
  if (entrada.bad()) {
    throw ERelease("Não foi possível ler " + caminhoPatch + ": " + std::strerror(errno));
  }
  // The decoder may still hold output for a frame whose input has all been read.
  while (falta != 0) {
    ZSTD_inBuffer in{nullptr, 0, 0};
    ZSTD_outBuffer out{blocoSaida.data(), blocoSaida.size(), 0};
    falta = ZSTD_decompressStream(d, &out, &in);
    Conferir(falta, "aplicar o patch");
    // With no input left, a pass that yields nothing while the frame is still open can make no
    // progress. Without this test the loop would not end.
    if (out.pos == 0 && falta != 0) throw ERelease("patch truncado");
    escritos += out.pos;
    if (escritos > tamanhoEsperado) throw ERelease("o patch dá mais bytes que o arquivo");
    resumo.Update(blocoSaida.data(), out.pos);
    saida.write(blocoSaida.data(), static_cast<std::streamsize>(out.pos));
  }
  // The writes of the last loop are not tested one by one: a failed stream stays failed, so the
  // test after this close catches them along with the final flush.
  saida.close();
  if (!saida) throw ERelease("Não foi possível gravar " + destino + ": " + std::strerror(errno));
  return DoResumo(resumo);
}

TConteudo Sha256DosBytes(const std::string& bytes) {
  TStreamDigests resumo(TDigestKinds::Sha256);
  resumo.Update(bytes.data(), bytes.size());
  return DoResumo(resumo);
}

}  // namespace release
