// The update rules against a hostile web server, a run cut off mid-swap, an undo after a
// failed run and a taken retirement name, on the bucket and web server in memory.
#include <algorithm>
#include <filesystem>
#include <optional>

#include "AtualizacaoTeste.h"
#include "update/Transacao.h"
#include "update/Transferencias.h"

namespace fs = std::filesystem;

namespace {

bool ComecaCom(const std::string& pTexto, const std::string& pInicio) {
  return pTexto.rfind(pInicio, 0) == 0;
}

// What a download leaves behind when it fails: partial files, the staging folders.
std::vector<std::string> Restos(const std::string& pPasta) {
  std::vector<std::string> restos;
  for (const auto& item : fs::recursive_directory_iterator(pPasta)) {
    const std::string nome = item.path().filename().string();
    if (item.path().extension() == ".part" || nome.rfind(".atualizando", 0) == 0 ||
        nome == transacao::kDiario) {
      restos.push_back(item.path().string());
    }
  }
  return restos;
}

struct TRespostaHostil {
  const char* nome;
  TFalhaWeb falha;
  const char* causa;  // in the operator's text
};

void PrintTo(const TRespostaHostil& pCaso, std::ostream* pSaida) { *pSaida << pCaso.nome; }

const std::string kGrande(100000, 'n');  // new bytes, more than a cut body delivers

}  // namespace

class ServidorHostil : public AtualizacaoTeste,
                       public testing::WithParamInterface<TRespostaHostil> {};

// Whatever the web server answers instead of the file, the program files stay as they were,
// nothing is left beside them, and the operator reads the cause.
TEST_P(ServidorHostil, AFailedDownloadChangesNothing) {
  const TRespostaHostil& caso = GetParam();
  PublicarTresPacotes();
  for (const char* opcao : {"Cliente.exe", ""}) {
    for (const char* nome : {"A.exe", "Cliente.exe", "Z.exe"}) {
      WriteFile(Programa(nome), std::string("velho ") + nome);
      Publicar(nome, kGrande + nome);
    }
    WriteFile(Programa("dll.zip"), "pacote velho");
    Listar({"A.exe", "Cliente.exe", "Z.exe"});
    release.web->Falhar(TReleaseFalsa::Url(versao + "/Cliente.exe"), caso.falha);
    // The program file is there, with its old bytes, whenever the server is asked.
    size_t ausente = 0;
    release.web->aoPedir = [&](const std::string&) {
      ausente += ReadFile(Programa("Cliente.exe")) != "velho Cliente.exe";
    };

    const std::string texto = EsperarFalha(Executar(opcao));

    release.web->aoPedir = nullptr;
    EXPECT_EQ(ausente, 0u) << opcao;
    EXPECT_TRUE(ComecaCom(texto, FalhaDownload("Cliente.exe"))) << opcao << ": " << texto;
    EXPECT_NE(texto.find(caso.causa), std::string::npos) << opcao << ": " << texto;
    for (const char* nome : {"A.exe", "Cliente.exe", "Z.exe"}) {
      EXPECT_EQ(ReadFile(Programa(nome)), std::string("velho ") + nome) << opcao;
      EXPECT_FALSE(fs::exists(Programa(kDia + "_" + nome))) << opcao;
    }
    EXPECT_EQ(ReadFile(Programa("dll.zip")), "pacote velho") << opcao;
    EXPECT_FALSE(fs::exists(Programa("a.dll"))) << opcao;
    EXPECT_EQ(Restos(tmp.Path("VEK")), std::vector<std::string>{}) << opcao;
    EXPECT_FALSE(relatos.progresso.visivel) << opcao;
    EXPECT_EQ(Atualizacao().PerguntaRestaurar(), "") << opcao;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Respostas, ServidorHostil,
    testing::Values(
        TRespostaHostil{"404", Status(404, "Not Found"), "404 Not Found"},
        TRespostaHostil{"403", Status(403, "Forbidden", "<Error><Code>AccessDenied</Code></Error>"),
                        "403 Forbidden"},
        TRespostaHostil{"500 a cada tentativa", Status(500, "Internal Server Error"),
                        "500 Internal Server Error"},
        TRespostaHostil{"302 para outro lugar", Status(302, "Found"), "302 Found"},
        TRespostaHostil{"corte a cada tentativa", Cortado(100), "Conexao interrompida"},
        TRespostaHostil{"recusa a conexao", SemResposta(http::TFailure::Connect),
                        "Falha de rede simulada"},
        TRespostaHostil{"certificado recusado", SemResposta(http::TFailure::Tls),
                        "Falha de rede simulada"},
        TRespostaHostil{"pagina de erro com 200", OutrosBytes("<html>manutencao</html>"),
                        "difere do publicado: tamanho 23"},
        TRespostaHostil{"corpo vazio", OutrosBytes(""), "difere do publicado: tamanho 0"},
        TRespostaHostil{"outros bytes do mesmo tamanho",
                        OutrosBytes(std::string(100000 + std::string("Cliente.exe").size(), 'x')),
                        "difere do publicado"}),
    [](const testing::TestParamInfo<TRespostaHostil>& pInfo) {
      std::string nome = pInfo.param.nome;
      std::replace_if(
          nome.begin(), nome.end(), [](char c) { return !std::isalnum(c); }, '_');
      return nome;
    });

// The window asks before a whole version, naming the installed files it replaces; "Nao"
// changes nothing and shows no box.
TEST_F(AtualizacaoTeste, AWholeVersionAskedFirstNamesWhatItReplacesAndNaoChangesNothing) {
  PublicarTresPacotes();
  Listar({"Cliente.exe", "Ausente.exe", "Leiame.TXT"});
  Publicar("Cliente.exe", "novo");
  Publicar("Ausente.exe", "novo");
  WriteFile(Programa("Cliente.exe"), "velho");
  Atualizacao().PerguntarAntesDaVersaoInteira(true);

  relatos.mensagens.resposta = false;
  EXPECT_THROW(Executar(""), http::ECancelled);
  ASSERT_EQ(relatos.mensagens.perguntas.size(), 1u);
  EXPECT_EQ(relatos.mensagens.perguntas[0].titulo, "Versão completa");
  EXPECT_EQ(relatos.mensagens.perguntas[0].texto, PerguntaVersaoInteira(versao, {"Cliente.exe"}));
  EXPECT_TRUE(relatos.mensagens.caixas.empty());
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "velho");
  EXPECT_FALSE(fs::exists(Programa("a.dll")));
  EXPECT_EQ(release.web->PedidosDe(TReleaseFalsa::Url(versao + "/Cliente.exe")), 0u);
  EXPECT_EQ(Restos(tmp.Path("VEK")), std::vector<std::string>{});

  relatos.mensagens.resposta = true;
  EsperarSucesso(Executar(""));
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "novo");
  EXPECT_FALSE(fs::exists(Programa("Ausente.exe")));
  EXPECT_EQ(ReadFile(Programa("a.dll")), "dll nova");
}

TEST(PerguntaVersaoInteira, NamesTheFilesAndThePackages) {
  EXPECT_EQ(PerguntaVersaoInteira("20.2", {"OrvantaERP.exe", "util/x.dll"}),
            "Atualizar a versão completa 20.2?\n\nSerão substituídos, com cópia de segurança, 2 "
            "arquivos do programa:\n    OrvantaERP.exe\n    util/x.dll\n\nDepois serão "
            "instalados os pacotes DLL, Schemas e Relatórios.");
  EXPECT_NE(PerguntaVersaoInteira("20.2", {}).find("Nenhum arquivo do programa instalado"),
            std::string::npos);
  const std::string muitos = PerguntaVersaoInteira("20.2", std::vector<std::string>(40, "a.exe"));
  EXPECT_NE(muitos.find("    e mais 25\n"), std::string::npos) << muitos;
  EXPECT_NE(PerguntaVersaoInteira("20.2", {"cor\x1b[31m.exe"}).find("cor\\x1b[31m.exe"),
            std::string::npos);
}

// A failure that goes away is retried; a body cut short resumes where it stopped.
TEST_F(AtualizacaoTeste, ATransientFailureIsRetriedAndTheFileArrivesWhole) {
  struct Caso {
    const char* nome;
    TFalhaWeb falha;
  } casos[] = {{"corte uma vez", Cortado(30000, 1)},
               {"503 uma vez", Status(503, "Service Unavailable")},
               {"conexão recusada uma vez", SemResposta(http::TFailure::Connect, 1)}};
  casos[1].falha.vezes = 1;
  for (const Caso& caso : casos) {
    const std::string nome = std::string("Cliente") + std::to_string(&caso - casos) + ".exe";
    WriteFile(Programa(nome), "velho");
    Publicar(nome, kGrande);
    release.web->Falhar(TReleaseFalsa::Url(versao + "/" + nome), caso.falha);
    EsperarSucesso(Executar(nome));
    EXPECT_EQ(ReadFile(Programa(nome)), kGrande) << caso.nome;
    EXPECT_EQ(ReadFile(Programa(kDia + "_" + nome)), "velho") << caso.nome;
    EXPECT_EQ(release.web->PedidosDe(TReleaseFalsa::Url(versao + "/" + nome)), 2u) << caso.nome;
    EXPECT_EQ(Restos(tmp.Path("VEK")), std::vector<std::string>{}) << caso.nome;
  }
}

// The bytes the web server gives must be the bucket's: another build there is refused.
TEST_F(AtualizacaoTeste, BytesThatAreNotTheBucketsAreRefused) {
  WriteFile(Programa("Cliente.exe"), "velho");
  Publicar("Cliente.exe", "novo");
  Listar({"Cliente.exe"});
  Executar("Cliente.exe");  // lays the bucket out
  release.SoNaWeb(versao + "/Cliente.exe", "outro");
  WriteFile(Programa("Cliente.exe"), "velho");
  fs::remove(Programa(kDia + "_Cliente.exe"));
  relatos.mensagens.caixas.clear();
  Atualizacao().ExecutarOpcao(*Reservar(), TOpcao::DoArgumento("Cliente.exe"),
                              PastaVersao(versao));  // the bucket as it was
  const std::string texto = EsperarFalha(relatos.mensagens.caixas);
  EXPECT_TRUE(ComecaCom(texto, FalhaDownload("Cliente.exe"))) << texto;
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "velho");
  EXPECT_EQ(Restos(tmp.Path("VEK")), std::vector<std::string>{});
}

// A run cut off (killed, a power cut) before any step of its swap: the next start of the
// updater finds the journal and puts the old set back whole; a later run then updates.
TEST_F(AtualizacaoTeste, ARunCutOffMidSwapIsUndoneByTheNextStart) {
  PublicarTresPacotes();
  const std::vector<std::string> nomes = {"A.exe", "B.exe", "util/C.exe"};
  for (size_t corte = 0; corte < nomes.size(); ++corte) {
    const std::string antes = tmp.Path("antes");
    fs::remove_all(tmp.Path("VEK/exe"));
    for (const std::string& nome : nomes) {
      WriteFile(Programa(nome), "velho " + nome);
      Publicar(nome, "novo " + nome);
    }
    Listar(nomes);
    // What the folder holds just before step `corte`, as a cut at that moment leaves it.
    fs::remove_all(antes);
    Atualizacao().DefinirAntesDoPasso([&](size_t pPasso) {
      if (pPasso != corte) return;
      // The lock is the run's, not the folder's; Windows lets nobody copy a held one.
      for (const auto& item : fs::recursive_directory_iterator(tmp.Path("VEK/exe"))) {
        if (item.path().filename() == "atualizador.trava") continue;
        const fs::path destino = fs::path(antes) / fs::relative(item.path(), tmp.Path("VEK/exe"));
        if (item.is_directory()) {
          fs::create_directories(destino);
        } else {
          fs::create_directories(destino.parent_path());
          fs::copy_file(item.path(), destino);
        }
      }
    });
    EsperarSucesso(Executar(""));
    Atualizacao().DefinirAntesDoPasso(nullptr);
    ASSERT_TRUE(fs::exists(antes + "/" + transacao::kDiario)) << corte;
    fs::remove_all(tmp.Path("VEK/exe"));
    fs::copy(antes, tmp.Path("VEK/exe"), fs::copy_options::recursive);

    relatos.log.linhas.clear();
    Reservar();

    EXPECT_FALSE(relatos.log.linhas.empty()) << corte;
    EXPECT_FALSE(fs::exists(Programa(transacao::kDiario))) << corte;
    for (const std::string& nome : nomes) {
      EXPECT_EQ(ReadFile(Programa(nome)), "velho " + nome) << corte << " " << nome;
    }
    EsperarSucesso(Executar(""));
    for (const std::string& nome : nomes) {
      EXPECT_EQ(ReadFile(Programa(nome)), "novo " + nome) << corte << " " << nome;
    }
    EXPECT_EQ(Restos(tmp.Path("VEK")), std::vector<std::string>{}) << corte;
  }
}

// --restaurar after a run that changed nothing has nothing to put back, and leaves the files.
TEST_F(AtualizacaoTeste, RestaurarAfterAFailedRunPutsBackTheRunBeforeIt) {
  WriteFile(Programa("Cliente.exe"), "v1");
  Publicar("Cliente.exe", "v2");
  EsperarSucesso(Executar("Cliente.exe"));
  Publicar("Cliente.exe", "v3");
  release.web->Falhar(TReleaseFalsa::Url(versao + "/Cliente.exe"), Status(404, "Not Found"));
  EsperarFalha(Executar("Cliente.exe"));
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "v2");
  relatos.mensagens.caixas.clear();
  Atualizacao().RestaurarVersaoAnterior(*Reservar());
  ASSERT_EQ(relatos.mensagens.caixas.size(), 1u);
  EXPECT_EQ(relatos.mensagens.caixas[0].texto, "Versão anterior restaurada com sucesso!");
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "v1");
}

// A retirement name already taken (by a folder that cannot go) gives VEK.exe the next free
// one: it is never overwritten nor left in place.
TEST_F(AtualizacaoTeste, VekTakesTheNextFreeRetirementName) {
  PublicarTresPacotes();
  Publicar("OrvantaERP.exe", "novo");
  WriteFile(Programa("VEK.exe"), "vek");
  WriteFile(Programa("OrvantaERP.exe"), "velho");
  WriteFile(Programa(kDia + "_VEK.exe/preso"), "x");
  EsperarSucesso(Executar("OrvantaERP.exe"));
  EXPECT_FALSE(fs::exists(Programa("VEK.exe")));
  EXPECT_EQ(ReadFile(Programa(kMinuto + "_VEK.exe")), "vek");
  EXPECT_TRUE(fs::exists(Programa(kDia + "_VEK.exe/preso")));
}

// A file of the download site arrives whole between its two log lines, or leaves the old one
// and no completion line; the address's password is never shown.
TEST(SiteDeDownload, AFileArrivesWholeOrLeavesTheOldOne) {
  const std::string url = "https://tecnico:segredo@site.teste/migra/7za.exe";
  const std::string mostrado = "https://site.teste/migra/7za.exe";
  struct Caso {
    const char* nome;
    std::optional<TFalhaWeb> falha;
  } casos[] = {{"inteiro", std::nullopt},
               {"404", Status(404, "Not Found")},
               {"cortado", Cortado(10)},
               {"sem resposta", SemResposta(http::TFailure::Timeout)}};
  for (const Caso& caso : casos) {
    TempFolder pasta;
    TConfiguracoes config;
    config.enderecoRelease = TReleaseFalsa::kEnderecoRelease;
    config.siteDownload = TReleaseFalsa::kSiteDownload;
    config.tentativas.delaysMs = {1};
    TRelatoresGravados relatos;
    TReleaseFalsa release;
    TTransferencias transferencias(config, release.armazenamento, relatos.relatores, release.web);
    release.web->Servir(url, std::string(1000, 'z'));
    if (caso.falha) release.web->Falhar(url, *caso.falha);
    WriteFile(pasta.Path("7za.exe"), "antigo");
    transferencias.IniciarOperacao();
    relatos.log.linhas.clear();

    std::string texto;
    try {
      transferencias.BaixarArquivo(url, pasta.Path("7za.exe"));
    } catch (const std::exception& erro) {
      texto = erro.what();
    }

    const std::vector<std::string>& linhas = relatos.log.linhas;
    ASSERT_FALSE(linhas.empty()) << caso.nome;
    EXPECT_EQ(linhas[0], "1 - BAIXANDO ARQUIVO: " + mostrado + " PARA " + pasta.Path("7za.exe"));
    for (const std::string& linha : linhas) {
      EXPECT_EQ(linha.find("segredo"), std::string::npos) << linha;
    }
    EXPECT_EQ(texto.find("segredo"), std::string::npos) << texto;
    if (!caso.falha) {
      EXPECT_EQ(texto, "");
      EXPECT_EQ(ReadFile(pasta.Path("7za.exe")), std::string(1000, 'z'));
      EXPECT_EQ(linhas.back(), std::to_string(linhas.size()) + " - DOWNLOAD COMPLETO: " + mostrado +
                                   " PARA " + pasta.Path("7za.exe"));
    } else {
      EXPECT_EQ(texto.rfind("Erro ao baixar \"" + pasta.Path("7za.exe") + "\".\r\n", 0), 0u)
          << caso.nome << ": " << texto;
      EXPECT_EQ(ReadFile(pasta.Path("7za.exe")), "antigo") << caso.nome;
      for (const std::string& linha : linhas) {
        EXPECT_EQ(linha.find("DOWNLOAD COMPLETO"), std::string::npos) << caso.nome;
      }
    }
    EXPECT_EQ(Restos(pasta.Path()), std::vector<std::string>{}) << caso.nome;
  }
}
