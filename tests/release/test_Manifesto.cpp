// The manifest's one text and its strict reader.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/Clock.h"
#include "release/Conteudo.h"
#include "release/ErrosRelease.h"
#include "release/Manifesto.h"
#include "release/Validade.h"

using namespace release;

namespace {

const std::string kSha1(64, 'a');
const std::string kSha2(64, 'b');

TManifesto Exemplo() {
  TManifesto manifesto;
  manifesto.sequencia = 7;
  manifesto.criado = "2026-12-15T09:37:45Z";
  manifesto.chaves["20.1/VEK.exe"] = {kSha1, 123};
  manifesto.chaves["instalacao/dll.zip"] = {kSha2, 0};
  manifesto.enderecos["https://downloads.example.com/migracao.zip"] = {kSha1,
                                                                       18446744073709551615u};
  return manifesto;
}

const std::string kTextoExemplo =
    "{\n"
    "  \"sequence\": 7,\n"
    "  \"created\": \"2026-12-15T09:37:45Z\",\n"
    "  \"keys\": {\n"
    "    \"20.1/VEK.exe\": {\n"
    "      \"sha256\": \"" +
    kSha1 +
    "\",\n"
    "      \"size\": 123\n"
    "    },\n"
    "    \"instalacao/dll.zip\": {\n"
    "      \"sha256\": \"" +
    kSha2 +
    "\",\n"
    "      \"size\": 0\n"
    "    }\n"
    "  },\n"
    "  \"urls\": {\n"
    "    \"https://downloads.example.com/migracao.zip\": {\n"
    "      \"sha256\": \"" +
    kSha1 +
    "\",\n"
    "      \"size\": 18446744073709551615\n"
    "    }\n"
    "  }\n"
    "}\n";

// The form the first writer gave manifests; installations meet it in buckets published
// before, so it reads as it always did.
const std::string kTextoAntigo =
    "{\n"
    "  \"sequence\": 7,\n"
    "  \"created\": \"2026-12-15T09:37:45Z\",\n"
    "  \"keys\": {\n"
    "    \"20.1/VEK.exe\": {\"sha256\": \"" +
    kSha1 +
    "\", \"size\": 123},\n"
    "    \"instalacao/dll.zip\": {\"sha256\": \"" +
    kSha2 +
    "\", \"size\": 0}\n"
    "  },\n"
    "  \"urls\": {\n"
    "    \"https://downloads.example.com/migracao.zip\": {\"sha256\": \"" +
    kSha1 +
    "\", \"size\": 18446744073709551615}\n"
    "  }\n"
    "}\n";

std::string Entrada(const std::string& sha = kSha1, const std::string& size = "1") {
  return "{\"sha256\": \"" + sha + "\", \"size\": " + size + "}";
}

// A patch member; `size` is put in as written.
std::string Patch(const std::string& size, const std::string& chave = "a.patch") {
  return "{\"key\": \"" + chave + "\", \"size\": " + size + ", \"sha256\": \"" + kSha2 +
         "\", \"base_sha256\": \"" + kSha1 + "\"}";
}

std::string Documento(const std::string& sequencia, const std::string& criado,
                      const std::string& chaves, const std::string& enderecos = "{}") {
  return "{\"sequence\": " + sequencia + ", \"created\": " + criado + ", \"keys\": " + chaves +
         ", \"urls\": " + enderecos + "}";
}

}  // namespace

TEST(Manifesto, OneTextForOneManifest) {
  EXPECT_EQ(SerializarManifesto(Exemplo()), kTextoExemplo);
  EXPECT_EQ(LerManifesto(kTextoExemplo), Exemplo());
  EXPECT_EQ(LerManifesto(kTextoAntigo), Exemplo());
  TManifesto vazio;
  vazio.sequencia = 1;
  vazio.criado = "2026-01-01T00:00:00Z";
  EXPECT_EQ(SerializarManifesto(vazio),
            "{\n  \"sequence\": 1,\n  \"created\": \"2026-01-01T00:00:00Z\",\n  \"keys\": {},\n"
            "  \"urls\": {}\n}\n");
  TManifesto comPatch = Exemplo();
  comPatch.chaves["20.1/VEK.exe"].patch = TPatchManifesto{"20.1/VEK.exe.patch", 9, kSha2, kSha1};
  const std::string texto = SerializarManifesto(comPatch);
  EXPECT_NE(
      texto.find("\"patch\": {\n        \"key\": \"20.1/VEK.exe.patch\",\n        \"size\": 9,\n"
                 "        \"sha256\": \"" +
                 kSha2 + "\",\n        \"base_sha256\": \"" + kSha1 + "\"\n      }"),
      std::string::npos)
      << texto;
  EXPECT_EQ(LerManifesto(texto), comPatch);
  EXPECT_EQ(LerManifesto(SerializarManifesto(vazio)), vazio);
}

TEST(Manifesto, NamesWithQuotesControlsAndAccentsSurviveTheRoundTrip) {
  TManifesto manifesto = Exemplo();
  manifesto.chaves["pasta/\"aspas\" \\ barra\ttab/relat\xC3\xB3rio \xF0\x9F\x93\xA6.zip"] = {kSha2,
                                                                                             5};
  const std::string texto = SerializarManifesto(manifesto);
  EXPECT_NE(texto.find("\\\"aspas\\\" \\\\ barra\\ttab"), std::string::npos) << texto;
  EXPECT_EQ(LerManifesto(texto), manifesto);
  EXPECT_EQ(SerializarManifesto(LerManifesto(texto)), texto);
}

TEST(Manifesto, AnyJsonLayoutOfTheSameFormIsRead) {
  const std::string texto = " {\"urls\":{},\"keys\":{\"a\\u00e9\\/b\":{\"size\":2,\"sha256\":\"" +
                            kSha1 +
                            "\"}},\"created\":\"2026-12-15T09:37:45Z\",\r\n\t\"sequence\":3} ";
  TManifesto manifesto = LerManifesto(texto);
  EXPECT_EQ(manifesto.sequencia, 3u);
  EXPECT_EQ(manifesto.chaves.at("a\xC3\xA9/b"), (TEntradaManifesto{kSha1, 2}));
  // \ud83d\udce6 is one character outside the basic plane
  EXPECT_EQ(LerManifesto(Documento("1", "\"2026-12-15T09:37:45Z\"",
                                   "{\"\\ud83d\\udce6\": " + Entrada() + "}"))
                .chaves.count("\xF0\x9F\x93\xA6"),
            1u);
}

TEST(Manifesto, MalformedManifestsAreRefused) {
  const std::string data = "\"2026-12-15T09:37:45Z\"";
  const std::string uma = "{\"a\": " + Entrada() + "}";
  const struct {
    const char* caso;
    const char* motivo;
    std::string texto;
  } casos[] = {
      {"empty", "JSON mal formado", ""},
      {"not an object", "valor não permitido", "[]"},
      {"truncated", "JSON mal formado", Documento("1", data, uma).substr(0, 40)},
      {"text after the end", "JSON mal formado", Documento("1", data, uma) + "x"},
      {"two documents", "JSON mal formado", Documento("1", data, uma) + Documento("1", data, uma)},
      {"byte order mark", "marca de ordem de bytes no início",
       "\xEF\xBB\xBF" + Documento("1", data, uma)},
      {"trailing comma", "JSON mal formado",
       "{\"sequence\": 1, \"created\": " + data + ", \"keys\": {}, \"urls\": {},}"},
      {"missing sequence", "membro \"sequence\" ausente em raiz",
       "{\"created\": " + data + ", \"keys\": {}, \"urls\": {}}"},
      {"missing urls", "membro \"urls\" ausente em raiz",
       "{\"sequence\": 1, \"created\": " + data + ", \"keys\": {}}"},
      {"unknown member", "membro desconhecido \"extra\" em raiz",
       "{\"sequence\": 1, \"created\": " + data + ", \"keys\": {}, \"urls\": {}, \"extra\": 1}"},
      {"repeated member", "membro repetido \"sequence\"",
       "{\"sequence\": 1, \"sequence\": 9, \"created\": " + data + ", \"keys\": {}, \"urls\": {}}"},
      {"repeated key", "membro repetido \"a\"",
       Documento("1", data, "{\"a\": " + Entrada() + ", \"a\": " + Entrada() + "}")},
      {"sequence zero", "sequência zero", Documento("0", data, uma)},
      {"negative sequence", "número não inteiro, negativo ou grande demais em raiz",
       Documento("-1", data, uma)},
      {"sequence with leading zero", "JSON mal formado", Documento("01", data, uma)},
      {"fractional sequence", "número não inteiro, negativo ou grande demais em raiz",
       Documento("1.0", data, uma)},
      {"exponent", "número não inteiro, negativo ou grande demais em raiz",
       Documento("1e3", data, uma)},
      {"sequence as text", "membro \"sequence\" de tipo errado em raiz",
       Documento("\"1\"", data, uma)},
      {"sequence too big", "número não inteiro, negativo ou grande demais em raiz",
       Documento("18446744073709551616", data, uma)},
      {"true", "valor não permitido", Documento("true", data, uma)},
      {"null", "valor não permitido", Documento("null", data, uma)},
      {"array", "valor não permitido", Documento("1", data, "[]")},
      {"bad date", "momento de criação inválido", Documento("1", "\"2026-13-15T09:37:45Z\"", uma)},
      {"local date", "momento de criação inválido", Documento("1", "\"2026-12-15T09:37:45\"", uma)},
      {"date with offset", "momento de criação inválido",
       Documento("1", "\"2026-12-15T09:37:45+00:00\"", uma)},
      {"short sha256", "sha256 de \"a\" não tem 64 dígitos hex",
       Documento("1", data, "{\"a\": " + Entrada(kSha1.substr(1)) + "}")},
      {"upper-case sha256", "sha256 de \"a\" não tem 64 dígitos hex",
       Documento("1", data, "{\"a\": " + Entrada(std::string(64, 'A')) + "}")},
      {"size as text", "membro \"size\" de tipo errado em \"a\"",
       Documento("1", data, "{\"a\": " + Entrada(kSha1, "\"1\"") + "}")},
      {"negative size", "número não inteiro, negativo ou grande demais em \"a\"",
       Documento("1", data, "{\"a\": " + Entrada(kSha1, "-1") + "}")},
      {"entry without size", "membro \"size\" ausente em \"a\"",
       Documento("1", data, "{\"a\": {\"sha256\": \"" + kSha1 + "\"}}")},
      {"entry with extra", "membro desconhecido \"md5\" em \"a\"",
       Documento("1", data,
                 "{\"a\": {\"sha256\": \"" + kSha1 + "\", \"size\": 1, \"md5\": \"x\"}}")},
      {"entry nested deeper", "membro \"sha256\" de tipo errado em \"a\"",
       Documento("1", data, "{\"a\": {\"sha256\": {}, \"size\": 1}}")},
      {"empty key", "nome \"\" inválido em \"keys\"",
       Documento("1", data, "{\"\": " + Entrada() + "}")},
      {"key from the root", "nome \"/a\" inválido em \"keys\"",
       Documento("1", data, "{\"/a\": " + Entrada() + "}")},
      {"the manifest itself", "nome \"manifest.json\" inválido em \"keys\"",
       Documento("1", data, "{\"manifest.json\": " + Entrada() + "}")},
      {"address in clear", "nome \"http://d.example.com/a\" inválido em \"urls\"",
       Documento("1", data, uma, "{\"http://d.example.com/a\": " + Entrada() + "}")},
      {"address without host", "nome \"https:///a\" inválido em \"urls\"",
       Documento("1", data, uma, "{\"https:///a\": " + Entrada() + "}")},
      {"raw control character", "JSON mal formado",
       Documento("1", data, "{\"a\tb\": " + Entrada() + "}")},
      {"bad escape", "JSON mal formado", Documento("1", data, "{\"a\\qb\": " + Entrada() + "}")},
      {"short unicode escape", "JSON mal formado",
       Documento("1", data, "{\"a\\u00e\": " + Entrada() + "}")},
      {"lone high surrogate", "JSON mal formado",
       Documento("1", data, "{\"\\ud83d\": " + Entrada() + "}")},
      {"lone low surrogate", "JSON mal formado",
       Documento("1", data, "{\"\\udce6\": " + Entrada() + "}")},
      {"escaped nul", "nome \"a\\u0000\" inválido em \"keys\"",
       Documento("1", data, "{\"a\\u0000\": " + Entrada() + "}")},
      {"invalid UTF-8", "o texto não é UTF-8 válido",
       Documento("1", data, "{\"a\xC3\": " + Entrada() + "}")},
      {"overlong UTF-8", "o texto não é UTF-8 válido",
       Documento("1", data, "{\"\xC0\xAF\": " + Entrada() + "}")},
      {"single quotes", "JSON mal formado", "{'sequence': 1}"},
      {"comment", "JSON mal formado", "// x\n" + Documento("1", data, uma)},
      {"patch nested deeper", "objetos aninhados demais",
       Documento("1", data,
                 "{\"a\": {\"sha256\": \"" + kSha1 + "\", \"size\": 1, \"patch\": " + Patch("{}") +
                     "}}")},
      {"patch member repeated", "membro repetido \"size\"",
       Documento("1", data,
                 "{\"a\": {\"sha256\": \"" + kSha1 +
                     "\", \"size\": 1, \"patch\": " + Patch("2, \"size\": 1") + "}}")},
      {"patch size fractional", "número não inteiro, negativo ou grande demais em patch de \"a\"",
       Documento("1", data,
                 "{\"a\": {\"sha256\": \"" + kSha1 + "\", \"size\": 1, \"patch\": " + Patch("2.5") +
                     "}}")},
      {"patch without base", "membro \"base_sha256\" ausente em patch de \"a\"",
       Documento("1", data,
                 "{\"a\": {\"sha256\": \"" + kSha1 +
                     "\", \"size\": 1, \"patch\": {\"key\": \"p\", \"size\": 1, "
                     "\"sha256\": \"" +
                     kSha1 + "\"}}}")},
      {"patch with unknown member", "membro desconhecido \"url\" em patch de \"a\"",
       Documento("1", data,
                 "{\"a\": {\"sha256\": \"" + kSha1 +
                     "\", \"size\": 1, \"patch\": " + Patch("1, \"url\": \"x\"") + "}}")},
      {"patch key of the manifest", "chave do patch de \"a\" inválida",
       Documento("1", data,
                 "{\"a\": {\"sha256\": \"" + kSha1 +
                     "\", \"size\": 1, \"patch\": " + Patch("1", "manifest.json") + "}}")},
      {"patch of a download-site file",
       "membro desconhecido \"patch\" em \"https://d.example.com/a\"",
       Documento("1", data, uma,
                 "{\"https://d.example.com/a\": {\"sha256\": \"" + kSha1 +
                     "\", \"size\": 1, \"patch\": " + Patch("1") + "}}")},
  };
  for (const auto& caso : casos) {
    try {
      LerManifesto(caso.texto);
      ADD_FAILURE() << "accepted: " << caso.caso;
    } catch (const EManifestoInvalido& erro) {
      EXPECT_EQ(std::string(erro.what())
                    .rfind(std::string("Manifesto de release inválido: ") + caso.motivo, 0),
                0u)
          << caso.caso << ": " << erro.what();
    }
  }
}

TEST(Manifesto, WriterRefusesWhatTheReaderWould) {
  TManifesto semData = Exemplo();
  semData.criado = "";
  EXPECT_THROW(SerializarManifesto(semData), EManifestoInvalido);
  TManifesto nomeRuim = Exemplo();
  nomeRuim.chaves["pasta/\xFF.exe"] = {kSha1, 1};
  EXPECT_THROW(SerializarManifesto(nomeRuim), EManifestoInvalido);
  TManifesto emClaro = Exemplo();
  emClaro.enderecos["http://downloads.example.com/x.zip"] = {kSha1, 1};
  EXPECT_THROW(SerializarManifesto(emClaro), EManifestoInvalido);
}

TEST(Manifesto, CreationTimeComesFromTheOneClock) {
  platform::clock::SetForTests(std::chrono::system_clock::from_time_t(1797327465));
  EXPECT_EQ(MomentoManifesto(), "2026-12-15T09:37:45Z");
  platform::clock::SetForTests(std::nullopt);
}

// The expiry travels as one empty entry of "keys": readers of before take it for a file
// nobody asks for, the reader of now for the manifest's expiry.
TEST(Manifesto, ExpiryEntryIsReadOnceAndStrictly) {
  const std::string vazio = ConteudoDosBytes("").sha256hex;
  const auto comValidades =
      [&](std::initializer_list<std::pair<std::string, TEntradaManifesto>> entradas) {
        TManifesto manifesto = Exemplo();
        for (const auto& [nome, entrada] : entradas)
          manifesto.chaves[kPrefixoValidade + nome] = entrada;
        // Written as a maker of before would, to reach the reader whatever the writer checks.
        std::string texto = SerializarManifesto(Exemplo());
        std::string itens;
        for (const auto& [nome, entrada] : entradas) {
          itens += "\"" + std::string(kPrefixoValidade) + nome + "\": {\"sha256\": \"" +
                   entrada.sha256hex + "\", \"size\": " + std::to_string(entrada.size) + "}, ";
        }
        texto.replace(texto.find("\"keys\": {") + 9, 0, itens);
        return std::pair{manifesto, texto};
      };
  const struct {
    const char* caso;
    std::pair<TManifesto, std::string> manifesto;
    std::optional<std::string> validade;  // nothing with `recusa` empty: none
    std::string recusa;
  } casos[] = {
      {"none", comValidades({}), std::nullopt, ""},
      {"one", comValidades({{"2027-03-18T12:00:00Z", {vazio, 0}}}), "2027-03-18T12:00:00Z", ""},
      {"two",
       comValidades({{"2027-03-18T12:00:00Z", {vazio, 0}}, {"2027-04-18T12:00:00Z", {vazio, 0}}}),
       std::nullopt, "mais de uma validade"},
      {"month 13", comValidades({{"2027-13-18T12:00:00Z", {vazio, 0}}}), std::nullopt,
       "validade mal formada: 2027-13-18T12:00:00Z"},
      {"no zone", comValidades({{"2027-03-18T12:00:00", {vazio, 0}}}), std::nullopt,
       "validade mal formada"},
      {"a word", comValidades({{"amanha", {vazio, 0}}}), std::nullopt, "validade mal formada"},
      {"not empty", comValidades({{"2027-03-18T12:00:00Z", {kSha1, 0}}}), std::nullopt,
       "a entrada da validade não é vazia"},
      {"a size", comValidades({{"2027-03-18T12:00:00Z", {vazio, 1}}}), std::nullopt,
       "a entrada da validade não é vazia"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caso);
    if (caso.recusa.empty()) {
      const TManifesto lido = LerManifesto(caso.manifesto.second);
      EXPECT_EQ(lido, caso.manifesto.first);
      EXPECT_EQ(ValidadeDoManifesto(lido), caso.validade);
      continue;
    }
    for (const auto& ler : std::initializer_list<std::function<void()>>{
             [&] { LerManifesto(caso.manifesto.second); },
             [&] { SerializarManifesto(caso.manifesto.first); }}) {
      try {
        ler();
        ADD_FAILURE() << "accepted";
      } catch (const EManifestoInvalido& erro) {
        EXPECT_NE(std::string(erro.what()).find(caso.recusa), std::string::npos) << erro.what();
      }
    }
  }
}

TEST(Manifesto, ExpiryIsSetFromTheOneClockAndReplacesTheOneBefore) {
  platform::clock::SetForTests(std::chrono::system_clock::from_time_t(1797327465));
  TManifesto manifesto = Exemplo();
  DefinirValidade(manifesto, 400);
  DefinirValidade(manifesto, 90);
  EXPECT_EQ(ValidadeDoManifesto(manifesto), "2027-03-15T09:37:45Z");
  EXPECT_EQ(manifesto.chaves.size(), Exemplo().chaves.size() + 1);
  EXPECT_EQ(ValidadeLegivel("2027-03-15T09:37:45Z"), "15/03/2027 09:37:45 UTC");
  EXPECT_FALSE(ValidadeVencida("2026-12-15T09:37:45Z"));  // the very second is still in
  EXPECT_TRUE(ValidadeVencida("2026-12-15T09:37:44Z"));
  platform::clock::SetForTests(std::nullopt);
}
