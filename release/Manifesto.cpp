#include "release/Manifesto.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "base/Text.h"
#include "platform/Clock.h"
#include "release/ErrosRelease.h"

namespace release {

namespace {

constexpr std::size_t kProfundidadeMaxima = 3;  // root, a map of entries, an entry

[[noreturn]] void Invalido(const std::string& motivo) {
  throw EManifestoInvalido("Manifesto de release invalido: " + motivo);
}

// Length of the UTF-8 sequence starting at `texto[i]`, or 0 when it is not a valid one
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t SequenciaUtf8(const std::string& texto, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(texto[k]); };
  const unsigned char primeiro = byte(i);
  if (primeiro < 0x80) return 1;
  std::size_t tamanho = 0;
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
  if (i + tamanho > texto.size()) return 0;
  for (std::size_t k = 1; k < tamanho; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    valor = (valor << 6) | (byte(i + k) & 0x3f);
  }
  if (valor < minimo || valor > 0x10ffff || (valor >= 0xd800 && valor <= 0xdfff)) return 0;
  return tamanho;
}

bool Utf8Valido(const std::string& texto) {
  for (std::size_t i = 0; i < texto.size();) {
    const std::size_t tamanho = SequenciaUtf8(texto, i);
    if (tamanho == 0) return false;
    i += tamanho;
  }
  return true;
}

bool Sha256Hex(const std::string& texto) {
  return texto.size() == 64 && std::all_of(texto.begin(), texto.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool Digitos(const std::string& texto, std::size_t de, std::size_t quantos) {
  return std::all_of(texto.begin() + de, texto.begin() + de + quantos,
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// "yyyy-mm-ddThh:mm:ssZ" with each field in its range.
bool MomentoValido(const std::string& texto) {
  if (texto.size() != 20 || texto[4] != '-' || texto[7] != '-' || texto[10] != 'T' ||
      texto[13] != ':' || texto[16] != ':' || texto[19] != 'Z') {
    return false;
  }
  for (std::size_t de : {0, 5, 8, 11, 14, 17}) {
    if (!Digitos(texto, de, de == 0 ? 4 : 2)) return false;
  }
  const auto campo = [&](std::size_t de) { return std::stoi(texto.substr(de, 2)); };
  return campo(5) >= 1 && campo(5) <= 12 && campo(8) >= 1 && campo(8) <= 31 && campo(11) <= 23 &&
         campo(14) <= 59 && campo(17) <= 60;
}

// ---- writing ----

std::string TextoJson(const std::string& texto) {
  static const char kHex[] = "0123456789abcdef";
  std::string saida = "\"";
  for (char c : texto) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      saida += '\\';
      saida += c;
    } else if (byte < 0x20) {
      saida += "\\u00";
      saida += kHex[byte >> 4];
      saida += kHex[byte & 0x0f];
    } else {
      saida += c;
    }
  }
  return saida + "\"";
}

std::string MapaJson(const std::map<std::string, TEntradaManifesto>& mapa) {
  if (mapa.empty()) return "{}";
  std::string saida = "{\n";
  bool primeiro = true;
  for (const auto& [nome, entrada] : mapa) {
    if (!primeiro) saida += ",\n";
    primeiro = false;
    saida += "    " + TextoJson(nome) + ": {\"sha256\": " + TextoJson(entrada.sha256hex) +
             ", \"size\": " + std::to_string(entrada.size) + "}";
  }
  return saida + "\n  }";
}

// ---- reading: a strict JSON reader of what a manifest may hold ----

struct TValor {
  enum class TTipo { Objeto, Texto, Inteiro } tipo = TTipo::Texto;
  std::string texto;
  std::uint64_t inteiro = 0;
  std::vector<std::pair<std::string, TValor>> membros;  // in document order, names unique
};

class TLeitorJson {
 public:
  explicit TLeitorJson(const std::string& texto) : FTexto(texto) {}

  TValor Documento() {
    if (!Utf8Valido(FTexto)) Invalido("o texto nao e UTF-8 valido");
    Espacos();
    TValor raiz = Valor(0);
    Espacos();
    if (FPosicao != FTexto.size()) Falha("texto depois do fim do documento");
    return raiz;
  }

 private:
  [[noreturn]] void Falha(const std::string& motivo) const {
    Invalido(motivo + " (posicao " + std::to_string(FPosicao) + ")");
  }

  bool Fim() const { return FPosicao >= FTexto.size(); }
  char Atual() const { return Fim() ? '\0' : FTexto[FPosicao]; }

  void Espacos() {
    while (!Fim() && (Atual() == ' ' || Atual() == '\t' || Atual() == '\n' || Atual() == '\r')) {
      ++FPosicao;
    }
  }

  void Esperar(char c) {
    if (Atual() != c) Falha(std::string("esperado '") + c + "'");
    ++FPosicao;
  }

  TValor Valor(std::size_t profundidade) {
    TValor valor;
    if (Atual() == '{') {
      if (profundidade >= kProfundidadeMaxima) Falha("objetos aninhados demais");
      valor.tipo = TValor::TTipo::Objeto;
      valor.membros = Membros(profundidade);
    } else if (Atual() == '"') {
      valor.tipo = TValor::TTipo::Texto;
      valor.texto = Texto();
    } else if (Atual() >= '0' && Atual() <= '9') {
      valor.tipo = TValor::TTipo::Inteiro;
      valor.inteiro = Inteiro();
    } else {
      Falha("valor nao permitido");
    }
    return valor;
  }

  std::vector<std::pair<std::string, TValor>> Membros(std::size_t profundidade) {
    std::vector<std::pair<std::string, TValor>> membros;
    std::set<std::string> nomes;
    Esperar('{');
    Espacos();
    if (Atual() == '}') {
      ++FPosicao;
      return membros;
    }
    for (;;) {
      Espacos();
      if (Atual() != '"') Falha("esperado o nome de um membro");
      std::string nome = Texto();
      if (!nomes.insert(nome).second) Falha("membro repetido " + TextoJson(nome));
      Espacos();
      Esperar(':');
      Espacos();
      membros.emplace_back(std::move(nome), Valor(profundidade + 1));
      Espacos();
      if (Atual() == ',') {
        ++FPosicao;
        continue;
      }
      Esperar('}');
      return membros;
    }
  }

  std::uint64_t Inteiro() {
    const std::size_t inicio = FPosicao;
    std::uint64_t valor = 0;
    while (!Fim() && Atual() >= '0' && Atual() <= '9') {
      const unsigned digito = static_cast<unsigned>(Atual() - '0');
      if (valor > (UINT64_MAX - digito) / 10) Falha("numero grande demais");
      valor = valor * 10 + digito;
      ++FPosicao;
    }
    if (FPosicao - inicio > 1 && FTexto[inicio] == '0') Falha("numero com zero a esquerda");
    if (Atual() == '.' || Atual() == 'e' || Atual() == 'E') Falha("numero nao inteiro");
    return valor;
  }

  unsigned Hex4() {
    if (FPosicao + 4 > FTexto.size()) Falha("escape \\u incompleto");
    unsigned valor = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = FTexto[FPosicao++];
      if (!std::isxdigit(static_cast<unsigned char>(c))) Falha("escape \\u invalido");
      valor = valor * 16 + static_cast<unsigned>(std::stoi(std::string(1, c), nullptr, 16));
    }
    return valor;
  }

  unsigned PontoEscapado() {
    unsigned ponto = Hex4();
    if (ponto >= 0xdc00 && ponto <= 0xdfff) Falha("surrogate baixo isolado");
    if (ponto >= 0xd800 && ponto <= 0xdbff) {
      if (FTexto.compare(FPosicao, 2, "\\u") != 0) Falha("surrogate alto isolado");
      FPosicao += 2;
      const unsigned baixo = Hex4();
      if (baixo < 0xdc00 || baixo > 0xdfff) Falha("surrogate alto isolado");
      ponto = 0x10000 + ((ponto - 0xd800) << 10) + (baixo - 0xdc00);
    }
    if (ponto == 0) Falha("caractere nulo");
    return ponto;
  }

  std::string Texto() {
    Esperar('"');
    std::string texto;
    for (;;) {
      if (Fim()) Falha("texto sem fim");
      const char c = FTexto[FPosicao++];
      if (c == '"') return texto;
      if (static_cast<unsigned char>(c) < 0x20) Falha("caractere de controle em um texto");
      if (c != '\\') {
        texto += c;
        continue;
      }
      if (Fim()) Falha("texto sem fim");
      const char escape = FTexto[FPosicao++];
      switch (escape) {
        case '"':
          texto += '"';
          break;
        case '\\':
          texto += '\\';
          break;
        case '/':
          texto += '/';
          break;
        case 'b':
          texto += '\b';
          break;
        case 'f':
          texto += '\f';
          break;
        case 'n':
          texto += '\n';
          break;
        case 'r':
          texto += '\r';
          break;
        case 't':
          texto += '\t';
          break;
        case 'u':
          base::AppendUtf8(texto, PontoEscapado());
          break;
        default:
          Falha("escape invalido");
      }
    }
  }

  const std::string& FTexto;
  std::size_t FPosicao = 0;
};

// ---- the manifest's form ----

const TValor& Membro(const TValor& objeto, const std::string& nome, TValor::TTipo tipo,
                     const std::string& onde) {
  for (const auto& [nomeMembro, valor] : objeto.membros) {
    if (nomeMembro != nome) continue;
    if (valor.tipo != tipo) Invalido("membro " + TextoJson(nome) + " de tipo errado em " + onde);
    return valor;
  }
  Invalido("membro " + TextoJson(nome) + " ausente em " + onde);
}

void SomenteMembros(const TValor& objeto, std::initializer_list<const char*> nomes,
                    const std::string& onde) {
  for (const auto& [nome, valor] : objeto.membros) {
    if (std::find_if(nomes.begin(), nomes.end(), [&](const char* n) { return nome == n; }) ==
        nomes.end()) {
      Invalido("membro desconhecido " + TextoJson(nome) + " em " + onde);
    }
  }
}

TEntradaManifesto LerEntrada(const std::string& nome, const TValor& valor) {
  const std::string onde = TextoJson(nome);
  if (valor.tipo != TValor::TTipo::Objeto) Invalido("entrada " + onde + " nao e um objeto");
  SomenteMembros(valor, {"sha256", "size"}, onde);
  TEntradaManifesto entrada;
  entrada.sha256hex = Membro(valor, "sha256", TValor::TTipo::Texto, onde).texto;
  entrada.size = Membro(valor, "size", TValor::TTipo::Inteiro, onde).inteiro;
  if (!Sha256Hex(entrada.sha256hex)) Invalido("sha256 de " + onde + " nao tem 64 digitos hex");
  return entrada;
}

std::map<std::string, TEntradaManifesto> LerMapa(const TValor& raiz, const std::string& membro,
                                                 bool (*nomeValido)(const std::string&)) {
  std::map<std::string, TEntradaManifesto> mapa;
  for (const auto& [nome, valor] : Membro(raiz, membro, TValor::TTipo::Objeto, "raiz").membros) {
    if (!nomeValido(nome)) Invalido("nome " + TextoJson(nome) + " invalido em \"" + membro + "\"");
    mapa.emplace(nome, LerEntrada(nome, valor));
  }
  return mapa;
}

void ConferirParaGravar(const std::map<std::string, TEntradaManifesto>& mapa,
                        bool (*nomeValido)(const std::string&)) {
  for (const auto& [nome, entrada] : mapa) {
    if (!nomeValido(nome)) Invalido("nome " + TextoJson(nome) + " invalido");
    if (!Sha256Hex(entrada.sha256hex)) Invalido("sha256 de " + TextoJson(nome) + " invalido");
  }
}

}  // namespace

bool ChaveValidaManifesto(const std::string& chave) {
  return !chave.empty() && chave.front() != '/' && chave != kChaveManifesto &&
         chave != kChaveAssinatura && Utf8Valido(chave);
}

bool EnderecoValidoManifesto(const std::string& endereco) {
  return endereco.rfind("https://", 0) == 0 && endereco.size() > 8 && endereco[8] != '/' &&
         Utf8Valido(endereco);
}

std::string SerializarManifesto(const TManifesto& manifesto) {
  if (manifesto.sequencia == 0) Invalido("sequencia zero");
  if (!MomentoValido(manifesto.criado)) Invalido("momento de criacao invalido");
  ConferirParaGravar(manifesto.chaves, ChaveValidaManifesto);
  ConferirParaGravar(manifesto.enderecos, EnderecoValidoManifesto);
  return "{\n  \"sequence\": " + std::to_string(manifesto.sequencia) +
         ",\n  \"created\": " + TextoJson(manifesto.criado) +
         ",\n  \"keys\": " + MapaJson(manifesto.chaves) +
         ",\n  \"urls\": " + MapaJson(manifesto.enderecos) + "\n}\n";
}

TManifesto LerManifesto(const std::string& bytes) {
  const TValor raiz = TLeitorJson(bytes).Documento();
  if (raiz.tipo != TValor::TTipo::Objeto) Invalido("a raiz nao e um objeto");
  SomenteMembros(raiz, {"sequence", "created", "keys", "urls"}, "raiz");
  TManifesto manifesto;
  manifesto.sequencia = Membro(raiz, "sequence", TValor::TTipo::Inteiro, "raiz").inteiro;
  if (manifesto.sequencia == 0) Invalido("sequencia zero");
  manifesto.criado = Membro(raiz, "created", TValor::TTipo::Texto, "raiz").texto;
  if (!MomentoValido(manifesto.criado)) Invalido("momento de criacao invalido");
  manifesto.chaves = LerMapa(raiz, "keys", ChaveValidaManifesto);
  manifesto.enderecos = LerMapa(raiz, "urls", EnderecoValidoManifesto);
  return manifesto;
}

std::string MomentoManifesto() { return platform::clock::FormatUtc("%Y-%m-%dT%H:%M:%SZ"); }

}  // namespace release
