// What a scheduled task or a support script sees of a failure: the real program, run without
// a window against the local store, web server and fault server, ends each kind of failure
// with its documented exit status, says it on standard error, and with --json writes one
// object whose code and message tell the same.
#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "ArquivoIni.h"
#include "AtualizacaoTeste.h"
#include "ChavesTeste.h"
#include "FaultServer.h"
#include "ProgramaReal.h"
#include "release/ArmazenamentoTdmAmazon.h"
#include "release/Publicacao.h"
#include "storage/TdmAmazon.h"
#include "update/TravaInstalacao.h"

namespace fs = std::filesystem;

namespace {

bool Contem(const std::string& pTexto, const std::string& pParte) {
  return pTexto.find(pParte) != std::string::npos;
}

// A small disk in place of a folder, while it lives; Montado() is false where this user may
// not mount one.
class TDiscoPequeno {
 public:
  TDiscoPequeno(const std::string& pPasta, std::uintmax_t pBytes) : FPasta(pPasta) {
    const std::string opcoes = "size=" + std::to_string(pBytes);
    FMontado = mount("tmpfs", FPasta.c_str(), "tmpfs", 0, opcoes.c_str()) == 0;
  }
  ~TDiscoPequeno() {
    if (FMontado) umount2(FPasta.c_str(), MNT_DETACH);
  }
  bool Montado() const { return FMontado; }

 private:
  std::string FPasta;
  bool FMontado = false;
};

}  // namespace

class CodigosDoPrograma : public AtualizacaoTeste {
 protected:
  void SetUp() override {
    AtualizacaoTeste::SetUp();
    fs::create_directories(tmp.Path("saida"));
  }
  TProgramaReal Programa_() const {
    return TProgramaReal(Programa("atualizador"), tmp.Path("saida"));
  }
  // The program folder as a fresh installation has it: the updater, its settings, the
  // installed program.
  void Reinstalar(const std::string& pIni) {
    for (const auto& item : fs::directory_iterator(tmp.Path("VEK/exe"))) {
      if (item.path().filename() != "atualizador") fs::remove_all(item.path());
    }
    WriteFile(Programa("atualizador.ini"), pIni);
    WriteFile(Programa("Cliente.exe"), "programa velho");
  }
  std::string Ini() const { return TextoIni(config, true); }
  std::string IniAssinada() const {
    return Ini() + "[release]\npublic_key=" + chaves::kPublicaOpenssl + "\n";
  }
  void PublicarAssinado(const std::string& pPem) {
    Espelhar();
    TdmAmazon modulo(config.armazenamento);
    release::TArmazenamentoTdmAmazon balde(modulo);
    release::Publicar(nginx::WwwRoot() + "/" + PrefixoWeb(), pPem, balde, {});
  }
  std::vector<std::string> Executar_(const std::string& pOpcao) const {
    return {"--executar", versao, pOpcao};
  }
};

TEST_F(CodigosDoPrograma, CadaFalhaTemSeuStatusSuaMensagemESeuCodigo) {
  fs::create_directories(tmp.Path("VEK/exe"));
  Publicar("Cliente.exe", "programa novo");
  Espelhar();
  const std::string semServidor = [&] {
    TConfiguracoes c = config;
    c.armazenamento.serviceDomain = ".localhost:9";  // nothing listens on the discard port
    c.armazenamento.protocol = "http";
    return TextoIni(c, true);
  }();
  const std::string mudo = [&] {
    TConfiguracoes c = config;
    c.armazenamento = FaultServerStore("stall-0-versions-10-1000");
    c.armazenamento.timeoutMs = 1000;
    return TextoIni(c, true);
  }();
  const std::string segredoErrado = [&] {
    TConfiguracoes c = config;
    c.armazenamento.secretAccessKey = "outraChaveSecretaQueNaoConfere0000000000";
    return TextoIni(c, true);
  }();
  std::unique_ptr<TTravaInstalacao> outra;

  struct TLinha {
    const char* nome;
    std::string ini;
    std::function<void()> preparar;
    std::vector<std::string> argumentos;
    int status;
    int codigo;
    const char* nomeCodigo;
    std::string mensagem;  // a part of the message, on standard error and in the JSON
  };
  const std::vector<TLinha> tabela = {
      {"sucesso", Ini(), [] {}, Executar_("Cliente.exe"), 0, 0, "sucesso",
       "Arquivos atualizados com sucesso!"},
      {"nada a fazer", Ini(), [&] { WriteFile(Programa("Cliente.exe"), "programa novo"); },
       Executar_("Cliente.exe"), 3, 3, "nada-a-fazer", "Arquivos atualizados com sucesso!"},
      {"conexão recusada",
       semServidor,
       [] {},
       {"--listar-versoes"},
       4,
       10,
       "sem-conexao",
       "Erro ao Carregar Lista!"},
      {"armazenamento mudo",
       mudo,
       [] {},
       {"--listar-versoes"},
       4,
       10,
       "sem-conexao",
       "Erro ao Carregar Lista!"},
      {"403",
       segredoErrado,
       [] {},
       {"--listar-versoes"},
       5,
       20,
       "chaves-recusadas",
       "403 Forbidden (SignatureDoesNotMatch)"},
      {"assinatura de outra chave", IniAssinada(),
       [&] { PublicarAssinado(chaves::NovaChavePem()); }, Executar_("Cliente.exe"), 6, 31,
       "assinatura-recusada", "anifesto"},
      {"arquivo alterado", Ini(), [&] { Adulterar(versao + "/Cliente.exe", "programa nOvo"); },
       Executar_("Cliente.exe"), 6, 30, "conteudo-recusado", "difere do publicado"},
      {"instalação ocupada",
       Ini(),
       [&] {
         // The holder of the file deleted with the folder's contents lets go first: it removes
         // the lock file by its name as it ends.
         outra.reset();
         outra = TTravaInstalacao::Tentar(Programa(""));
       },
       {"--aguardar", "0", "--executar", versao, "Cliente.exe"},
       8,
       50,
       "instalacao-ocupada",
       "Outra execução do atualizador está usando a instalação"},
      {"troca pendente", Ini(),
       [&] {
         outra.reset();
         WriteFile(Programa("atualizador.transacao"), "isto nao e um diario");
       },
       Executar_("Cliente.exe"), 8, 52, "troca-pendente",
       "A última troca de arquivos foi interrompida"},
      {"erro de configuração",
       Ini() + "linha sem sinal de igual\n",
       [] {},
       {"--listar-versoes"},
       9,
       60,
       "configuracao",
       "Erro no arquivo de configura"},
      {"programa externo falhou",
       Ini(),
       [&] {
         PublicarInstalacao("firebird/firebird-3.0.64.exe", "#!/bin/sh\nexit 3\n");
         Espelhar();
       },
       {"--bits", "64", "--instalar-firebird"},
       10,
       70,
       "programa-externo",
       "terminou com o código 3"},
  };
  for (const TLinha& linha : tabela) {
    SCOPED_TRACE(linha.nome);
    for (const bool json : {false, true}) {
      SCOPED_TRACE(json ? "--json" : "sem --json");
      Reinstalar(linha.ini);
      linha.preparar();
      std::vector<std::string> argumentos = linha.argumentos;
      if (json) argumentos.insert(argumentos.begin(), "--json");
      const TExecucao execucao = Programa_().Executar(argumentos);
      EXPECT_EQ(execucao.status, linha.status) << execucao.saida << execucao.erro;
      EXPECT_TRUE(Contem(execucao.erro, linha.mensagem)) << execucao.erro;
      if (!json) {
        EXPECT_FALSE(Contem(execucao.saida, "\"codigo\"")) << execucao.saida;
        continue;
      }
      const nlohmann::json objeto = nlohmann::json::parse(execucao.saida);
      EXPECT_EQ(objeto["codigo"], linha.codigo) << execucao.saida;
      EXPECT_EQ(objeto["nome"], linha.nomeCodigo) << execucao.saida;
      EXPECT_EQ(objeto["status"], linha.status) << execucao.saida;
      EXPECT_TRUE(Contem(objeto["mensagem"].get<std::string>(), linha.mensagem)) << execucao.saida;
    }
  }
}

// The operation's outcome names each file replaced and its backup; a listing's, its entries.
TEST_F(CodigosDoPrograma, OJsonDizOQueFoiSubstituidoEOQueFoiListado) {
  fs::create_directories(tmp.Path("VEK/exe"));
  Publicar("Cliente.exe", "programa novo");
  Publicar("a\"b\\c ção.exe", "x");
  Espelhar();
  Reinstalar(Ini());
  const TExecucao execucao = Programa_().Executar({"--json", "--executar", versao, "Cliente.exe"});
  ASSERT_EQ(execucao.status, 0) << execucao.saida << execucao.erro;
  const nlohmann::json objeto = nlohmann::json::parse(execucao.saida);
  ASSERT_EQ(objeto["arquivos"].size(), 1u) << execucao.saida;
  EXPECT_EQ(objeto["arquivos"][0]["arquivo"], Programa("Cliente.exe"));
  EXPECT_EQ(objeto["arquivos"][0]["backup"], Programa(kDia + "_Cliente.exe"));
  EXPECT_EQ(ReadFile(Programa(kDia + "_Cliente.exe")), "programa velho");
  // The log goes to standard error then: standard output is the object alone.
  EXPECT_TRUE(Contem(execucao.erro, "ARQUIVO SUBSTITUÍDO: " + Programa("Cliente.exe")));

  const TExecucao simples = Programa_().Executar({"--listar-opcoes", versao});
  const TExecucao opcoes = Programa_().Executar({"--json", "--listar-opcoes", versao});
  ASSERT_EQ(opcoes.status, 0) << opcoes.erro;
  const nlohmann::json lista = nlohmann::json::parse(opcoes.saida);
  std::string linhas;
  for (const auto& opcao : lista["opcoes"]) linhas += opcao.get<std::string>() + "\n";
  // The same entries as the plain output, whose log lines come first there.
  EXPECT_TRUE(simples.saida.size() >= linhas.size() &&
              simples.saida.compare(simples.saida.size() - linhas.size(), linhas.size(), linhas) ==
                  0)
      << simples.saida << "\n---\n"
      << linhas;
  EXPECT_TRUE(Contem(linhas, "a\"b\\c ção.exe\n")) << linhas;
}

// Ctrl-C or SIGTERM while the run waits for the installation: the shell's status for that
// signal, and the code "cancelado".
TEST_F(CodigosDoPrograma, CanceladoPorSinal) {
  fs::create_directories(tmp.Path("VEK/exe"));
  Publicar("Cliente.exe", "programa novo");
  Espelhar();
  Reinstalar(Ini());
  auto outra = TTravaInstalacao::Tentar(Programa(""));
  ASSERT_TRUE(outra);
  const TProgramaReal programa = Programa_();
  const pid_t pid = programa.Iniciar({"--json", "--executar", versao, "Cliente.exe"});
  for (int i = 0; i < 200 && !Contem(ReadFile(programa.Erro()), "AGUARDANDO"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGTERM);
  const TExecucao execucao = programa.Esperar(pid);
  EXPECT_EQ(execucao.status, 128 + SIGTERM) << execucao.erro;
  const nlohmann::json objeto = nlohmann::json::parse(execucao.saida);
  EXPECT_EQ(objeto["codigo"], 80);
  EXPECT_EQ(objeto["nome"], "cancelado");
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "programa velho");
}

// A disk too small for the new file, as a real full disk refuses it (ENOSPC), not a limit of
// the process: nothing is replaced and the status says why.
TEST_F(CodigosDoPrograma, DiscoCheio) {
  fs::create_directories(tmp.Path("VEK/exe"));
  const std::uintmax_t programa = fs::file_size(ATUALIZADOR_EXE);
  TDiscoPequeno disco(tmp.Path("VEK/exe"), (programa / 4096 + 1) * 4096 + 512 * 1024);
  if (!disco.Montado()) GTEST_SKIP() << "this user may not mount a small disk";
  Publicar("Cliente.exe", std::string(4 * 1024 * 1024, 'n'));
  Espelhar();
  Reinstalar(Ini());
  for (const bool json : {false, true}) {
    std::vector<std::string> argumentos = Executar_("Cliente.exe");
    if (json) argumentos.insert(argumentos.begin(), "--json");
    const TExecucao execucao = Programa_().Executar(argumentos);
    EXPECT_EQ(execucao.status, 7) << execucao.saida << execucao.erro;
    EXPECT_TRUE(Contem(execucao.erro, "No space left on device")) << execucao.erro;
    if (json) EXPECT_EQ(nlohmann::json::parse(execucao.saida)["nome"], "disco-cheio");
    EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "programa velho");
  }
}
