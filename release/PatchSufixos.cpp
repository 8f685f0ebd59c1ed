/*
 * Makes and applies binary patches that rebuild a new file from a base. Making sorts the base's
 * suffixes, scans the new file for long matches, and turns each change of alignment into a control
 * triple plus difference and extra bytes. The three streams are then compressed separately and
 * placed behind a header of sizes. Applying checks that header first, then reads the three frames
 * in parallel, with the control triples deciding how much comes from the other two and where the
 * base is read next. Both sides must agree on the order copy, extra, move within a triple, and on
 * byte arithmetic that wraps at 256.
 */
#include "release/PatchSufixos.h"

#include <divsufsort.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/Path.h"
#include "release/Delta.h"
#include "release/ErrosRelease.h"
#include "release/PatchComum.h"

namespace release::patch {

namespace {

constexpr char kMagica[8] = {'A', 'T', 'Z', 'D', 'I', 'F', '0', '1'};
// 8 + 5 * 8 = 48 bytes; the first frame starts at this offset.
constexpr std::size_t kCabecalho = sizeof kMagica + 5 * 8;
constexpr int kNivel = 19;
// Each frame's window: applying keeps three of them.
constexpr int kJanelaFrames = 23;
// Size in bytes (65536) of the read, decode and copy buffers used while applying.
constexpr std::size_t kBloco = 1 << 16;
// A new alignment must match this many bytes more than the current one to be taken.
constexpr std::int64_t kVantagemMinima = 8;
// From this length on, a match that is not taken lets the search skip half of it.
constexpr std::int64_t kSaltoLongo = 256;

void GravarU64(std::string& destino, std::uint64_t valor) {
  for (int i = 0; i < 8; ++i) destino.push_back(static_cast<char>(valor >> (8 * i)));
}

std::uint64_t LerU64(const char* bytes) {
  std::uint64_t valor = 0;
  // Goes through unsigned char because a plain char may be signed: a byte such as 0xFF would
  // otherwise sign-extend and set all the higher bits.
  for (int i = 7; i >= 0; --i) valor = (valor << 8) | static_cast<unsigned char>(bytes[i]);
  return valor;
}

// Seven bits per byte, lowest first, the high bit telling that more follow: 300 becomes 0xAC 0x02.
// TFrame::Numero reads it back.
void GravarNumero(std::string& destino, std::uint64_t valor) {
  while (valor >= 0x80) {
    destino.push_back(static_cast<char>((valor & 0x7f) | 0x80));
    valor >>= 7;
  }
  destino.push_back(static_cast<char>(valor));
}

// Puts the sign in the lowest bit so that short moves in either direction stay short numbers: 0,
// -1, 1, -2 become 0, 1, 2, 3.
std::uint64_t ZigZag(std::int64_t valor) {
  return (static_cast<std::uint64_t>(valor) << 1) ^ static_cast<std::uint64_t>(valor >> 63);
}

// The low bit becomes a mask of all zeros or all ones: 3 gives 1 ^ -1 = -2.
std::int64_t DesfazerZigZag(std::uint64_t valor) {
  return static_cast<std::int64_t>(valor >> 1) ^ -static_cast<std::int64_t>(valor & 1);
}

// Bytes `a` and `b` have in common from their start.
std::size_t Comum(const char* a, std::size_t tamanhoA, const char* b, std::size_t tamanhoB) {
  // Eight bytes at a time while they are equal, then singly to find the exact place of the
  // difference or the end of the shorter one.
  const std::size_t n = std::min(tamanhoA, tamanhoB);
  std::size_t i = 0;
  while (i + 8 <= n && std::memcmp(a + i, b + i, 8) == 0) i += 8;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// One step of applying: copy from the base, take from the extra stream, then move the base
// position. The move counts from the end of the copied bytes.
struct TTripla {
  std::uint64_t copia = 0, extra = 0;
  std::int64_t salto = 0;
};

// ---- making ----

class TDiferenciador {
 public:
  // Keeps views, so both buffers must outlive the object. The suffix indexes are saidx_t, so the
  // base's size must fit that type; CriarPatchSufixos checks the size before building this. An
  // empty base leaves no suffixes, and Achar then finds nothing.
  TDiferenciador(std::string_view base, std::string_view novo) : FBase(base), FNovo(novo) {
    FSufixos.resize(FBase.size());
    if (!FBase.empty() && divsufsort(reinterpret_cast<const sauchar_t*>(FBase.data()),
                                     FSufixos.data(), static_cast<saidx_t>(FBase.size())) != 0) {
      throw ERelease("Falha ao ordenar os sufixos da base do patch");
    }
  }

  // Walks the new file looking for places where another alignment with the base beats the current
  // one. The streams are complete once this returns, and it is meant to run once per object.
  void Diferenciar() {
    const std::int64_t tamanhoNovo = Tamanho(FNovo);
    std::int64_t busca = 0, igual = 0, posicao = 0;
    while (busca < tamanhoNovo) {
      std::int64_t pontos = 0;  // bytes of [busca, alem) that the current alignment matches
      // Jumps over the match found in the previous round and restarts the window empty there.
      std::int64_t alem = busca += igual;
      for (; busca < tamanhoNovo; ++busca) {
        Achar(busca, igual, posicao);
        // `alem` never goes back, so each byte is compared once here even though the matches of
        // successive starts overlap.
        for (; alem < busca + igual; ++alem) pontos += Alinhado(alem) ? 1 : 0;
        // The match is the current alignment going on (skip it), or clearly better.
        if ((igual == pontos && igual != 0) || igual > pontos + kVantagemMinima) break;
        // The byte at `busca` leaves the window. If it is aligned it also occurs in the base, so
        // Achar found at least one byte and the loop above already counted it; `pontos` cannot go
        // below zero.
        if (Alinhado(busca)) --pontos;
        // A long match no better than the current alignment: starts inside its first half
        // are not searched one by one, which on repetitive files would cost its length each.
        if (igual >= kSaltoLongo) {
          // With a match of 256 the next start searched is busca + 128. The skipped bytes all lie
          // before `alem`, so each aligned one was counted and has to be taken off.
          for (const std::int64_t ate = busca + igual / 2; busca + 1 < ate;) {
            if (Alinhado(++busca)) --pontos;
          }
        }
      }
      // When the match is just the current alignment going on, nothing is emitted and the stretch
      // keeps growing. The end of the file closes the last stretch.
      if (igual != pontos || busca == tamanhoNovo) Emitir(busca, posicao);
    }
    // Acrescentar holds one triple back, so the last one is still to be written.
    Descarregar();
  }

  std::string FControle, FDiferencas, FExtras;

 private:
  static std::int64_t Tamanho(std::string_view bytes) {
    return static_cast<std::int64_t>(bytes.size());
  }
  // Whether the byte at `noNovo` equals the one the current alignment pairs it with; positions
  // falling outside the base count as different.
  bool Alinhado(std::int64_t noNovo) const {
    const std::int64_t naBase = noNovo + FDeslocamento;
    return naBase >= 0 && naBase < Tamanho(FBase) && FBase[naBase] == FNovo[noNovo];
  }

  // The longest run of the base equal to the new file from `de`: binary search over the
  // suffixes, comparing past what both bounds already share.
  void Achar(std::int64_t de, std::int64_t& igual, std::int64_t& posicao) const {
    const char* agulha = FNovo.data() + de;
    const std::size_t tamanhoAgulha = FNovo.size() - static_cast<std::size_t>(de);
    const auto sufixo = [&](std::size_t i) { return FBase.data() + FSufixos[i]; };
    const auto tamanhoSufixo = [&](std::size_t i) { return FBase.size() - FSufixos[i]; };
    igual = 0, posicao = 0;
    if (FSufixos.empty()) return;
    // Suffixes [baixo, alto) may hold the insertion point; each bound's common length known.
    std::size_t baixo = 0, alto = FSufixos.size(), comumBaixo = 0, comumAlto = 0;
    // Suffixes between two sorted bounds share at least the shorter of the bounds' common lengths
    // with the needle, so comparison starts at `ja`. Starting both lengths at 0 claims nothing
    // about bounds not compared yet.
    while (alto - baixo > 1) {
      const std::size_t meio = baixo + (alto - baixo) / 2;
      const std::size_t ja = std::min(comumBaixo, comumAlto);
      const std::size_t comum =
          ja + Comum(sufixo(meio) + ja, tamanhoSufixo(meio) - ja, agulha + ja, tamanhoAgulha - ja);
      // A suffix that is wholly a prefix of the needle sorts before it. Bytes are compared
      // unsigned because divsufsort orders them that way; a signed comparison would send the
      // search to the wrong half.
      const bool menor = comum == tamanhoSufixo(meio) ||
                         (comum < tamanhoAgulha && static_cast<unsigned char>(sufixo(meio)[comum]) <
                                                       static_cast<unsigned char>(agulha[comum]));
      if (menor) {
        baixo = meio, comumBaixo = comum;
      } else {
        alto = meio, comumAlto = comum;
      }
    }
    // The longest match is next to the insertion point, on one side or the other. Both are
    // measured afresh, since suffix 0 is never a midpoint, and `alto` may still be one past the
    // end.
    for (std::size_t i : {baixo, alto}) {
      if (i >= FSufixos.size()) continue;
      const std::size_t comum = Comum(sufixo(i), tamanhoSufixo(i), agulha, tamanhoAgulha);
      if (static_cast<std::int64_t>(comum) > igual) {
        igual = static_cast<std::int64_t>(comum);
        posicao = FSufixos[i];
      }
    }
  }

  // Closes the stretch from the last alignment up to the match at `busca`/`posicao`: the
  // old alignment carried forward while it mostly matches, the new one carried backward,
  // the bytes between them taken whole.
  void Emitir(std::int64_t busca, std::int64_t posicao) {
    const std::int64_t tamanhoBase = Tamanho(FBase), tamanhoNovo = Tamanho(FNovo);
    std::int64_t frente = 0;
    // Scores each length as matches minus mismatches and keeps the best, the shorter on a tie.
    // Three matches, one miss and two matches score 1, 2, 3, 2, 3, 4, so all six bytes are taken.
    for (std::int64_t i = 0, iguais = 0, melhor = 0;
         FUltimaBusca + i < busca && FUltimaPosicao + i < tamanhoBase; ++i) {
      if (FBase[FUltimaPosicao + i] == FNovo[FUltimaBusca + i]) ++iguais;
      if (iguais * 2 - (i + 1) > melhor * 2 - frente) melhor = iguais, frente = i + 1;
    }
    std::int64_t tras = 0;
    // At the end of the new file there is no match to extend backward, so `tras` stays 0.
    if (busca < tamanhoNovo) {
      for (std::int64_t i = 1, iguais = 0, melhor = 0; busca >= FUltimaBusca + i && posicao >= i;
           ++i) {
        if (FBase[posicao - i] == FNovo[busca - i]) ++iguais;
        if (iguais * 2 - i > melhor * 2 - tras) melhor = iguais, tras = i;
      }
    }
    // Where both claim the same bytes, the split that matches most.
    if (FUltimaBusca + frente > busca - tras) {
      // `saldo` is how many more bytes the old alignment matches than the new one up to each cut.
      // In a 4-byte overlap where the old matches the first three and the new the last two, it
      // runs 1, 2, 2, 1: the cut is 2, each side gives up two bytes, and no extra bytes remain.
      const std::int64_t sobra = FUltimaBusca + frente - (busca - tras);
      std::int64_t saldo = 0, melhor = 0, corte = 0;
      for (std::int64_t i = 0; i < sobra; ++i) {
        if (FNovo[FUltimaBusca + frente - sobra + i] == FBase[FUltimaPosicao + frente - sobra + i])
          ++saldo;
        if (FNovo[busca - tras + i] == FBase[posicao - tras + i]) --saldo;
        if (saldo > melhor) melhor = saldo, corte = i + 1;
      }
      frente += corte - sobra;
      tras -= corte;
    }
    for (std::int64_t i = 0; i < frente; ++i) {
      // The subtraction wraps at 256: 0x05 over 0x07 stores 0xFE, and applying adds 0x07 back to
      // get 0x05. Equal bytes store 0, and long runs of zeros compress well.
      FDiferencas.push_back(static_cast<char>(FNovo[FUltimaBusca + i] - FBase[FUltimaPosicao + i]));
    }
    const std::int64_t extra = busca - tras - (FUltimaBusca + frente);
    FExtras.append(FNovo.substr(static_cast<std::size_t>(FUltimaBusca + frente),
                                static_cast<std::size_t>(extra)));
    // The move goes from the end of the copied base bytes to where the new alignment starts, its
    // backward part included.
    Acrescentar({static_cast<std::uint64_t>(frente), static_cast<std::uint64_t>(extra),
                 (posicao - tras) - (FUltimaPosicao + frente)});
    // The next stretch begins at the backward extension, whose bytes have not been written yet.
    FUltimaBusca = busca - tras;
    FUltimaPosicao = posicao - tras;
    FDeslocamento = posicao - busca;
  }

  // A triple that gives no byte only moves the base: its move joins the one before.
  void Acrescentar(const TTripla& tripla) {
    // The first triple has none before it and is kept even when empty: a new file whose start
    // matches the base at 500 opens with 0, 0, +500. AplicarPatchSufixos allows that case for the
    // first triple alone.
    if (FPendente && tripla.copia == 0 && tripla.extra == 0) {
      FPendente->salto += tripla.salto;
      return;
    }
    Descarregar();
    FPendente = tripla;
  }
  void Descarregar() {
    if (!FPendente) return;
    GravarNumero(FControle, FPendente->copia);
    GravarNumero(FControle, FPendente->extra);
    GravarNumero(FControle, ZigZag(FPendente->salto));
    FPendente.reset();
  }

  std::string_view FBase, FNovo;
  std::vector<saidx_t> FSufixos;
  // Start of the open stretch in the new file and in the base, and the current alignment as base
  // position minus new position.
  std::int64_t FUltimaBusca = 0, FUltimaPosicao = 0, FDeslocamento = 0;
  std::optional<TTripla> FPendente;
};

// ---- applying ----

// One of the patch's frames, read from its own stretch of the file and decoded as needed.
class TFrame {
 public:
  // Each frame opens the file for itself, so the three read positions advance independently. errno
  // is cleared so that the message cannot carry an earlier error.
  TFrame(const std::string& caminho, std::uint64_t inicio, std::uint64_t tamanho)
      : FCaminho(caminho),
        FRestante(tamanho),
        FDescompressor(NovoDescompressor(kJanelaFrames)),
        FLido(kBloco),
        FDecodificado(kBloco) {
    errno = 0;
    FArquivo.open(base::PathFromUtf8(caminho), std::ios::binary);
    if (!FArquivo || !FArquivo.seekg(static_cast<std::streamoff>(inicio))) {
      throw ERelease("Não foi possível ler " + caminho + ": " + std::strerror(errno));
    }
  }

  // Exactly `tamanho` bytes, or ERelease when the frame ends first.
  void Ler(char* destino, std::size_t tamanho) {
    while (tamanho > 0) {
      if (FPos == FFim && !Decodificar()) throw ERelease("patch truncado");
      const std::size_t parte = std::min(tamanho, FFim - FPos);
      std::memcpy(destino, FDecodificado.data() + FPos, parte);
      FPos += parte, destino += parte, tamanho -= parte;
    }
  }
  // Nine bytes give 63 bits, so a tenth may hold just the last bit: it must be 0 or 1, and no
  // eleventh is accepted.
  std::uint64_t Numero() {
    std::uint64_t valor = 0;
    for (int deslocamento = 0;; deslocamento += 7) {
      char byte = 0;
      Ler(&byte, 1);
      if (deslocamento == 63 && (byte & 0x7e) != 0) throw ERelease("patch com número inválido");
      valor |= static_cast<std::uint64_t>(byte & 0x7f) << deslocamento;
      if ((byte & 0x80) == 0) return valor;
      if (deslocamento == 63) throw ERelease("patch com número inválido");
    }
  }
  // The frame must end where its stretch ends, with nothing left over.
  void ConferirFim() {
    // Decodificar also has to run here when no byte was ever asked for: an empty stream is still a
    // frame, and this call decodes it and brings FFalta to 0.
    if (FPos < FFim || Decodificar()) throw ERelease("patch com bytes depois do fim");
    if (FFalta != 0) throw ERelease("patch truncado");
  }

 private:
  // False when the stretch gives no more bytes.
  bool Decodificar() {
    FPos = FFim = 0;
    // The decoder may take input, such as a frame header, without giving output, so it goes on
    // until there are bytes or the stretch ends.
    while (FFim == 0) {
      if (FEntrada.pos == FEntrada.size) {
        if (FRestante == 0) return false;
        const std::size_t parte =
            static_cast<std::size_t>(std::min<std::uint64_t>(kBloco, FRestante));
        if (!FArquivo.read(FLido.data(), static_cast<std::streamsize>(parte))) {
          throw ERelease("patch truncado");
        }
        FRestante -= parte;
        FEntrada = {FLido.data(), parte, 0};
      }
      // Input is left although the frame has already ended.
      if (FFalta == 0) throw ERelease("patch com bytes depois do fim");
      ZSTD_outBuffer saida{FDecodificado.data(), FDecodificado.size(), 0};
      // The result is 0 when a frame is fully decoded and flushed, otherwise a hint of the input
      // still wanted, or an error code that Conferir examines.
      FFalta = ZSTD_decompressStream(FDescompressor.get(), &saida, &FEntrada);
      Conferir(FFalta, "aplicar o patch");
      FFim = saida.pos;
    }
    return true;
  }

  std::string FCaminho;
  std::ifstream FArquivo;
  std::uint64_t FRestante;
  TDescompressor FDescompressor;
  std::vector<char> FLido, FDecodificado;
  ZSTD_inBuffer FEntrada{nullptr, 0, 0};
  std::size_t FPos = 0, FFim = 0;
  // Starts at 1 so that a stretch with no bytes counts as truncated and not as a finished frame.
  std::size_t FFalta = 1;  // 0 once the frame is whole
};

// Opens at the end to learn the file's size, which the caller needs to check that the frames fill
// the file exactly.
std::string LerCabecalho(const std::string& caminho, std::uint64_t& tamanhoArquivo) {
  errno = 0;
  std::ifstream arquivo(base::PathFromUtf8(caminho), std::ios::binary | std::ios::ate);
  if (!arquivo) throw ERelease("Não foi possível ler " + caminho + ": " + std::strerror(errno));
  tamanhoArquivo = static_cast<std::uint64_t>(arquivo.tellg());
  std::string cabecalho(kCabecalho, '\0');
  if (tamanhoArquivo < kCabecalho || !arquivo.seekg(0) ||
      !arquivo.read(cabecalho.data(), kCabecalho)) {
    throw ERelease("patch truncado");
  }
  return cabecalho;
}

}  // namespace

// Returns nothing as soon as a frame does not fit in what is left of `limite`, which covers the
// header and all the frames.
std::optional<std::string> CriarPatchSufixos(std::string_view base, std::string_view novo,
                                             std::uint64_t limite) {
  if (base.size() > kBaseMaximaSufixos)
    throw ERelease("Base grande demais para o patch de sufixos");
  TDiferenciador diferenciador(base, novo);
  diferenciador.Diferenciar();
  std::string patch(kMagica, sizeof kMagica);
  GravarU64(patch, base.size());
  GravarU64(patch, novo.size());
  std::string frames;
  for (const std::string* fluxo :
       {&diferenciador.FControle, &diferenciador.FDiferencas, &diferenciador.FExtras}) {
    const TCompressor compressor = NovoCompressor(kNivel, kJanelaFrames);
    // With a limit of 1000 and 300 bytes of frames so far, 1000 - 48 - 300 = 652 remain. The
    // comparison comes first because the unsigned subtraction would wrap.
    const std::uint64_t resta =
        limite > kCabecalho + frames.size() ? limite - kCabecalho - frames.size() : 0;
    const std::optional<std::string> frame = Comprimir(compressor.get(), *fluxo, resta);
    if (!frame) return std::nullopt;
    GravarU64(patch, frame->size());
    frames += *frame;
  }
  return patch + frames;
}

// `base` must be the very bytes the patch was made from, as the differences are added to them.
// Each violated rule ends in ERelease.
TConteudo AplicarPatchSufixos(const std::string& base, const std::string& caminhoPatch,
                              const std::string& destino, std::uint64_t tamanhoEsperado,
                              const std::function<void(std::uint64_t)>& aoProgredir) {
  std::uint64_t tamanhoArquivo = 0;
  const std::string cabecalho = LerCabecalho(caminhoPatch, tamanhoArquivo);
  if (cabecalho.compare(0, sizeof kMagica, kMagica, sizeof kMagica) != 0) {
    throw ERelease("o arquivo não é um patch de sufixos");
  }
  const char* numeros = cabecalho.data() + sizeof kMagica;
  if (LerU64(numeros) != base.size()) throw ERelease("o patch é de uma base de outro tamanho");
  if (LerU64(numeros + 8) != tamanhoEsperado) {
    throw ERelease("o patch dá um arquivo de outro tamanho");
  }
  std::uint64_t inicio[3], tamanho[3], fim = kCabecalho;
  for (int i = 0; i < 3; ++i) {
    inicio[i] = fim;
    tamanho[i] = LerU64(numeros + 16 + 8 * i);
    // `fim` never exceeds the file's size, so the subtraction cannot wrap, whereas adding an
    // arbitrary 64-bit size to `fim` first could.
    if (tamanho[i] > tamanhoArquivo - fim) throw ERelease("patch truncado");
    fim += tamanho[i];
  }
  if (fim != tamanhoArquivo) throw ERelease("patch com bytes depois do fim");

  TFrame controle(caminhoPatch, inicio[0], tamanho[0]);
  TFrame diferencas(caminhoPatch, inicio[1], tamanho[1]);
  TFrame extras(caminhoPatch, inicio[2], tamanho[2]);
  TSaida saida(destino, tamanhoEsperado);
  std::vector<char> bloco(kBloco);
  std::uint64_t naBase = 0;
  for (bool primeira = true; saida.Escritos() < tamanhoEsperado; primeira = false) {
    const std::uint64_t copia = controle.Numero(), extra = controle.Numero();
    const std::int64_t salto = DesfazerZigZag(controle.Numero());
    const std::uint64_t falta = tamanhoEsperado - saida.Escritos();
    // Every triple but the first gives bytes: the loop ends within the listed size.
    if (copia == 0 && extra == 0 && !primeira) throw ERelease("patch com controle vazio");
    // Checked in two steps because copia + extra could overflow.
    if (copia > falta || extra > falta - copia)
      throw ERelease("o patch dá mais bytes que o arquivo");
    if (copia > base.size() - naBase) throw ERelease("o patch lê além do fim da base");
    for (std::uint64_t feito = 0; feito < copia;) {
      const std::size_t parte =
          static_cast<std::size_t>(std::min<std::uint64_t>(kBloco, copia - feito));
      diferencas.Ler(bloco.data(), parte);
      const char* daBase = base.data() + naBase + feito;
      // Undoes the wrapped subtraction made in Emitir.
      for (std::size_t i = 0; i < parte; ++i) bloco[i] = static_cast<char>(bloco[i] + daBase[i]);
      saida.Gravar(bloco.data(), parte);
      feito += parte;
    }
    naBase += copia;
    for (std::uint64_t feito = 0; feito < extra;) {
      const std::size_t parte =
          static_cast<std::size_t>(std::min<std::uint64_t>(kBloco, extra - feito));
      extras.Ler(bloco.data(), parte);
      saida.Gravar(bloco.data(), parte);
      feito += parte;
    }
    // The base position stays inside the base: never wraps, never points outside.
    const std::uint64_t ate = naBase + static_cast<std::uint64_t>(salto);
    // Negating salto + 1 instead of salto avoids overflow at the smallest 64-bit value. From
    // position 10, a move of -10 passes (9 >= 10 is false) and reaches 0, while -11 is refused.
    if ((salto < 0 && static_cast<std::uint64_t>(-(salto + 1)) >= naBase) ||
        (salto > 0 && static_cast<std::uint64_t>(salto) > base.size() - naBase)) {
      throw ERelease("o patch lê além do fim da base");
    }
    naBase = ate;
    if (aoProgredir) aoProgredir(saida.Escritos());
  }
  // The loop stops at the expected size, so leftover or unfinished data in the frames shows up
  // here. For an empty result the loop never runs, and the frames must decode to nothing.
  controle.ConferirFim();
  diferencas.ConferirFim();
  extras.ConferirFim();
  return saida.Fechar();
}

}  // namespace release::patch
