/*
 * Turns a release manifest into text and back, holding both directions to the same rules. Reading
 * goes from raw bytes (byte-order mark, UTF-8) to the JSON parser, whose callback refuses repeated
 * names, lists and deep nesting, and then through the nested readers that fill TManifesto. Writing
 * checks the whole structure first, then builds JSON whose member order is fixed. Either way a
 * broken rule ends in Invalido, which throws, so a caller gets a complete manifest or an
 * exception. The helpers share no state; the parser callback alone keeps some, for the length of
 * one parse.
 */
#include "release/Manifesto.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "platform/Clock.h"
#include "release/ErrosRelease.h"
#include "release/Validade.h"

namespace release {

namespace {

constexpr std::size_t kProfundidadeMaxima = 4;  // root, a map of entries, an entry, a patch

// Being noreturn, it lets callers use what they have just checked without a return or else after
// the call.
[[noreturn]] void Invalido(const std::string& motivo) {
  throw EManifestoInvalido("Manifesto de release inválido: " + motivo);
}

// Length of the UTF-8 sequence starting at `texto[i]`, or 0 when it is not a valid one
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t SequenciaUtf8(const std::string& texto, std::size_t i) {
  // The cast matters: where char is signed, a byte such as 0xC3 would be negative and the
  // comparisons below would fail.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(texto[k]); };
  const unsigned char primeiro = byte(i);
  if (primeiro < 0x80) return 1;
  std::size_t tamanho = 0;
  // `minimo` is the smallest value that needs this many bytes; a lower result means an overlong
  // form. For C3 A9, 0xC3 & 0x1f is 3, and (3 << 6) | 0x29 gives 0xE9, above 0x80, so it passes.
  // C0 80 gives 0 and is refused.
  unsigned minimo = 0, valor = 0;
  if ((primeiro & 0xe0) == 0xc0) {
    tamanho = 2, minimo = 0x80, valor = primeiro & 0x1f;
  } else if ((primeiro & 0xf0) == 0xe0) {
    tamanho = 3, minimo = 0x800, valor = primeiro & 0x0f;
  } else if ((primeiro & 0xf8) == 0xf0) {
    tamanho = 4, minimo = 0x10000, valor = primeiro & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused here, before the loop reads its
  // continuation bytes.
  if (i + tamanho > texto.size()) return 0;
  for (std::size_t k = 1; k < tamanho; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    valor = (valor << 6) | (byte(i + k) & 0x3f);
  }
  if (valor < minimo || valor > 0x10ffff || (valor >= 0xd800 && valor <= 0xdfff)) return 0;
  return tamanho;
}

bool Utf8Valido(const std::string& texto) {
  // Advances by whole sequences, so a stray continuation byte is met as a first byte and refused.
  // Empty text is valid.
  for (std::size_t i = 0; i < texto.size();) {
    const std::size_t tamanho = SequenciaUtf8(texto, i);
    if (tamanho == 0) return false;
    i += tamanho;
  }
  return true;
}

// Upper-case digits are refused, so a digest has one spelling and can be compared as plain text.
bool Sha256Hex(const std::string& texto) {
  return texto.size() == 64 && std::all_of(texto.begin(), texto.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The caller must make sure `de + quantos` lies inside the text; MomentoValidoManifesto checks the
// length of 20 first.
bool Digitos(const std::string& texto, std::size_t de, std::size_t quantos) {
  return std::all_of(texto.begin() + de, texto.begin() + de + quantos,
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

bool MomentoValidoManifesto(const std::string& texto) {
  if (texto.size() != 20 || texto[4] != '-' || texto[7] != '-' || texto[10] != 'T' ||
      texto[13] != ':' || texto[16] != ':' || texto[19] != 'Z') {
    return false;
  }
  // These are the offsets where the fields start: the year at 0 has four digits, the others two.
  for (std::size_t de : {0, 5, 8, 11, 14, 17}) {
    if (!Digitos(texto, de, de == 0 ? 4 : 2)) return false;
  }
  // std::stoi cannot throw here, since the loop above has proved both characters to be digits. For
  // the same reason hour, minute and second need no lower bound.
  const auto campo = [&](std::size_t de) { return std::stoi(texto.substr(de, 2)); };
  // Second 60 is accepted, as in a leap second.
  return campo(5) >= 1 && campo(5) <= 12 && campo(8) >= 1 && campo(8) <= 31 && campo(11) <= 23 &&
         campo(14) <= 59 && campo(17) <= 60;
}

namespace {

using TJson = nlohmann::json;
using TJsonOrdenado = nlohmann::ordered_json;

// Quotes and escapes a name for an error message. Names that failed the UTF-8 check come through
// here too, and the `replace` handler keeps dump from throwing its own exception on them.
std::string Citado(const std::string& texto) {
  return TJson(texto).dump(-1, ' ', false, TJson::error_handler_t::replace);
}

// ---- writing ----

TJsonOrdenado EntradaJson(const TEntradaManifesto& entrada) {
  // Each inner pair starts with a string, so the library builds an object, and ordered_json keeps
  // the members in the order written here.
  TJsonOrdenado json = {{"sha256", entrada.sha256hex}, {"size", entrada.size}};
  if (entrada.patch) {
    json["patch"] = {{"key", entrada.patch->chave},
                     {"size", entrada.patch->size},
                     {"sha256", entrada.patch->sha256hex},
                     {"base_sha256", entrada.patch->baseSha256hex}};
  }
  return json;
}

TJsonOrdenado MapaJson(const std::map<std::string, TEntradaManifesto>& mapa) {
  // Starting from an explicit object makes an empty map come out as {}, which the reader accepts,
  // instead of null. The std::map supplies the entries already sorted by name.
  TJsonOrdenado json = TJsonOrdenado::object();
  for (const auto& [nome, entrada] : mapa) json[nome] = EntradaJson(entrada);
  return json;
}

// ---- reading ----

// The JSON parser keeps the last of two members with one name; a signed manifest where two
// readers could see different values is refused instead.
class TMembrosUnicos {
 public:
  // Keeps one set of names for each object still open, pushed at its start and popped at its end,
  // so the same name may appear in two different objects but not twice in one. Returning true
  // tells the parser to keep the value.
  bool operator()(int profundidade, TJson::parse_event_t evento, TJson& valor) {
    switch (evento) {
      case TJson::parse_event_t::object_start:
        // The parser counts the root as depth 0, so a patch opens at depth 3 and an object inside
        // it, at 4, is refused.
        if (profundidade >= static_cast<int>(kProfundidadeMaxima))
          Invalido("objetos aninhados demais");
        FNomes.emplace_back();
        break;
      case TJson::parse_event_t::object_end:
        FNomes.pop_back();
        break;
      case TJson::parse_event_t::key:
        if (!FNomes.back().insert(valor.get<std::string>()).second)
          Invalido("membro repetido " + Citado(valor.get<std::string>()));
        break;
      case TJson::parse_event_t::array_start:
        Invalido("valor não permitido (lista)");
      case TJson::parse_event_t::value:
        // Strings and numbers pass here; Membro later checks that each has the type its place
        // requires.
        if (valor.is_boolean() || valor.is_null()) Invalido("valor não permitido");
        break;
      default:
        break;
    }
    return true;
  }

 private:
  std::vector<std::set<std::string>> FNomes;
};

const TJson& Membro(const TJson& objeto, const char* nome, TJson::value_t tipo,
                    const std::string& onde) {
  // The reference returned points into `objeto`, which must outlive it.
  const auto membro = objeto.find(nome);
  if (membro == objeto.end()) Invalido("membro " + Citado(nome) + " ausente em " + onde);
  // A negative or fractional number, or one past 64 bits, is no count.
  if (tipo == TJson::value_t::number_unsigned &&
      (membro->is_number_float() || membro->is_number_integer()) && !membro->is_number_unsigned())
    Invalido("número não inteiro, negativo ou grande demais em " + onde);
  // The comparison is exact: the parser stores a plain non-negative integer as number_unsigned, so
  // -1 (signed) and 1.0 (float) do not match.
  if (membro->type() != tipo) Invalido("membro " + Citado(nome) + " de tipo errado em " + onde);
  return *membro;
}

// Together with Membro this fixes an object's form: Membro refuses what is missing, this refuses
// what is extra.
void SomenteMembros(const TJson& objeto, std::initializer_list<const char*> nomes,
                    const std::string& onde) {
  for (const auto& [nome, valor] : objeto.items()) {
    if (std::find_if(nomes.begin(), nomes.end(), [&](const char* n) { return nome == n; }) ==
        nomes.end()) {
      Invalido("membro desconhecido " + Citado(nome) + " em " + onde);
    }
  }
}

std::string Texto(const TJson& objeto, const char* nome, const std::string& onde) {
  std::string texto = Membro(objeto, nome, TJson::value_t::string, onde).get<std::string>();
  if (texto.find('\0') != std::string::npos) Invalido("caractere nulo em " + onde);
  return texto;
}

std::uint64_t Inteiro(const TJson& objeto, const char* nome, const std::string& onde) {
  return Membro(objeto, nome, TJson::value_t::number_unsigned, onde).get<std::uint64_t>();
}

std::string Sha256De(const TJson& objeto, const char* nome, const std::string& onde) {
  std::string sha = Texto(objeto, nome, onde);
  if (!Sha256Hex(sha)) Invalido(std::string(nome) + " de " + onde + " não tem 64 dígitos hex");
  return sha;
}

TPatchManifesto LerPatch(const TJson& valor, const std::string& onde) {
  if (!valor.is_object()) Invalido("patch de " + onde + " não é um objeto");
  SomenteMembros(valor, {"key", "size", "sha256", "base_sha256"}, "patch de " + onde);
  TPatchManifesto patch;
  patch.chave = Texto(valor, "key", "patch de " + onde);
  if (!ChaveValidaManifesto(patch.chave)) Invalido("chave do patch de " + onde + " inválida");
  patch.size = Inteiro(valor, "size", "patch de " + onde);
  patch.sha256hex = Sha256De(valor, "sha256", "patch de " + onde);
  patch.baseSha256hex = Sha256De(valor, "base_sha256", "patch de " + onde);
  return patch;
}

TEntradaManifesto LerEntrada(const std::string& nome, const TJson& valor, bool comPatch) {
  const std::string onde = Citado(nome);
  if (!valor.is_object()) Invalido("entrada " + onde + " não é um objeto");
  if (comPatch) {
    // Under "urls" the list leaves "patch" out, so one there is refused as unknown before the
    // lookup below could read it.
    SomenteMembros(valor, {"sha256", "size", "patch"}, onde);
  } else {
    SomenteMembros(valor, {"sha256", "size"}, onde);
  }
  TEntradaManifesto entrada;
  entrada.sha256hex = Sha256De(valor, "sha256", onde);
  entrada.size = Inteiro(valor, "size", onde);
  if (const auto patch = valor.find("patch"); patch != valor.end()) {
    entrada.patch = LerPatch(*patch, onde);
  }
  return entrada;
}

std::map<std::string, TEntradaManifesto> LerMapa(const TJson& raiz, const char* membro,
                                                 bool (*nomeValido)(const std::string&),
                                                 bool comPatch) {
  std::map<std::string, TEntradaManifesto> mapa;
  for (const auto& [nome, valor] : Membro(raiz, membro, TJson::value_t::object, "raiz").items()) {
    // The name is checked before its entry is read, with the rule the caller passes for this map.
    if (!nomeValido(nome)) Invalido("nome " + Citado(nome) + " inválido em " + Citado(membro));
    // emplace would silently keep the first of two equal names, but TMembrosUnicos has already
    // refused such input.
    mapa.emplace(nome, LerEntrada(nome, valor, comPatch));
  }
  return mapa;
}

// Applies the readers' rules to a structure built in memory, so that a bad name, digest or
// misplaced patch stops the writing.
void ConferirParaGravar(const std::map<std::string, TEntradaManifesto>& mapa,
                        bool (*nomeValido)(const std::string&), bool comPatch) {
  for (const auto& [nome, entrada] : mapa) {
    if (!nomeValido(nome)) Invalido("nome " + Citado(nome) + " inválido");
    if (!Sha256Hex(entrada.sha256hex)) Invalido("sha256 de " + Citado(nome) + " inválido");
    if (!entrada.patch) continue;
    if (!comPatch) Invalido("patch de " + Citado(nome) + " fora de \"keys\"");
    if (!ChaveValidaManifesto(entrada.patch->chave) || !Sha256Hex(entrada.patch->sha256hex) ||
        !Sha256Hex(entrada.patch->baseSha256hex))
      Invalido("patch de " + Citado(nome) + " inválido");
  }
}

}  // namespace

bool ChaveValidaManifesto(const std::string& chave) {
  return !chave.empty() && chave.front() != '/' && chave != kChaveManifesto &&
         chave != kChaveAssinatura && chave.find('\0') == std::string::npos && Utf8Valido(chave);
}

bool EnderecoValidoManifesto(const std::string& endereco) {
  return endereco.rfind("https://", 0) == 0 && endereco.size() > 8 && endereco[8] != '/' &&
         endereco.find('\0') == std::string::npos && Utf8Valido(endereco);
}

std::string SerializarManifesto(const TManifesto& manifesto) {
  // The checks all run before any JSON is built, so a refused manifest yields no partial text.
  if (manifesto.sequencia == 0) Invalido("sequência zero");
  if (!MomentoValidoManifesto(manifesto.criado)) Invalido("momento de criação inválido");
  ConferirParaGravar(manifesto.chaves, ChaveValidaManifesto, true);
  ConferirParaGravar(manifesto.enderecos, EnderecoValidoManifesto, false);
  ValidadeDoManifesto(manifesto);
  const TJsonOrdenado json = {{"sequence", manifesto.sequencia},
                              {"created", manifesto.criado},
                              {"keys", MapaJson(manifesto.chaves)},
                              {"urls", MapaJson(manifesto.enderecos)}};
  // Fixed indentation and the final newline are part of the text: changing either changes the
  // bytes a signature covers.
  return json.dump(2) + "\n";
}

TManifesto LerManifesto(const std::string& bytes) {
  // The parser would pass over a byte-order mark; no writer of manifests puts one.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) Invalido("marca de ordem de bytes no início");
  if (!Utf8Valido(bytes)) Invalido("o texto não é UTF-8 válido");
  TJson raiz;
  try {
    // The last two arguments ask for exceptions and refuse comments. Failures raised by
    // TMembrosUnicos are not JSON exceptions, so they pass the catch below with their own message.
    raiz = TJson::parse(bytes, TMembrosUnicos(), true, false);
  } catch (const TJson::exception& erro) {
    Invalido(std::string("JSON mal formado: ") + erro.what());
  }
  if (!raiz.is_object()) Invalido("a raiz não é um objeto");
  SomenteMembros(raiz, {"sequence", "created", "keys", "urls"}, "raiz");
  TManifesto manifesto;
  manifesto.sequencia = Inteiro(raiz, "sequence", "raiz");
  if (manifesto.sequencia == 0) Invalido("sequência zero");
  manifesto.criado = Texto(raiz, "created", "raiz");
  if (!MomentoValidoManifesto(manifesto.criado)) Invalido("momento de criação inválido");
  manifesto.chaves = LerMapa(raiz, "keys", ChaveValidaManifesto, true);
  manifesto.enderecos = LerMapa(raiz, "urls", EnderecoValidoManifesto, false);
  // Runs last because it takes the whole manifest, with both maps filled.
  ValidadeDoManifesto(manifesto);
  return manifesto;
}

std::string MomentoManifesto() { return platform::clock::FormatUtc("%Y-%m-%dT%H:%M:%SZ"); }

}  // namespace release
