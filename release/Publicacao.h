#pragma once
// The maker's publishing: every file of a folder goes to the bucket under the same relative
// key, then a new signed manifest is written last.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "release/ArmazenamentoRelease.h"
#include "release/Manifesto.h"

namespace release {

struct TProgressoPublicacao {
  std::size_t arquivo = 0;   // 1 for the first file
  std::size_t arquivos = 0;  // files to send
  std::string chave;
  bool enviado = false;             // false as the file starts, true once the store holds it
  std::uint64_t bytesEnviados = 0;  // of every file, this one included once sent
  std::uint64_t bytesTotal = 0;
};
using TAoProgredir = std::function<void(const TProgressoPublicacao&)>;

// A file of the maker's download site: the manifest lists it by its full address, with the
// digest of the local copy that was (or will be) put there. It is not sent to the bucket.
struct TArquivoSite {
  std::string endereco;  // https://...
  std::string caminho;   // the local copy
};

struct TOpcoesPublicacao {
  // The file of --chave-privada: never sent, whatever it holds.
  std::string caminhoChavePrivada;
  // --validade: the manifest expires this many days after it is made. Nothing: it keeps the
  // expiry the previous manifest had, or has none (the command line always gives one).
  std::optional<unsigned> diasValidade;
  // --nova-chave: the new key's PEM and its file (never sent either). With it, the current
  // key states the change in the bucket (TrocaChave.h) and the new key signs the manifest.
  std::string novaChavePem;
  std::string caminhoNovaChave;
  // The maker's explicit word that a lost manifest may restart at sequence 1 when no earlier
  // version of it verifies with the key.
  bool novaSequencia = false;
  // --base, newest first: folders of previous builds (same layout as the one published).
  // Each changed file of at least 1 MiB gets a patch from its copy in each of them; without
  // any, from the versions the bucket keeps of its key.
  std::vector<std::string> pastasBase;
  // --bases: how many previous builds of each file get a patch.
  std::size_t basesPorArquivo = 3;
  // One line for each file left out, a recovered sequence, another publication met, each
  // patch published or not.
  std::function<void(const std::string&)> aviso;
};

// Reads a list of download-site files: one "ADDRESS PATH" a line, the address without
// blanks, then the path (relative paths start at the list's folder); blank lines and lines
// starting with "#" are passed over. Raises ERelease naming the line that is neither.
std::vector<TArquivoSite> LerListaSite(const std::string& caminhoLista);

// Sends every file under `pasta` (keys relative to it, with "/"), each checked against the
// store's record once sent, then merges the previous manifest's entries with the new ones
// (new ones win), numbers the manifest one above the previous, and writes manifest.json and
// then manifest.json.sig. Nothing is sent when the key, the folder or the previous manifest
// (which must verify with the same key) is refused. Returns the manifest written.
//
// Left out of `pasta`, each with a line to `opcoes.aviso`: symbolic links (any, to a file or
// a folder, inside or outside `pasta`), what is not a regular file or lies outside `pasta`,
// private keys (PEM, OpenSSH, PuTTY or DER, told by their content) and the key file itself.
//
// A lost manifest (its latest version a delete marker, or a signature left without it) is
// continued from the newest earlier version that verifies with the key, numbered above the
// highest of them; with none, only `opcoes.novaSequencia` lets it start again at 1.
//
// When another publication writes the manifest between this one's read and write, the
// manifest is merged with what that one listed and written again, a few times at most, then
// the publication fails saying so: it never returns a manifest that lost the other's files
// or its own.
TManifesto Publicar(const std::string& pasta, const std::string& chavePrivadaPem,
                    IArmazenamentoRelease& armazenamento, const TAoProgredir& progresso,
                    const std::vector<TArquivoSite>& arquivosSite = {},
                    const TOpcoesPublicacao& opcoes = {});

// Signs the published manifest again, numbered one above it, made now, with the expiry of
// `opcoes.diasValidade` (and the key change of `opcoes.novaChavePem`), sending no file. The
// manifest must verify with the key; a lost one is continued and another publication met is
// merged, as Publicar does. Returns the manifest written.
TManifesto Renovar(const std::string& chavePrivadaPem, IArmazenamentoRelease& armazenamento,
                   const TOpcoesPublicacao& opcoes = {});

}  // namespace release
