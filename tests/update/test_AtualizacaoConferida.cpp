// What the update run downloads is checked before it takes its name or is unpacked: against
// the store's record of the key, and with the maker's public key against the signed manifest.
#include <algorithm>
#include <filesystem>

#include "ArquivoIni.h"
#include "AtualizacaoTeste.h"
#include "ChavesTeste.h"
#include "LancamentoAssinado.h"
#include "ProgramaReal.h"
#include "platform/Clock.h"
#include "release/ArmazenamentoTdmAmazon.h"
#include "release/Assinatura.h"
#include "release/ConferenciaRelease.h"
#include "release/Publicacao.h"
#include "release/TrocaChave.h"
#include "release/Validade.h"
#include "release/VerificadorRelease.h"
#include "storage/TdmAmazon.h"
#include "update/LogSuporte.h"

namespace fs = std::filesystem;

namespace {

bool Contem(const std::string& pTexto, const std::string& pParte) {
  return pTexto.find(pParte) != std::string::npos;
}

// The bytes of a changed file: one byte different, or another size.
struct TAdulteracao {
  const char* nome;
  std::string conteudo;
  std::string diferenca;  // what the failure text says differed
};

}  // namespace

class AtualizacaoConferida : public AtualizacaoTeste {
 protected:
  // Publishes what the web server serves with the maker's key, as --publicar does.
  release::TManifesto PublicarAssinado(const std::string& pPem) {
    Espelhar();
    TdmAmazon modulo(config.armazenamento);
    release::TArmazenamentoTdmAmazon balde(modulo);
    return release::Publicar(PastaWeb(), pPem, balde, {});
  }
  std::string PastaWeb() const { return nginx::WwwRoot() + "/" + PrefixoWeb(); }
  // A file on the web server and in the bucket, the bucket's other keys kept.
  void PublicarSomente(const std::string& pRelativo, const std::string& pConteudo) {
    nginx::PutFile(PrefixoWeb() + "/" + pRelativo, pConteudo);
    TdmAmazon modulo(config.armazenamento);
    release::TArmazenamentoTdmAmazon(modulo).Enviar(pRelativo, pConteudo);
  }
  bool NoLog(const std::string& pLinha) const {
    for (const std::string& linha : relatos.log.linhas) {
      if (Contem(linha, pLinha)) return true;
    }
    return false;
  }

  // The real program, copied into the program folder, run without a window with
  // `pConfiguracoes` in the atualizador.ini beside it.
  TExecucao ExecutarPrograma(const std::string& pConfiguracoes,
                             std::vector<std::string> pArgumentos) {
    WriteFile(Programa("atualizador.ini"), pConfiguracoes);
    return TProgramaReal(Programa("atualizador"), tmp.Path("")).Executar(std::move(pArgumentos));
  }
};

TEST_F(AtualizacaoConferida, AProgramFileChangedOnTheWebServerIsRefusedAndTheOldOneStays) {
  const TAdulteracao casos[] = {
      {"Cliente.exe", "programa nOvo", "MD5 "},
      {"Cliente.exe", "programa novo e maior", "tamanho 21, esperado 13"},
  };
  for (const TAdulteracao& caso : casos) {
    WriteFile(Programa(caso.nome), "programa velho");
    Publicar(caso.nome, "programa novo");
    Adulterar(versao + "/" + caso.nome, caso.conteudo);
    const std::string texto = EsperarFalha(Executar(caso.nome));
    EXPECT_TRUE(Contem(texto, FalhaDownload(caso.nome) + "Arquivo " + versao + "/" + caso.nome +
                                  " difere do publicado: " + caso.diferenca))
        << texto;
    EXPECT_EQ(ReadFile(Programa(caso.nome)), "programa velho");
    EXPECT_FALSE(fs::exists(Programa(kDia + "_" + caso.nome)));
    EXPECT_FALSE(fs::exists(Programa(".atualizando")));
  }
  EXPECT_TRUE(NoLog(release::kLogSemAssinatura));
}

// The whole version checks each file against the listing's record of it.
TEST_F(AtualizacaoConferida, AWholeVersionFileChangedOnTheWebServerIsRefused) {
  WriteFile(Programa("Cliente.exe"), "programa velho");
  Publicar("Cliente.exe", "programa novo");
  PublicarTresPacotes();
  Adulterar(versao + "/Cliente.exe", "programa nOvo");
  const std::string texto = EsperarFalha(Executar(""));
  EXPECT_TRUE(Contem(texto, "Arquivo " + versao + "/Cliente.exe difere do publicado: MD5 "))
      << texto;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "programa velho");
  EXPECT_FALSE(fs::exists(Programa(kDia + "_Cliente.exe")));
}

TEST_F(AtualizacaoConferida, APackageChangedOnTheWebServerIsNeitherKeptNorUnpacked) {
  PublicarPacote("dll.zip", {{"a.dll", "dll nova"}});
  const std::string publicado = ReadFile(tmp.Path("zips/dll.zip"));
  std::string umByte = publicado;
  umByte[umByte.size() / 2] ^= 1;
  for (const std::string& adulterado : {umByte, publicado + "x"}) {
    Adulterar("instalacao/dll.zip", adulterado);
    const std::string texto = EsperarFalha(Executar("dll"));
    EXPECT_TRUE(Contem(texto, "Arquivo instalacao/dll.zip difere do publicado: ")) << texto;
    EXPECT_FALSE(fs::exists(Programa("a.dll")));
    EXPECT_FALSE(fs::exists(Programa("dll.zip")));
  }
}

TEST_F(AtualizacaoConferida, AFileTheStoreDoesNotHoldIsRefused) {
  Espelhar();
  Adulterar(versao + "/Cliente.exe", "de fora do balde");
  WriteFile(Programa("Cliente.exe"), "velho");
  const std::string texto = EsperarFalha(Executar("Cliente.exe"));
  EXPECT_TRUE(Contem(texto, "não consta do armazenamento de releases")) << texto;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "velho");
}

TEST_F(AtualizacaoConferida, AnAddressInClearStopsTheRunBeforeAnything) {
  Publicar("Cliente.exe", "novo");
  WriteFile(Programa("Cliente.exe"), "velho");
  config.enderecoRelease = "http://localhost:1/x";
  const std::string texto = EsperarFalha(Executar("Cliente.exe"), kFalhaConferencia);
  EXPECT_TRUE(Contem(texto, "web_address")) << texto;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "velho");
}

// ---------------------------------------------------------------------------------------
// Releases signed by the maker

TEST_F(AtualizacaoConferida, APublishedReleaseUpdatesWithThePublicKey) {
  WriteFile(Programa("Cliente.exe"), "velho");
  Publicar("Cliente.exe", "novo");
  PublicarPacote("dll.zip", {{"a.dll", "dll nova"}});
  PublicarAssinado(chaves::kPemOpenssl);
  config.chavePublica = chaves::kPublicaOpenssl;
  EsperarSucesso(Executar("Cliente.exe"));
  EsperarSucesso(Executar("dll"));
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "novo");
  EXPECT_EQ(ReadFile(Programa("a.dll")), "dll nova");
  EXPECT_FALSE(NoLog(release::kLogSemAssinatura));
  EXPECT_EQ(ReadFile(config.arquivoSequencia), "1\n");
}

TEST_F(AtualizacaoConferida, ReleasesTheManifestDoesNotVouchForAreRefusedWithNothingChanged) {
  struct Caso {
    const char* nome;
    std::string pem;        // the key that signs
    bool semCliente;        // Cliente.exe published after the manifest
    std::string sequencia;  // highest seen before the run
    bool assinaturaAntiga;  // the signature of the manifest before, beside the new one
    std::string falha;
    std::string titulo;  // the manifest is refused before the run; a file, when it comes
  } casos[] = {
      {"outra chave", chaves::NovaChavePem(), false, "", false,
       "Assinatura do manifesto de release inválida", kFalhaConferencia},
      {"assinatura de outros bytes", chaves::kPemOpenssl, false, "", true,
       "Assinatura do manifesto de release inválida", kFalhaConferencia},
      {"retrocesso", chaves::kPemOpenssl, false, "5", false, "versão antiga recusada",
       kFalhaConferencia},
      {"fora do manifesto", chaves::kPemOpenssl, true, "", false, "não consta do manifesto",
       kFalhaDownload},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove_all(PastaWeb());
    WriteFile(Programa("Cliente.exe"), "velho");
    fs::remove(config.arquivoSequencia);
    if (!caso.sequencia.empty()) WriteFile(config.arquivoSequencia, caso.sequencia + "\n");
    Publicar(caso.semCliente ? "Outro.exe" : "Cliente.exe", "novo");
    PublicarAssinado(caso.pem);
    if (caso.assinaturaAntiga) {
      // The right key's signature, of the manifest that the next publishing replaces.
      TdmAmazon modulo(config.armazenamento);
      release::TArmazenamentoTdmAmazon balde(modulo);
      const std::string antiga = balde.Baixar(release::kChaveAssinatura).value();
      release::Publicar(PastaWeb(), caso.pem, balde, {});
      balde.Enviar(release::kChaveAssinatura, antiga);
    }
    // The store holds it too: only the manifest lacks it.
    if (caso.semCliente) PublicarSomente(versao + "/Cliente.exe", "novo");
    config.chavePublica = chaves::kPublicaOpenssl;
    const std::string texto = EsperarFalha(Executar("Cliente.exe"), caso.titulo);
    EXPECT_TRUE(Contem(texto, caso.falha)) << texto;
    EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "velho");
    EXPECT_FALSE(fs::exists(Programa(kDia + "_Cliente.exe")));
    if (!caso.sequencia.empty()) {
      EXPECT_EQ(ReadFile(config.arquivoSequencia), caso.sequencia + "\n");
    }
  }
}

// The release web address is the bucket's own public address: what --publicar put there is
// what the run downloads, every file vouched for by the manifest.
TEST_F(AtualizacaoConferida, AReleasePublishedToTheBucketUpdatesFromItsPublicAddress) {
  Espelhar();  // an empty bucket, kept as the publishing leaves it
  PublicarLancamentoAssinado(
      tmp.Path("lancamento"), versao,
      {{"Cliente.exe", "cliente novo"}, {"Outro Programa.exe", "outro novo"}},
      config.armazenamento);
  config.enderecoRelease = nginx::BucketUrl(Balde());
  config.chavePublica = chaves::kPublicaOpenssl;
  WriteFile(Programa("Cliente.exe"), "velho");
  WriteFile(Programa("Outro Programa.exe"), "outro velho");
  TLogSuporte suporte(tmp.Path("suporte.log"));
  relatos.relatores.suporte = &suporte;

  EsperarSucesso(Executar(""));
  // Signed, the manifest's SHA-256 decides alone: no file, package or not, asks the store
  // for its record.
  const std::string linhas = ReadFile(tmp.Path("suporte.log"));
  EXPECT_TRUE(Contem(linhas, "REQUISICAO: GET " + nginx::BucketUrl(Balde()) + "/" + versao));
  EXPECT_FALSE(Contem(linhas, "REQUISICAO: HEAD")) << linhas;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "cliente novo");
  EXPECT_EQ(ReadFile(Programa("Outro Programa.exe")), "outro novo");
  EXPECT_EQ(ReadFile(Programa(kDia + "_Cliente.exe")), "velho");
  EXPECT_EQ(ReadFile(Programa("a.dll")), "dll nova");
  EXPECT_FALSE(NoLog(release::kLogSemAssinatura));
}

// A careless edit of the settings must not turn the signature checks off: once the
// installation has taken a signed release, a run whose key is misspelt, under another
// section or gone installs nothing, says why and what to do, and ends with status 1. The
// unsigned level comes back only when the sequence file is deleted on purpose, as on a
// fresh installation, and the log says releases are not signature-checked.
TEST_F(AtualizacaoConferida, AfterASignedUpdateARunWithoutTheKeyInstallsNothing) {
  WriteFile(Programa("Cliente.exe"), "velho");
  Publicar("Cliente.exe", "novo");
  PublicarAssinado(chaves::kPemOpenssl);
  const std::string base = TextoIni(config, true);
  const std::vector<std::string> executar = {"--executar", versao, "Cliente.exe"};
  const std::string sequencia = Programa(release::kArquivoSequencia);
  const TExecucao assinada =
      ExecutarPrograma(base + "[release]\npublic_key=" + chaves::kPublicaOpenssl + "\n", executar);
  ASSERT_EQ(assinada.status, 0) << assinada.saida << assinada.erro;
  ASSERT_EQ(ReadFile(Programa("Cliente.exe")), "novo");
  ASSERT_EQ(ReadFile(sequencia), "1\n");

  // A newer build that the store vouches for, as the unsigned level would take it.
  PublicarSomente(versao + "/Cliente.exe", "mais novo");
  const std::string linha =
      ", linha " + std::to_string(std::count(base.begin(), base.end(), '\n') + 2) + ": ";
  struct Caso {
    const char* nome;
    std::string linhas;  // after the usual settings
    std::string aviso;   // of the unknown key, after its line number
  } casos[] = {
      {"chave com erro de digitacao",
       "[release]\npublickey=" + std::string(chaves::kPublicaOpenssl) + "\n",
       "a chave \"publickey\" não existe na seção [release] e foi ignorada; quis dizer "
       "\"public_key\"?"},
      {"chave em outra secao",
       "[storage]\npublic_key=" + std::string(chaves::kPublicaOpenssl) + "\n",
       "a chave \"public_key\" não pertence à seção [storage] e foi ignorada: ela fica na "
       "seção [release]"},
      {"linha apagada", "", ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove(Programa("atualizador.log"));
    const TExecucao recusada = ExecutarPrograma(base + caso.linhas, executar);
    EXPECT_EQ(recusada.status, 9);  // a settings error
    EXPECT_TRUE(Contem(recusada.erro, release::TextoChaveAusente(sequencia))) << recusada.erro;
    if (!caso.aviso.empty()) {
      EXPECT_TRUE(Contem(recusada.saida, "Aviso no arquivo de configuração " +
                                             Programa("atualizador.ini") + linha + caso.aviso))
          << recusada.saida;
    }
    EXPECT_FALSE(Contem(recusada.saida, release::kLogSemAssinatura)) << recusada.saida;
    EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "novo");
    EXPECT_FALSE(fs::exists(Programa(".atualizando")));
    EXPECT_EQ(ReadFile(sequencia), "1\n");
    // Nothing was fetched from the release web address.
    const std::string suporte = ReadFile(Programa("atualizador.log"));
    EXPECT_TRUE(Contem(suporte, "RESULTADO: FALHA: ")) << suporte;
    EXPECT_FALSE(Contem(suporte, "REQUISICAO: GET " + config.enderecoRelease)) << suporte;
  }

  fs::remove(sequencia);
  const TExecucao semAssinatura = ExecutarPrograma(base, executar);
  EXPECT_EQ(semAssinatura.status, 0) << semAssinatura.saida << semAssinatura.erro;
  EXPECT_TRUE(Contem(semAssinatura.saida, release::kLogSemAssinatura)) << semAssinatura.saida;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "mais novo");
  EXPECT_FALSE(fs::exists(sequencia));
}

namespace {

bool TemLinha(const std::string& pTexto, const std::string& pParte) {
  return pTexto.find(pParte) != std::string::npos;
}

}  // namespace

class ConfiancaDoPrograma : public AtualizacaoConferida {
 protected:
  std::string IniComChave(const std::string& pChavePublica) {
    return TextoIni(config, true) + "[release]\npublic_key=" + pChavePublica + "\n";
  }
  TExecucao ExecutarCliente(const std::string& pChavePublica) {
    return ExecutarPrograma(IniComChave(pChavePublica),
                            {"--json", "--executar", versao, "Cliente.exe"});
  }
  // The bucket's manifest as it stands, and one put in its place, signed by `pPem`.
  release::TManifesto ManifestoDoBalde() {
    TdmAmazon modulo(config.armazenamento);
    return release::LerManifesto(
        release::TArmazenamentoTdmAmazon(modulo).Baixar(release::kChaveManifesto).value());
  }
  void ServirManifesto(const release::TManifesto& pManifesto, const std::string& pPem) {
    TdmAmazon modulo(config.armazenamento);
    release::TArmazenamentoTdmAmazon balde(modulo);
    const std::string bytes = release::SerializarManifesto(pManifesto);
    balde.Enviar(release::kChaveManifesto, bytes);
    balde.Enviar(release::kChaveAssinatura, release::AssinarEd25519(pPem, bytes));
  }
  std::string Arquivo(const std::string& pNome, const std::string& pConteudo) {
    WriteFile(tmp.Path(pNome), pConteudo);
    return tmp.Path(pNome);
  }
  std::vector<std::string> ChavesDoBalde() {
    TdmAmazon modulo(config.armazenamento);
    std::vector<std::string> chaves;
    for (const auto& objeto : release::TArmazenamentoTdmAmazon(modulo).Listar("")) {
      chaves.push_back(objeto.chave + " " + objeto.registro.etag);
    }
    return chaves;
  }
  void EsperarNadaMudou(const TExecucao& pExecucao, const std::string& pConteudo,
                        const std::string& pSequencia) {
    EXPECT_EQ(pExecucao.status, 6) << pExecucao.saida << pExecucao.erro;
    EXPECT_TRUE(TemLinha(pExecucao.saida, "\"codigo\": 31")) << pExecucao.saida;
    EXPECT_EQ(ReadFile(Programa("Cliente.exe")), pConteudo);
    if (pSequencia.empty()) {
      EXPECT_FALSE(fs::exists(Programa(release::kArquivoSequencia)));
    } else {
      EXPECT_EQ(ReadFile(Programa(release::kArquivoSequencia)), pSequencia);
    }
  }
};

// A manifest past its expiry installs nothing and says until when it held and what to do;
// the maker's --renovar signs it again without sending a file, and the run then goes through.
TEST_F(ConfiancaDoPrograma, AnExpiredManifestIsRefusedUntilTheMakerRenewsIt) {
  WriteFile(Programa("Cliente.exe"), "velho");
  Publicar("Cliente.exe", "novo");
  PublicarAssinado(chaves::kPemOpenssl);
  release::TManifesto vencido = ManifestoDoBalde();
  vencido.sequencia = 2;
  vencido.chaves["validade/2026-01-01T00:00:00Z"] = {release::ConteudoDosBytes("").sha256hex, 0};
  ServirManifesto(vencido, chaves::kPemOpenssl);

  const TExecucao recusada = ExecutarCliente(chaves::kPublicaOpenssl);
  EsperarNadaMudou(recusada, "velho", "");
  EXPECT_FALSE(fs::exists(Programa(kDia + "_Cliente.exe")));
  EXPECT_TRUE(TemLinha(recusada.erro,
                       "O manifesto de release assinado (sequência 2) venceu em 01/01/2026 "
                       "00:00:00 UTC: nenhum arquivo foi baixado nem instalado. Peça ao "
                       "fabricante que renove o manifesto (atualizador --renovar)"))
      << recusada.erro;
  EXPECT_FALSE(
      TemLinha(ReadFile(Programa("atualizador.log")), "REQUISICAO: GET " + config.enderecoRelease));

  const std::vector<std::string> antes = ChavesDoBalde();
  const TExecucao renovacao = ExecutarPrograma(
      TextoIni(config, true), {"--renovar", "--chave-privada",
                               Arquivo("KEY.pem", chaves::kPemOpenssl), "--validade", "10"});
  ASSERT_EQ(renovacao.status, 0) << renovacao.saida << renovacao.erro;
  const release::TManifesto renovado = ManifestoDoBalde();
  EXPECT_EQ(renovado.sequencia, 3u);
  const std::string validade = release::ValidadeDoManifesto(renovado).value();
  EXPECT_TRUE(TemLinha(renovacao.erro,
                       "renovado: manifesto 3, válido até " + release::ValidadeLegivel(validade)))
      << renovacao.erro;
  EXPECT_GT(validade, platform::clock::FormatUtc("%Y-%m-%dT%H:%M:%SZ"));
  // No file sent: every other key of the bucket holds the same bytes.
  std::vector<std::string> depois = ChavesDoBalde();
  const auto semManifesto = [](std::vector<std::string> chaves) {
    std::erase_if(chaves,
                  [](const std::string& chave) { return chave.rfind("manifest.json", 0) == 0; });
    return chaves;
  };
  EXPECT_EQ(semManifesto(depois), semManifesto(antes));

  const TExecucao aceita = ExecutarCliente(chaves::kPublicaOpenssl);
  EXPECT_EQ(aceita.status, 0) << aceita.saida << aceita.erro;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "novo");
  EXPECT_EQ(ReadFile(Programa(release::kArquivoSequencia)), "3\n");
  EXPECT_EQ(ReadFile(Programa(release::kArquivoValidade)), validade + "\n");
}

// The maker changes keys twice; the installation, set up with the first key, follows both
// changes, keeps the last key, and from then on refuses the old key's manifests. A change
// stated by another key than the one changed is refused.
TEST_F(ConfiancaDoPrograma, KeyChangesAreFollowedAndTheOldKeyIsRefusedAfterwards) {
  WriteFile(Programa("Cliente.exe"), "velho");
  Publicar("Cliente.exe", "novo");
  PublicarAssinado(chaves::kPemOpenssl);
  ASSERT_EQ(ExecutarCliente(chaves::kPublicaOpenssl).status, 0);

  const std::string segundaPem = chaves::NovaChavePem(), terceiraPem = chaves::NovaChavePem();
  const std::string segunda = release::ChavePublicaEd25519(segundaPem);
  const std::string terceira = release::ChavePublicaEd25519(terceiraPem);
  Publicar("Cliente.exe", "segundo");
  const TExecucao troca =
      ExecutarPrograma(TextoIni(config, true), {"--publicar", PastaWeb(), "--chave-privada",
                                                Arquivo("KEY.pem", chaves::kPemOpenssl),
                                                "--nova-chave", Arquivo("NOVA.pem", segundaPem)});
  ASSERT_EQ(troca.status, 0) << troca.saida << troca.erro;
  EXPECT_TRUE(TemLinha(
      troca.saida, "TROCA DE CHAVE PUBLICADA: " + release::ChaveDaTroca(chaves::kPublicaOpenssl)))
      << troca.saida;
  const TExecucao primeira = ExecutarCliente(chaves::kPublicaOpenssl);
  EXPECT_EQ(primeira.status, 0) << primeira.saida << primeira.erro;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "segundo");
  EXPECT_EQ(ReadFile(Programa(release::kArquivoChave)),
            "configurada=" + chaves::kPublicaOpenssl + "\nchave=" + segunda + "\n");

  Publicar("Cliente.exe", "terceiro");
  {
    TdmAmazon modulo(config.armazenamento);
    release::TArmazenamentoTdmAmazon balde(modulo);
    release::TOpcoesPublicacao opcoes;
    opcoes.novaChavePem = terceiraPem;
    release::Publicar(PastaWeb(), segundaPem, balde, {}, {}, opcoes);
  }
  const TExecucao duas = ExecutarCliente(chaves::kPublicaOpenssl);
  EXPECT_EQ(duas.status, 0) << duas.saida << duas.erro;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "terceiro");
  EXPECT_EQ(ReadFile(Programa(release::kArquivoChave)),
            "configurada=" + chaves::kPublicaOpenssl + "\nchave=" + terceira + "\n");
  EXPECT_EQ(ReadFile(Programa(release::kArquivoSequencia)), "3\n");

  // The statements are no version of the catalogue.
  const TExecucao versoes =
      ExecutarPrograma(IniComChave(chaves::kPublicaOpenssl), {"--json", "--listar-versoes"});
  EXPECT_EQ(versoes.status, 0) << versoes.erro;
  EXPECT_TRUE(TemLinha(versoes.saida, versao)) << versoes.saida;
  EXPECT_FALSE(TemLinha(versoes.saida, "chaves")) << versoes.saida;

  // The first key, still in the settings, signs a newer manifest: refused.
  Publicar("Cliente.exe", "da chave velha");
  release::TManifesto antigo = ManifestoDoBalde();
  antigo.sequencia = 4;
  antigo.chaves[versao + "/Cliente.exe"] = {release::ConteudoDosBytes("da chave velha").sha256hex,
                                            14};
  ServirManifesto(antigo, chaves::kPemOpenssl);
  const TExecucao velha = ExecutarCliente(chaves::kPublicaOpenssl);
  EsperarNadaMudou(velha, "terceiro", "3\n");
  EXPECT_TRUE(TemLinha(velha.erro, "não foi assinado pela chave do fabricante guardada em " +
                                       Programa(release::kArquivoChave)))
      << velha.erro;

  // A fresh installation of the first key meets a change of it stated by another key.
  fs::remove(Programa(release::kArquivoSequencia));
  fs::remove(Programa(release::kArquivoChave));
  const std::string forjadaPem = chaves::NovaChavePem();
  const std::string forjada = release::ChavePublicaEd25519(forjadaPem);
  {
    TdmAmazon modulo(config.armazenamento);
    release::TArmazenamentoTdmAmazon balde(modulo);
    const std::string texto =
        release::SerializarTrocaChave({chaves::kPublicaOpenssl, forjada, "2026-12-18T12:00:00Z"});
    balde.Enviar(release::ChaveDaTroca(chaves::kPublicaOpenssl), texto);
    balde.Enviar(release::ChaveAssinaturaDaTroca(chaves::kPublicaOpenssl),
                 release::AssinarEd25519(forjadaPem, texto));
  }
  antigo.sequencia = 5;
  ServirManifesto(antigo, forjadaPem);
  const TExecucao forjada_ = ExecutarCliente(chaves::kPublicaOpenssl);
  EsperarNadaMudou(forjada_, "terceiro", "");
  EXPECT_TRUE(TemLinha(forjada_.erro, "não foi assinada pela chave " + chaves::kPublicaOpenssl))
      << forjada_.erro;
  EXPECT_FALSE(fs::exists(Programa(release::kArquivoChave)));
}
