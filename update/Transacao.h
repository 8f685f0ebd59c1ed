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

#include "base/Erro.h"

// Where a swapped file lies. The move to the new executable changes files outside the program
// folder too; the journal and the record name them by their place, never by a path, and the
// folders are found afresh from the system and the session at each use.
enum class TLugar { Programa, Configuracao, AreaDeTrabalho, AreaDeTrabalhoPublica };

// One file of a swap. `origem` and `backup` are relative to the program folder, where the
// journal lies; `destino` too, or it is the file's name in its place.
struct TTroca {
  std::string destino;  // the file
  std::string origem;   // the bytes that take its name; empty: the file goes away
  std::string backup;   // a free name for its current bytes; empty: there is no such file
  TLugar lugar = TLugar::Programa;
};

namespace transacao {

// The folders of the places outside the program folder, each with its trailing separator;
// empty when it cannot be told.
struct TLugares {
  std::string configuracao;
  std::string areaDeTrabalho;
  std::string areaDeTrabalhoPublica;
};

// The path of a swapped file. Throws, naming the file, when its place cannot be told or
// holds no file of that name (a place holds only the files the move writes there).
std::string Caminho(const std::string& pPasta, const TLugares& pLugares, const TTroca& pTroca);
// The file as the operator reads it: its name, and outside the program folder its place.
std::string Descricao(const TTroca& pTroca);

// Where new files wait, beside the program files, until they take their names.
inline const char* const kPreparo = ".atualizando";

// A step of Trocar that failed (its index in the swap); the files before it are back.
// Its nested cause is the step's failure.
class EFalhaTroca : public EOperacao {
 public:
  EFalhaTroca(size_t pIndice, const std::string& pTexto,
              std::optional<TCodigoErro> pCodigo = std::nullopt, std::string pArquivo = {})
      : EOperacao(pCodigo, pTexto, std::move(pArquivo)), FIndice(pIndice) {}
  size_t Indice() const { return FIndice; }

 private:
  size_t FIndice;
};

// The swap in progress, and the record of the last completed one (what an undo puts back).
inline const char* const kDiario = "atualizador.transacao";
inline const char* const kAnterior = "atualizador.anterior";
// Written when the move to OrvantaERP.exe could not be made, with the reason; gone once made.
inline const char* const kMudancaPendente = "atualizador.mudanca-pendente";

// Called before each file's step with its index; a throw fails that step. Tests use it to
// break a swap at a chosen file or to look at the folder between steps.
using TAntesDoPasso = std::function<void(size_t)>;

// What a completed swap makes of the record of the last update.
enum class TRegistro {
  Atualizacao,  // it is the last update
  Continuacao,  // it finishes the last update (the move to the new executable): it joins it
  Restauracao,  // it undoes the record: an undo, which its own undo brings back
};

// Swaps every file in order, recording each step. When a step fails, every file already
// swapped gets its old bytes back and the failure passes on with the file's name and the
// system's reason. Once complete, the swap becomes (or joins) the record of the last update.
// A file outside the program folder is copied across, never renamed: its place may be on
// another disk.
void Trocar(const std::string& pPasta, const std::vector<TTroca>& pTrocas,
            const TAntesDoPasso& pAntesDoPasso = {}, const TLugares& pLugares = {},
            TRegistro pRegistro = TRegistro::Atualizacao);

// What a killed swap left in `pPasta`: a complete one is recorded as done, any other is undone
// to the old set. Returns the lines for the operation log; none when nothing was pending.
// A journal that names anything outside its places moves nothing and stays.
std::vector<std::string> Recuperar(const std::string& pPasta, const TLugares& pLugares = {});
// True while a journal waits in `pPasta`: no other swap may start until it is settled.
bool Pendente(const std::string& pPasta);
// Removes the half-written records that a process killed while writing one left.
void LimparRegistrosIncompletos(const std::string& pPasta);

// The record of the last update: its files, each with the backup that holds its bytes from
// before (`backup` empty: it had none), `origem` empty; none when there was no swap. Throws,
// naming the record, when it names anything outside its places.
struct TAnterior {
  std::vector<TTroca> trocas;
  bool restauracao = false;  // the record is of an undo: undoing it brings the update back
};
TAnterior Anterior(const std::string& pPasta);
std::vector<TTroca> UltimaTroca(const std::string& pPasta);

}  // namespace transacao
