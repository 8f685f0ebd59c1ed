#pragma once
// The release manifest: what the maker published, signed as a whole. Written as
//
//   {
//     "sequence": 2,
//     "created": "2026-12-15T09:37:45Z",
//     "keys": {
//       "20.1/OrvantaERP.exe": {"sha256": "<64 hex>", "size": 123,
//         "patch": {"key": "20.1/OrvantaERP.exe.<base>.zst", "size": 45,
//                   "sha256": "<64 hex>", "base_sha256": "<64 hex>"}}
//     },
//     "urls": {
//       "https://downloads.example.com/migracao.zip": {"sha256": "<64 hex>", "size": 5}
//     }
//   }
//
// "keys" are bucket keys, "urls" the full addresses of files of the maker's download site.
// "patch", optional and only under "keys", is a zstd patch that turns the file whose SHA-256
// is "base_sha256" into this key's content.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace release {

inline const char kChaveManifesto[] = "manifest.json";
inline const char kChaveAssinatura[] = "manifest.json.sig";

struct TPatchManifesto {
  std::string chave;  // a bucket key
  std::uint64_t size = 0;
  std::string sha256hex;      // of the patch
  std::string baseSha256hex;  // of the file it applies to
  bool operator==(const TPatchManifesto&) const = default;
};

struct TEntradaManifesto {
  std::string sha256hex;  // lower-case
  std::uint64_t size = 0;
  std::optional<TPatchManifesto> patch = std::nullopt;
  bool operator==(const TEntradaManifesto&) const = default;
};

struct TManifesto {
  std::uint64_t sequencia = 0;  // 1 for the first publication, then one more each time
  std::string criado;           // UTC, "yyyy-mm-ddThh:mm:ssZ"
  std::map<std::string, TEntradaManifesto> chaves;
  std::map<std::string, TEntradaManifesto> enderecos;
  bool operator==(const TManifesto&) const = default;
};

// One text for one manifest: members and entries always in the same order and layout.
// Raises EManifestoInvalido for a value the reader would refuse.
std::string SerializarManifesto(const TManifesto& manifesto);
// Reads a manifest; anything that is not exactly the form above (JSON with duplicate,
// missing or unknown members, other types, numbers that are not plain non-negative
// integers, malformed UTF-8 or escapes, a byte-order mark, text after the end) raises
// EManifestoInvalido.
TManifesto LerManifesto(const std::string& bytes);
// True for a bucket key the manifest can list: UTF-8, not empty, not starting with "/",
// and neither the manifest nor its signature.
bool ChaveValidaManifesto(const std::string& chave);
// True for a download-site address the manifest can list: UTF-8, https:// and a host.
bool EnderecoValidoManifesto(const std::string& endereco);
// True for a time in the manifest's form, "yyyy-mm-ddThh:mm:ssZ", each field in its range.
bool MomentoValidoManifesto(const std::string& texto);
// The one clock's time in the manifest's form.
std::string MomentoManifesto();

}  // namespace release
