#pragma once
// A set of program files replaced as one. Every new file is already whole beside the
// installation before the first one takes its name; a journal beside the executable records
// the swap step by step, so that a failure, or a process killed at any moment, ends with the
// whole old set or the whole new one: the next start of the updater completes or undoes what
// a killed swap left.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// One file of a swap. Paths are relative to the program folder, where the journal lies.
struct TTroca {
  std::string destino;  // the program file
  std::string origem;   // the bytes that take its name; empty: the file goes away
  std::string backup;   // a free name for its current bytes; empty: there is no such file
};

namespace transacao {

// A step of Trocar that failed (its index in the swap); the files before it are back.
class EFalhaTroca : public std::runtime_error {
 public:
  EFalhaTroca(size_t pIndice, const std::string& pTexto)
      : std::runtime_error(pTexto), FIndice(pIndice) {}
  size_t Indice() const { return FIndice; }

 private:
  size_t FIndice;
};

// The swap in progress, and the record of the last completed one (what an undo puts back).
inline const char* const kDiario = "atualizador.transacao";
inline const char* const kAnterior = "atualizador.anterior";

// Called before each file's step with its index; a throw fails that step. Tests use it to
// break a swap at a chosen file or to look at the folder between steps.
using TAntesDoPasso = std::function<void(size_t)>;

// Swaps every file in order, recording each step. When a step fails, every file already
// swapped gets its old bytes back and the failure passes on with the file's name and the
// system's reason. Once complete, the swap becomes the record of the last completed one.
void Trocar(const std::string& pPasta, const std::vector<TTroca>& pTrocas,
            const TAntesDoPasso& pAntesDoPasso = {});

// What a killed swap left in `pPasta`: a complete one is recorded as done, any other is undone
// to the old set. Returns the lines for the operation log; none when nothing was pending.
// A journal that names anything outside the folder moves nothing and stays.
std::vector<std::string> Recuperar(const std::string& pPasta);
// True while a journal waits in `pPasta`: no other swap may start until it is settled.
bool Pendente(const std::string& pPasta);
// Removes the half-written records that a process killed while writing one left.
void LimparRegistrosIncompletos(const std::string& pPasta);

// The files of the last completed swap, each with the backup that holds its bytes from before
// that swap (`backup` empty: it had none); `origem` is empty. None when there was no swap.
// Throws, naming the record, when it names anything outside the folder.
std::vector<TTroca> UltimaTroca(const std::string& pPasta);

}  // namespace transacao
