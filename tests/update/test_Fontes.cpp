// Releases without the store: a signed bundle on a USB stick, a LAN mirror tried before the
// store, --origem, --exportar, --conferir and --espelhar, run as the real program against the
// local radosgw and nginx.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ArquivoIni.h"
#include "AtualizacaoTeste.h"
#include "ChavesTeste.h"
#include "LancamentoAssinado.h"
#include "ProgramaReal.h"
#include "release/ArmazenamentoTdmAmazon.h"
#include "release/Assinatura.h"
#include "release/Conteudo.h"
#include "release/Manifesto.h"
#include "release/Publicacao.h"
#include "release/SequenciaVista.h"
#include "storage/TdmAmazon.h"
#include "update/Espelho.h"

namespace fs = std::filesystem;

namespace {

bool Contem(const std::string& pTexto, const std::string& pParte) {
  return pTexto.find(pParte) != std::string::npos;
}

// A loopback port where nothing listens: the store as a computer without internet sees it.
int PortaFechada() {
  const int soquete = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(soquete, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco);
  socklen_t tamanho = sizeof endereco;
  getsockname(soquete, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
  close(soquete);
  return ntohs(endereco.sin_port);
}

void SomenteLeitura(const fs::path& pPasta, bool pSomente) {
  const auto permissoes = pSomente ? fs::perm_options::remove : fs::perm_options::add;
  for (const auto& item : fs::recursive_directory_iterator(pPasta)) {
    fs::permissions(item.path(), fs::perms::owner_write, permissoes);
  }
  fs::permissions(pPasta, fs::perms::owner_write, permissoes);
}

}  // namespace

class Fontes : public AtualizacaoTeste {
 protected:
  // A signed release in the bucket, served at the bucket's own public address.
  void PublicarLancamento(const std::string& pCliente = "cliente novo") {
    if (!FBaldeCriado) Espelhar();  // an empty bucket, kept as the publishing leaves it
    FBaldeCriado = true;
    PublicarLancamentoAssinado(tmp.Path("lancamento"), versao,
                               {{"Cliente.exe", pCliente}, {"Outro.exe", "outro novo"}},
                               config.armazenamento);
    config.enderecoRelease = nginx::BucketUrl(Balde());
  }
  // The settings of the installation; the store and the web address at a closed port when
  // `pAlcancavel` is false.
  std::string Ini(bool pAlcancavel = true, bool pAssinada = true) const {
    TConfiguracoes copia = config;
    if (!pAlcancavel) {
      const std::string porta = std::to_string(PortaFechada());
      copia.armazenamento.serviceDomain = ".localhost:" + porta;
      copia.enderecoRelease = "https://127.0.0.1:" + porta;
    }
    return TextoIni(copia, true) + "[release]\n" +
           (pAssinada ? "public_key=" + std::string(chaves::kPublicaOpenssl) + "\n" : "");
  }
  TExecucao Rodar(const std::string& pIni, std::vector<std::string> pArgumentos) const {
    WriteFile(Programa("atualizador.ini"), pIni);
    return Programa_().Executar(std::move(pArgumentos));
  }
  TProgramaReal Programa_() const { return TProgramaReal(Programa("atualizador"), tmp.Path("")); }
  std::string Pacote() const { return tmp.Path("pendrive"); }
  bool FBaldeCriado = false;
  void Exportar() {
    const TExecucao exportada = Rodar(Ini(), {"--exportar", versao, Pacote()});
    ASSERT_EQ(exportada.status, 0) << exportada.saida << exportada.erro;
  }
};

// A bundle made where the store answers installs on a computer that reaches nothing, from a
// folder it may not write, every file checked against the maker's signature.
TEST_F(Fontes, ABundleOnAReadOnlyFolderInstallsWithTheStoreUnreachable) {
  PublicarLancamento();
  Exportar();
  for (const char* chave : {"manifest.json", "manifest.json.sig", "atualizador/atualizador.exe",
                            "instalacao/dll.zip"}) {
    EXPECT_TRUE(fs::exists(Pacote() + "/" + chave)) << chave;
  }
  EXPECT_EQ(ReadFile(Pacote() + "/" + versao + "/Cliente.exe"), "cliente novo");
  // Run again, nothing is fetched twice.
  const TExecucao denovo = Rodar(Ini(), {"--exportar", versao, Pacote()});
  EXPECT_EQ(denovo.status, 0);
  EXPECT_TRUE(Contem(denovo.saida, "JÁ PRESENTE")) << denovo.saida;
  EXPECT_FALSE(Contem(denovo.saida, "COPIANDO")) << denovo.saida;

  SomenteLeitura(Pacote(), true);
  const TExecucao conferida = Rodar(Ini(false), {"--conferir", Pacote()});
  EXPECT_EQ(conferida.status, 0) << conferida.saida << conferida.erro;

  WriteFile(Programa("Cliente.exe"), "velho");
  const TExecucao listada = Rodar(Ini(false), {"--origem", Pacote(), "--listar-versoes"});
  EXPECT_EQ(listada.status, 0) << listada.saida << listada.erro;
  EXPECT_TRUE(Contem(listada.saida, versao)) << listada.saida;
  const TExecucao instalada = Rodar(Ini(false), {"--origem", Pacote(), "--executar", versao, ""});
  SomenteLeitura(Pacote(), false);
  ASSERT_EQ(instalada.status, 0) << instalada.saida << instalada.erro;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "cliente novo");
  EXPECT_EQ(ReadFile(Programa("a.dll")), "dll nova");
  EXPECT_TRUE(Contem(instalada.saida, "VEIO DO ESPELHO " + Pacote())) << instalada.saida;
}

// One changed byte: --conferir names the file and ends with "content refused", and an
// install from the bundle with the store unreachable takes nothing.
TEST_F(Fontes, OneChangedByteInTheBundleIsRefused) {
  PublicarLancamento();
  Exportar();
  const std::string arquivo = Pacote() + "/" + versao + "/Cliente.exe";
  std::string bytes = ReadFile(arquivo);
  bytes[3] ^= 1;
  WriteFile(arquivo, bytes);

  const TExecucao conferida = Rodar(Ini(false), {"--conferir", Pacote()});
  EXPECT_EQ(conferida.status, 6) << conferida.saida << conferida.erro;
  EXPECT_TRUE(Contem(conferida.saida, "DIFERENTE: Arquivo " + versao + "/Cliente.exe"))
      << conferida.saida;

  fs::remove(Pacote() + "/instalacao/dll.zip");
  const TExecucao faltando = Rodar(Ini(false), {"--conferir", Pacote()});
  EXPECT_EQ(faltando.status, 6);
  EXPECT_TRUE(Contem(faltando.saida, "FALTANDO: instalacao/dll.zip")) << faltando.saida;

  WriteFile(Programa("Cliente.exe"), "velho");
  const TExecucao instalada =
      Rodar(Ini(false), {"--origem", Pacote(), "--executar", versao, "Cliente.exe"});
  EXPECT_NE(instalada.status, 0);
  EXPECT_TRUE(Contem(instalada.saida, "NÃO SERVIU " + versao + "/Cliente.exe")) << instalada.saida;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "velho");

  // A changed manifest is not the maker's.
  std::string manifesto = ReadFile(Pacote() + "/manifest.json");
  manifesto[manifesto.size() / 2] ^= 1;
  WriteFile(Pacote() + "/manifest.json", manifesto);
  const TExecucao assinatura = Rodar(Ini(false), {"--conferir", Pacote()});
  EXPECT_EQ(assinatura.status, 6) << assinatura.saida << assinatura.erro;
}

// A mirror that serves another file under a key is passed over with a log line, and the
// store serves the file.
TEST_F(Fontes, AMirrorServingAnotherFileIsRefusedAndTheStoreUsed) {
  PublicarLancamento();
  Exportar();
  fs::copy_file(Pacote() + "/" + versao + "/Outro.exe", Pacote() + "/" + versao + "/Cliente.exe",
                fs::copy_options::overwrite_existing);
  WriteFile(Programa("Cliente.exe"), "velho");
  const TExecucao instalada =
      Rodar(Ini() + "mirror=" + Pacote() + "\n", {"--executar", versao, "Cliente.exe"});
  ASSERT_EQ(instalada.status, 0) << instalada.saida << instalada.erro;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "cliente novo");
  EXPECT_TRUE(Contem(instalada.saida, "ESPELHO " + Pacote() + " NÃO SERVIU " + versao +
                                          "/Cliente.exe (Arquivo " + versao +
                                          "/Cliente.exe difere do publicado"))
      << instalada.saida;
}

// Unsigned, a mirror's file is taken only against the store's record of its key; with the
// store unreachable nothing comes from the mirror, and the log says why.
TEST_F(Fontes, WithoutTheKeyAMirrorNeedsTheStore) {
  PublicarLancamento();
  Exportar();
  fs::remove(Programa(release::kArquivoSequencia));  // an installation that never signed
  WriteFile(Programa("Cliente.exe"), "velho");
  const std::string espelho = "mirror=" + Pacote() + "\n";
  const TExecucao instalada =
      Rodar(Ini(true, false) + espelho, {"--executar", versao, "Cliente.exe"});
  ASSERT_EQ(instalada.status, 0) << instalada.saida << instalada.erro;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "cliente novo");
  EXPECT_TRUE(Contem(instalada.saida, "VEIO DO ESPELHO " + Pacote())) << instalada.saida;

  WriteFile(Programa("Cliente.exe"), "velho");
  const TExecucao offline =
      Rodar(Ini(false, false) + espelho, {"--executar", versao, "Cliente.exe"});
  EXPECT_EQ(offline.status, 4) << offline.saida << offline.erro;
  EXPECT_TRUE(Contem(offline.saida, "sem [release] public_key")) << offline.saida;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "velho");
}

// An older manifest on the mirror loses to the store's; a mirror whose manifest is not the
// maker's is passed over.
TEST_F(Fontes, TheNewerSignedManifestWins) {
  PublicarLancamento("cliente um");
  Exportar();
  PublicarLancamento("cliente dois");
  WriteFile(Programa("Cliente.exe"), "velho");
  const TExecucao instalada =
      Rodar(Ini(), {"--origem", Pacote(), "--executar", versao, "Cliente.exe"});
  ASSERT_EQ(instalada.status, 0) << instalada.saida << instalada.erro;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "cliente dois");
  EXPECT_TRUE(Contem(instalada.saida, "MANIFESTO DO ESPELHO " + Pacote() + " RECUSADO"))
      << instalada.saida;
}

// A mirror left with a manifest past its expiry is passed over, even one numbered above the
// store's: the store's manifest is taken, and the expired number is never recorded.
TEST_F(Fontes, AnExpiredManifestOnTheMirrorIsRefusedAndTheStoreUsed) {
  PublicarLancamento();
  Exportar();
  release::TManifesto vencido = release::LerManifesto(ReadFile(Pacote() + "/manifest.json"));
  vencido.sequencia = 5;
  vencido.chaves["validade/2026-01-01T00:00:00Z"] = {release::ConteudoDosBytes("").sha256hex, 0};
  const std::string bytes = release::SerializarManifesto(vencido);
  WriteFile(Pacote() + "/manifest.json", bytes);
  WriteFile(Pacote() + "/manifest.json.sig", release::AssinarEd25519(chaves::kPemOpenssl, bytes));
  WriteFile(Programa("Cliente.exe"), "velho");
  const TExecucao instalada =
      Rodar(Ini(), {"--origem", Pacote(), "--executar", versao, "Cliente.exe"});
  ASSERT_EQ(instalada.status, 0) << instalada.saida << instalada.erro;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "cliente novo");
  EXPECT_TRUE(Contem(instalada.saida, "MANIFESTO DO ESPELHO " + Pacote() + " RECUSADO"))
      << instalada.saida;
  EXPECT_EQ(release::TSequenciaVista(Programa(release::kArquivoSequencia)).Ler(), 1u);

  // With the store unreachable, nothing is installed from it, and the message gives the date.
  WriteFile(Programa("Cliente.exe"), "velho");
  const TExecucao offline =
      Rodar(Ini(false), {"--origem", Pacote(), "--executar", versao, "Cliente.exe"});
  EXPECT_NE(offline.status, 0) << offline.saida << offline.erro;
  EXPECT_TRUE(Contem(offline.saida + offline.erro, "01/01/2026")) << offline.saida << offline.erro;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "velho");
}

// --espelhar killed at any moment never leaves a half file under a key's name nor a manifest
// before its files; run again it completes the mirror. Two at once: one waits or is busy.
TEST_F(Fontes, AMirrorKilledHalfWayIsCompletedByTheNextRun) {
  std::string grande(24 << 20, '\0');
  for (size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>((i * 7919) >> 5);
  PublicarLancamento(grande);
  const std::string espelho = tmp.Path("espelho");
  WriteFile(Programa("atualizador.ini"), Ini());
  for (int espera : {30, 120, 300}) {
    const pid_t pid = Programa_().Iniciar({"--espelhar", espelho});
    std::this_thread::sleep_for(std::chrono::milliseconds(espera));
    kill(pid, SIGKILL);
    Programa_().Esperar(pid);
    if (!fs::exists(espelho)) continue;
    for (const auto& item : fs::recursive_directory_iterator(espelho)) {
      if (!item.is_regular_file()) continue;
      const std::string chave = fs::relative(item.path(), espelho).generic_string();
      if (chave == "Cliente.exe" || chave.find(".part") != std::string::npos) continue;
      if (chave == versao + "/Cliente.exe") EXPECT_EQ(fs::file_size(item.path()), grande.size());
    }
    if (fs::exists(espelho + "/manifest.json")) {
      EXPECT_EQ(Rodar(Ini(), {"--conferir", espelho}).status, 0);
    }
  }
  const pid_t primeiro = Programa_().Iniciar({"--espelhar", espelho});
  const pid_t segundo = Programa_().Iniciar({"--aguardar", "0", "--espelhar", espelho});
  const int statusPrimeiro = Programa_().Esperar(primeiro).status;
  const int statusSegundo = Programa_().Esperar(segundo).status;
  EXPECT_TRUE((statusPrimeiro == 0 && (statusSegundo == 0 || statusSegundo == 8)) ||
              (statusSegundo == 0 && statusPrimeiro == 0))
      << statusPrimeiro << " " << statusSegundo;
  const TExecucao conferida = Rodar(Ini(), {"--conferir", espelho});
  EXPECT_EQ(conferida.status, 0) << conferida.saida << conferida.erro;
  const TExecucao denovo = Rodar(Ini(), {"--espelhar", espelho});
  EXPECT_EQ(denovo.status, 0);
  EXPECT_FALSE(Contem(denovo.saida, "COPIANDO")) << denovo.saida;
}

// A mirror on the local network served over https, its certificate checked as the web
// address's, serves an install while the store cannot be reached.
TEST_F(Fontes, AnHttpsMirrorServesWhileTheStoreIsUnreachable) {
  PublicarLancamento();
  Exportar();
  const std::string pasta = nginx::WwwRoot() + "/" + PrefixoWeb() + "/espelho";
  fs::create_directories(pasta);
  fs::copy(Pacote(), pasta, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string endereco = nginx::BaseUrl() + "/" + PrefixoWeb() + "/espelho";
  WriteFile(Programa("Cliente.exe"), "velho");
  const TExecucao instalada =
      Rodar(Ini(false) + "mirror=" + endereco + "/\n", {"--executar", versao, "Cliente.exe"});
  ASSERT_EQ(instalada.status, 0) << instalada.saida << instalada.erro;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "cliente novo");
  EXPECT_TRUE(Contem(instalada.saida, "VEIO DO ESPELHO " + endereco)) << instalada.saida;

  // A file larger than the manifest says is cut off, and the store serves the file.
  WriteFile(pasta + "/" + versao + "/Cliente.exe", std::string(1 << 20, 'x'));
  WriteFile(Programa("Cliente.exe"), "velho");
  const TExecucao maior =
      Rodar(Ini() + "mirror=" + endereco + "\n", {"--executar", versao, "Cliente.exe"});
  ASSERT_EQ(maior.status, 0) << maior.saida << maior.erro;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "cliente novo");
  EXPECT_TRUE(Contem(maior.saida, "NÃO SERVIU " + versao + "/Cliente.exe")) << maior.saida;
  EXPECT_TRUE(Contem(maior.saida, "O arquivo passa dos 12 bytes publicados")) << maior.saida;

  // In clear to another computer, nothing is fetched from it.
  const TExecucao recusada = Rodar(Ini(false) + "mirror=http://192.0.2.1/espelho\n",
                                   {"--executar", versao, "Cliente.exe"});
  EXPECT_EQ(recusada.status, 4) << recusada.saida << recusada.erro;
  EXPECT_TRUE(Contem(recusada.erro, "http:// só para este computador")) << recusada.erro;
}

TEST(PorQueNaoEspelho, OnlyVerifiedTransportLeavesThisComputer) {
  const struct {
    const char* origem;
    bool aceito;
  } casos[] = {{"D:\\espelho", true},
               {"\\\\servidor\\releases", true},
               {"/mnt/espelho", true},
               {"https://servidor.local/releases", true},
               {"http://127.0.0.1:8080/r", true},
               {"http://localhost/r", true},
               {"http://192.168.0.5/r", false},
               {"http://servidor/r", false},
               {"https://", false}};
  for (const auto& caso : casos) {
    EXPECT_EQ(PorQueNaoEspelho(caso.origem).empty(), caso.aceito) << caso.origem;
  }
}

// Outside input: a key that would leave the folder is refused before a byte is read.
TEST(CaminhoDaChave, KeepsEveryKeyInsideTheFolder) {
  EXPECT_NO_THROW(CaminhoDaChave("/m", "20.2/a.exe"));
  for (const char* chave : {"../x", "/etc/passwd", "a/../../x", "C:x", ""}) {
    EXPECT_THROW(CaminhoDaChave("/m", chave), EOperacao) << chave;
  }
}
