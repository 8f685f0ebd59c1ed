// The updater's side of signed releases: manifest and signature fetched through the store,
// verified, numbered, then every file looked up in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "TempFolder.h"
#include "platform/Clock.h"
#include "release/Assinatura.h"
#include "release/ErrosRelease.h"
#include "release/TrocaChave.h"
#include "release/Validade.h"
#include "release/VerificadorRelease.h"
#include "tests/release/ChavesTeste.h"
#include "tests/release/FakeArmazenamento.h"

using namespace release;

namespace {

// Plays the maker and the updater against a fake store. Publicar stores a manifest with its
// signature; constructing a TVerificadorRelease then fetches both, checks signature, form, expiry
// and number, and keeps the number in the sequence file. After that, ConferirChave and
// ConferirEndereco compare contents with the accepted manifest. The tests share the folder,
// sequence and store set up here, and TrocaDeChave adds chains of key changes on top. The last
// test compares contents with the store itself, without a manifest.
class VerificadorRelease : public ::testing::Test {
 protected:
  // The sizes 8 and 6 are the byte lengths of "programa" and "pacote", whose hashes stand beside
  // them. Everything but the number is fixed, so two calls with the same number give equal
  // manifests, which the tests rely on when comparing.
  TManifesto Manifesto(std::uint64_t sequencia) {
    TManifesto manifesto;
    manifesto.sequencia = sequencia;
    manifesto.criado = "2026-12-15T09:37:45Z";
    manifesto.chaves["20.1/VEK.exe"] = {ConteudoDosBytes("programa").sha256hex, 8};
    manifesto.enderecos["https://downloads.example.com/migracao.zip"] = {
        ConteudoDosBytes("pacote").sha256hex, 6};
    return manifesto;
  }

  // Stores the manifest and its signature by `pem`.
  void Publicar(const TManifesto& manifesto, const std::string& pem = chaves::kPemOpenssl) {
    // Serialized once, so the signature covers exactly the bytes that are stored.
    const std::string bytes = SerializarManifesto(manifesto);
    armazenamento.Guardar(kChaveManifesto, bytes);
    armazenamento.Guardar(kChaveAssinatura, AssinarEd25519(pem, bytes));
  }

  // Runs the whole check in the constructor and returns the refusal's message, or an empty string
  // when the manifest was accepted. Only EManifestoInvalido and types derived from it are caught;
  // another exception fails the test.
  std::string Recusa() {
    try {
      TVerificadorRelease(armazenamento, chaves::kPublicaOpenssl, sequencia);
    } catch (const EManifestoInvalido& erro) {
      return erro.what();
    }
    return "";
  }

  // Must stay above sequencia: members are built in the order they are declared, and the next one
  // asks this folder for its path.
  TempFolder pasta;
  TSequenciaVista sequencia{pasta.Path(kArquivoSequencia)};
  TFakeArmazenamento armazenamento;
};

// The refusal expected when no key change is stated for the configured key; compared whole, so it
// also shows that no other check refused first.
const std::string kAssinaturaInvalida =
    "Assinatura do manifesto de release inválida: o manifesto não foi assinado pela chave de "
    "[release] public_key";

}  // namespace

TEST_F(VerificadorRelease, SignedManifestIsAcceptedAndItsNumberKept) {
  Publicar(Manifesto(4));
  TVerificadorRelease verificador(armazenamento, chaves::kPublicaOpenssl, sequencia);
  EXPECT_EQ(verificador.Manifesto(), Manifesto(4));
  // The constructor alone stored the number; no separate call is needed to keep it.
  EXPECT_EQ(sequencia.Ler(), 4u);
  EXPECT_NO_THROW(verificador.ConferirChave("20.1/VEK.exe", ConteudoDosBytes("programa")));
  EXPECT_NO_THROW(verificador.ConferirEndereco("https://downloads.example.com/migracao.zip",
                                               ConteudoDosBytes("pacote")));
}

TEST_F(VerificadorRelease, FilesMustBeListedWithTheirSizeAndHash) {
  Publicar(Manifesto(1));
  TVerificadorRelease verificador(armazenamento, chaves::kPublicaOpenssl, sequencia);
  const std::string esperado = ConteudoDosBytes("programa").sha256hex;
  // "programb" has 8 bytes like "programa", so only the hash can tell them apart.
  const std::string outro = ConteudoDosBytes("programb").sha256hex;
  const struct {
    // The check is wrapped in a function so that it runs inside the try below, not while the table
    // is built. "program" differs in both size and hash, but the message names the size, 7 against
    // 8, so the size is compared first.
    std::function<void()> conferir;
    std::string erro;
  } casos[] = {
      {[&] { verificador.ConferirChave("20.1/VEK.exe", ConteudoDosBytes("programb")); },
       "Arquivo 20.1/VEK.exe difere do publicado: SHA-256 " + outro + ", esperado " + esperado},
      {[&] { verificador.ConferirChave("20.1/VEK.exe", ConteudoDosBytes("program")); },
       "Arquivo 20.1/VEK.exe difere do publicado: tamanho 7, esperado 8"},
      {[&] { verificador.ConferirChave("20.2/VEK.exe", ConteudoDosBytes("programa")); },
       "Arquivo 20.2/VEK.exe não consta do manifesto de release assinado"},
      // keys and download-site addresses are separate lists
      {[&] {
         verificador.ConferirChave("https://downloads.example.com/migracao.zip",
                                   ConteudoDosBytes("pacote"));
       },
       "Arquivo https://downloads.example.com/migracao.zip não consta do manifesto de release "
       "assinado"},
      {[&] {
         verificador.ConferirEndereco("https://downloads.example.com/migracao.zip",
                                      ConteudoDosBytes("pacotE"));
       },
       "Arquivo https://downloads.example.com/migracao.zip difere do publicado: SHA-256 " +
           ConteudoDosBytes("pacotE").sha256hex + ", esperado " +
           ConteudoDosBytes("pacote").sha256hex},
  };
  for (const auto& caso : casos) {
    try {
      caso.conferir();
      ADD_FAILURE() << "accepted: " << caso.erro;
    } catch (const EConteudoDiferente& erro) {
      EXPECT_EQ(erro.what(), caso.erro);
    }
  }
}

// The program asks for ".../release/instalacao//firebird/..."; the maker may list either form.
TEST_F(VerificadorRelease, DoubledSlashesInAnAddressAreTheSameFile) {
  TManifesto manifesto = Manifesto(1);
  // This entry is listed with single slashes and asked for with a doubled one; the next is the
  // reverse. Both the listed and the requested address therefore have to be brought to one form.
  manifesto.enderecos["https://downloads.example.com/release/instalacao/firebird/m.zip"] = {
      ConteudoDosBytes("m").sha256hex, 1};
  manifesto.enderecos["https://downloads.example.com/a//b.zip"] = {ConteudoDosBytes("b").sha256hex,
                                                                   1};
  Publicar(manifesto);
  TVerificadorRelease verificador(armazenamento, chaves::kPublicaOpenssl, sequencia);
  EXPECT_NO_THROW(verificador.ConferirEndereco(
      "https://downloads.example.com/release/instalacao//firebird/m.zip", ConteudoDosBytes("m")));
  EXPECT_NO_THROW(
      verificador.ConferirEndereco("https://downloads.example.com/a/b.zip", ConteudoDosBytes("b")));
  // "n" is 1 byte long like "m", so matching the address must still lead to the hash comparison.
  EXPECT_THROW(verificador.ConferirEndereco(
                   "https://downloads.example.com/release/instalacao//firebird/m.zip",
                   ConteudoDosBytes("n")),
               EConteudoDiferente);
  // Only the path: another host is another file.
  EXPECT_THROW(verificador.ConferirEndereco("https://downloads.example.com.evil/a/b.zip",
                                            ConteudoDosBytes("b")),
               EConteudoDiferente);
}

TEST_F(VerificadorRelease, ManifestSignedByAnotherKey) {
  Publicar(Manifesto(1), chaves::NovaChavePem());
  EXPECT_EQ(Recusa(), kAssinaturaInvalida);
  // A manifest whose signature does not hold must not move the number, or it could block later
  // genuine ones.
  EXPECT_EQ(sequencia.Ler(), 0u);
}

TEST_F(VerificadorRelease, SignatureOfOtherBytes) {
  Publicar(Manifesto(1));
  // The manifest changed after signing: one more file listed.
  TManifesto alterado = Manifesto(1);
  // The entry has a well-formed hash and size, so only the signature can be the reason for the
  // refusal.
  alterado.chaves["20.1/intruso.exe"] = {std::string(64, 'c'), 1};
  // Replaces the manifest alone; the signature from Publicar stays in the store.
  armazenamento.Guardar(kChaveManifesto, SerializarManifesto(alterado));
  EXPECT_EQ(Recusa(), kAssinaturaInvalida);
  // The same manifest with one blank more is other bytes too.
  armazenamento.Guardar(kChaveManifesto, SerializarManifesto(Manifesto(1)) + " ");
  // The signature is checked over the raw bytes as fetched, not over the parsed manifest, where
  // the blank would vanish.
  EXPECT_EQ(Recusa(), kAssinaturaInvalida);
}

TEST_F(VerificadorRelease, RollbackToAnOlderSignedManifest) {
  Publicar(Manifesto(5));
  // The temporary is built for its effect: accepting the manifest stores 5.
  TVerificadorRelease(armazenamento, chaves::kPublicaOpenssl, sequencia);
  Publicar(Manifesto(4));  // correctly signed, but older
  try {
    // The signature of manifest 4 is good, so only the stored number can refuse it.
    TVerificadorRelease(armazenamento, chaves::kPublicaOpenssl, sequencia);
    FAIL();
  } catch (const ERetrocessoManifesto& erro) {
    EXPECT_NE(std::string(erro.what()).find("sequência 4, anterior a 5"), std::string::npos);
  }
  EXPECT_EQ(sequencia.Ler(), 5u);
}

TEST_F(VerificadorRelease, MissingManifestOrSignature) {
  // With both objects absent the message names manifest.json; once the manifest is there, it names
  // the signature. An empty signature is present but wrong, so it gets the invalid-signature
  // message instead.
  EXPECT_EQ(Recusa(),
            "Manifesto de release ausente no armazenamento (manifest.json): a release não pode "
            "ser conferida");
  Publicar(Manifesto(1));
  armazenamento.Objetos.erase(kChaveAssinatura);
  EXPECT_EQ(Recusa(),
            "Manifesto de release ausente no armazenamento (manifest.json.sig): a release não "
            "pode ser conferida");
  armazenamento.Guardar(kChaveAssinatura, "");
  EXPECT_EQ(Recusa(), kAssinaturaInvalida);
}

TEST_F(VerificadorRelease, SignedButMalformedManifest) {
  // Only a maker's mistake could get here; it is refused all the same.
  const std::string bytes = "{\"sequence\": 1}";
  // Stored directly because Publicar could only write a complete manifest. The signature is
  // correct, so the refusal comes from reading the content.
  armazenamento.Guardar(kChaveManifesto, bytes);
  armazenamento.Guardar(kChaveAssinatura, AssinarEd25519(chaves::kPemOpenssl, bytes));
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // detail after it open.
  EXPECT_EQ(Recusa().rfind("Manifesto de release inválido: ", 0), 0u);
}

TEST_F(VerificadorRelease, PublicKeySettingThatIsNoKey) {
  Publicar(Manifesto(1));
  // The manifest is in order; the error must blame the setting, not the signature.
  EXPECT_THROW(TVerificadorRelease(armazenamento, "AAAA", sequencia), EChaveInvalida);
}

// A manifest past its expiry changes nothing; one without expiry is refused once one with it
// was accepted, until the sequence file is deleted on purpose.
TEST_F(VerificadorRelease, ExpiryIsCheckedAgainstTheOneClockBeforeAnythingIsKept) {
  // 1797327465 is 2026-12-15T09:37:45Z, the same moment as criado in Manifesto. One day of
  // validity therefore ends at 2026-12-16T09:37:45Z, the text expected in the expiry file.
  platform::clock::SetForTests(std::chrono::system_clock::from_time_t(1797327465));
  TManifesto dentro = Manifesto(3);
  DefinirValidade(dentro, 1);
  Publicar(dentro);
  TVerificadorRelease(armazenamento, chaves::kPublicaOpenssl, sequencia);
  EXPECT_EQ(sequencia.Ler(), 3u);
  EXPECT_EQ(ReadFile(sequencia.CaminhoValidade()), "2026-12-16T09:37:45Z\n");

  TManifesto vencido = Manifesto(4);
  DefinirValidade(vencido, 1);
  Publicar(vencido);
  // One day is 86400 seconds, so this is one second past the expiry. The clock is moved only after
  // publishing, and both manifests expire at the same moment.
  platform::clock::SetForTests(std::chrono::system_clock::from_time_t(1797327465 + 86401));
  try {
    TVerificadorRelease(armazenamento, chaves::kPublicaOpenssl, sequencia);
    ADD_FAILURE() << "accepted";
  } catch (const EManifestoVencido& erro) {
    EXPECT_EQ(std::string(erro.what()),
              "O manifesto de release assinado (sequência 4) venceu em 16/12/2026 09:37:45 UTC: "
              "nenhum arquivo foi baixado nem instalado. Peça ao fabricante que renove o "
              "manifesto (atualizador --renovar) ou publique uma nova release, e execute de "
              "novo.");
    // An expired manifest shares its error code with a refused signature, although the type and
    // the message differ.
    EXPECT_EQ(erro.Codigo(), TCodigoErro::AssinaturaRecusada);
  }
  // 4 is higher than 3 and correctly signed, so the expiry has to be checked before the number is
  // kept.
  EXPECT_EQ(sequencia.Ler(), 3u);

  // Signed and higher than 3, so only the remembered expiry can refuse it.
  Publicar(Manifesto(5));  // no expiry
  EXPECT_NE(Recusa().find("não tem validade, e esta instalação já aceitou manifestos com "
                          "validade"),
            std::string::npos);
  EXPECT_EQ(sequencia.Ler(), 3u);
  // Removes only the sequence file. That is enough to drop the memory of the expiry as well, and
  // the same manifest 5 is then accepted.
  std::filesystem::remove(sequencia.Caminho());
  EXPECT_NO_THROW(TVerificadorRelease(armazenamento, chaves::kPublicaOpenssl, sequencia));
  EXPECT_EQ(sequencia.Ler(), 5u);
  // The clock is shared by the whole process; left fixed, it would reach the tests that run
  // afterwards.
  platform::clock::SetForTests(std::nullopt);
}

namespace {

// The maker's keys of a chain of changes, each stated in the store by the one before.
struct TChaveTeste {
  // The private half, used to sign; publica is the half that settings, statements and file names
  // use.
  std::string pem;
  std::string publica;
};

TChaveTeste NovaChave() {
  TChaveTeste chave{chaves::NovaChavePem(), ""};
  // Derived from the pem just made, so the two halves belong together.
  chave.publica = ChavePublicaEd25519(chave.pem);
  return chave;
}

// The key Recusa passes as the configured one, so a chain that Recusa should follow has to start
// here.
const TChaveTeste kOriginal{chaves::kPemOpenssl, chaves::kPublicaOpenssl};

}  // namespace

class TrocaDeChave : public VerificadorRelease {
 protected:
  // `de` states, signed by `quemAssina`, that its successor is `para`.
  void Trocar(const TChaveTeste& de, const TChaveTeste& para,
              const TChaveTeste* quemAssina = nullptr) {
    // The statement is stored under a name derived from the old key, which is how a verifier that
    // knows only that key finds the next one. Without quemAssina the old key signs, as a valid
    // change requires; passing another key makes one that must be refused.
    const std::string texto =
        SerializarTrocaChave({de.publica, para.publica, "2026-12-18T12:00:00Z"});
    armazenamento.Guardar(ChaveDaTroca(de.publica), texto);
    armazenamento.Guardar(ChaveAssinaturaDaTroca(de.publica),
                          AssinarEd25519((quemAssina ? *quemAssina : de).pem, texto));
  }
  std::string Aprendida() { return ReadFile(sequencia.CaminhoChave()); }
  // The expected content of the key file. It always names kOriginal as the configured key, since a
  // learnt key counts only together with the setting it was reached from.
  static std::string Guardada(const TChaveTeste& chave) {
    return "configurada=" + kOriginal.publica + "\nchave=" + chave.publica + "\n";
  }
};

TEST_F(TrocaDeChave, TwoChangesInARowAreFollowedAndTheLastKeyKept) {
  const TChaveTeste segunda = NovaChave(), terceira = NovaChave();
  // The chain runs from kOriginal to segunda to terceira, and the manifest is signed by the last.
  // The verifier is given only kOriginal, so it has to follow both statements to find the signer.
  Trocar(kOriginal, segunda);
  Trocar(segunda, terceira);
  Publicar(Manifesto(2), terceira.pem);
  EXPECT_EQ(TVerificadorRelease(armazenamento, kOriginal.publica, sequencia).Manifesto(),
            Manifesto(2));
  // Only the end of the chain is kept, not the key in between.
  EXPECT_EQ(Aprendida(), Guardada(terceira));
  EXPECT_EQ(sequencia.Ler(), 2u);

  // From now on the old keys' manifests are refused, even with their changes still stated.
  for (const TChaveTeste* antiga : {&kOriginal, &segunda}) {
    // Number 3 is above the stored 2, so the refusal comes from the key and not from the sequence.
    // Checking now starts at the learnt key, and neither older key can be reached from there.
    Publicar(Manifesto(3), antiga->pem);
    EXPECT_NE(Recusa().find("não foi assinado pela chave do fabricante guardada em " +
                            sequencia.CaminhoChave()),
              std::string::npos);
  }
  EXPECT_EQ(sequencia.Ler(), 2u);
  EXPECT_EQ(Aprendida(), Guardada(terceira));

  // A key written in the settings on purpose wins over the one learnt.
  Publicar(Manifesto(3), segunda.pem);
  // The key file was learnt for kOriginal, so it does not apply when segunda is configured. The
  // manifest is signed by that very key and is accepted at once, although a change away from it is
  // still stated; the file stays as it was.
  EXPECT_NO_THROW(TVerificadorRelease(armazenamento, segunda.publica, sequencia));
  EXPECT_EQ(Aprendida(), Guardada(terceira));
}

TEST_F(TrocaDeChave, ChangesThatDoNotHoldChangeNothing) {
  const TChaveTeste nova = NovaChave(), outra = NovaChave();
  // In each case the manifest is signed by outra, which kOriginal cannot vouch for without a valid
  // chain. montar then adds the faulty change, and motivo is the part of the message that tells
  // the cases apart.
  const struct {
    const char* caso;
    std::function<void()> montar;
    std::string motivo;
  } casos[] = {
      {"none stated", [] {}, kAssinaturaInvalida},
      {"signed by another key", [&] { Trocar(kOriginal, nova, &nova); },
       "não foi assinada pela chave " + kOriginal.publica},
      {"signature missing",
       [&] {
         Trocar(kOriginal, nova);
         armazenamento.Objetos.erase(ChaveAssinaturaDaTroca(kOriginal.publica));
       },
       "não foi assinada pela chave"},
      {"the statement of another key under this name",
       [&] {
         // kOriginal correctly signs a text that speaks of outra, so signature and file name both
         // fit. Only comparing the atual line with the key being followed can refuse it.
         const std::string texto =
             SerializarTrocaChave({outra.publica, nova.publica, "2026-12-18T12:00:00Z"});
         armazenamento.Guardar(ChaveDaTroca(kOriginal.publica), texto);
         armazenamento.Guardar(ChaveAssinaturaDaTroca(kOriginal.publica),
                               AssinarEd25519(kOriginal.pem, texto));
       },
       "é de outra chave"},
      {"malformed",
       [&] {
         armazenamento.Guardar(ChaveDaTroca(kOriginal.publica), "nova=x\n");
         // The malformed text is signed properly, so the refusal comes from its form.
         armazenamento.Guardar(ChaveAssinaturaDaTroca(kOriginal.publica),
                               AssinarEd25519(kOriginal.pem, "nova=x\n"));
       },
       "Troca de chave publicada inválida"},
      {"a loop",
       [&] {
         // kOriginal leads to nova and nova leads back. Without noticing the return, following the
         // changes would go round until the limit on their number.
         Trocar(kOriginal, nova);
         Trocar(nova, kOriginal);
       },
       "voltam à chave " + kOriginal.publica},
      {"the chain ends before the signer", [&] { Trocar(kOriginal, nova); },
       "não foi assinado pela chave " + nova.publica + ", a que as trocas"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caso);
    // Statements from the case before would otherwise still be in the store and could change the
    // reason for the refusal.
    armazenamento.Objetos.clear();
    Publicar(Manifesto(1), outra.pem);
    caso.montar();
    const std::string recusa = Recusa();
    EXPECT_NE(recusa.find(caso.motivo), std::string::npos) << recusa;
    EXPECT_EQ(sequencia.Ler(), 0u);
    // The learnt key may be kept only once a manifest has been verified with it; after a refusal
    // there must be no key file at all.
    EXPECT_FALSE(std::filesystem::exists(sequencia.CaminhoChave()));
  }
}

TEST_F(TrocaDeChave, ALongerChainThanTheBoundIsRefused) {
  TChaveTeste anterior = kOriginal;
  // The <= makes one change more than the bound: with the 16 named in the message, i runs from 0
  // to 16 and states 17 changes. Every one is valid and the last key signs the manifest, so only
  // the length can be refused.
  for (int i = 0; i <= kTrocasChaveMaximas; ++i) {
    const TChaveTeste proxima = NovaChave();
    Trocar(anterior, proxima);
    anterior = proxima;
  }
  Publicar(Manifesto(1), anterior.pem);
  EXPECT_NE(Recusa().find("mais de 16 trocas de chave seguidas"), std::string::npos);
  EXPECT_EQ(sequencia.Ler(), 0u);
}

TEST(ConferenciaNoArmazenamento, ListingEntryOrHeadOfTheKey) {
  TFakeArmazenamento armazenamento;
  armazenamento.Guardar("20.1/VEK.exe", "programa");
  const TConteudo programa = ConteudoDosBytes("programa");
  // Without a listing entry the store is asked about the key. Size and MD5 can both be compared,
  // so the check is complete.
  EXPECT_EQ(ConferirNoArmazenamento(armazenamento, "20.1/VEK.exe", programa),
            TConferencia::Completa);
  // The listing's entry is used as it is, without asking the store again.
  const TRegistroPublicado emPartes{8, "\"0123456789abcdef0123456789abcdef-2\""};
  // "outra/chave" is not in the store, so asking for it would fail; the result shows that the
  // entry passed in was enough.
  EXPECT_EQ(ConferirNoArmazenamento(armazenamento, "outra/chave", programa, &emPartes),
            TConferencia::SomenteTamanho);
  // "programA" keeps the 8 bytes, so the MD5 decides; "program" is already refused by its size, 7
  // against 8. A key the store does not hold is an error too, not a weaker result.
  const struct {
    std::string chave;
    TConteudo conteudo;
    std::string erro;
  } casos[] = {
      {"20.1/VEK.exe", ConteudoDosBytes("programA"),
       "Arquivo 20.1/VEK.exe difere do publicado: MD5 " + ConteudoDosBytes("programA").md5hex +
           ", esperado " + programa.md5hex},
      {"20.1/VEK.exe", ConteudoDosBytes("program"),
       "Arquivo 20.1/VEK.exe difere do publicado: tamanho 7, esperado 8"},
      {"20.2/VEK.exe", programa, "Arquivo 20.2/VEK.exe não consta do armazenamento de releases"},
  };
  for (const auto& caso : casos) {
    try {
      ConferirNoArmazenamento(armazenamento, caso.chave, caso.conteudo);
      ADD_FAILURE() << "accepted: " << caso.erro;
    } catch (const EConteudoDiferente& erro) {
      EXPECT_EQ(erro.what(), caso.erro);
    }
  }
}
