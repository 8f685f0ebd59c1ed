// The update run against the test radosgw (listings) and nginx (downloads).
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "Arvore.h"
#include "AtualizacaoTeste.h"
#include "release/Delta.h"

namespace fs = std::filesystem;

namespace {
// With a start position of 0, rfind can match only at index 0, so this tests the beginning without
// searching the rest of the text. An empty pInicio gives true.
bool ComecaCom(const std::string& pTexto, const std::string& pInicio) {
  return pTexto.rfind(pInicio, 0) == 0;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Packages and whole versions

TEST_F(AtualizacaoTeste, EachPackageOptionInstallsOnlyItsPackage) {
  PublicarTresPacotes();
  // Each row pairs an option with the file its package must bring and the place its archive is
  // kept. The reports go by the system folder VEK/, the other two by the program folder VEK/exe/,
  // so a package unpacked in the wrong base folder fails here.
  struct Caso {
    const char* opcao;
    std::string instalado, arquivo;
  } casos[] = {
      {"dll", Programa("a.dll"), Programa("dll.zip")},
      {"schemas", Programa("script/schema.sql"), Programa("schemas.zip")},
      {"relatorios", tmp.Path("VEK/relatorios/r.fr3"), tmp.Path("VEK/relatorios.zip")},
  };
  WriteFile(Programa("OrvantaERP.exe"), "programa");
  for (const Caso& caso : casos) {
    // The old archive goes in before the snapshot below, so its path counts as known and only its
    // content can tell that the download replaced it.
    WriteFile(caso.arquivo, "arquivo antigo");
    std::set<std::string> antes;
    for (const auto& item : fs::recursive_directory_iterator(tmp.Path("VEK"))) {
      antes.insert(item.path().string());
    }
    EsperarSucesso(Executar(caso.opcao));
    EXPECT_TRUE(fs::exists(caso.instalado)) << caso.opcao;
    EXPECT_NE(ReadFile(caso.arquivo), "arquivo antigo") << caso.opcao;  // the archive stays
    // Compared as paths: Windows lists "\\" where the test wrote "/".
    for (const auto& item : fs::recursive_directory_iterator(tmp.Path("VEK"))) {
      if (antes.count(item.path().string()) || item.path() == fs::path(caso.instalado)) continue;
      // Whatever is new must be the installed file or the folder made to hold it. For "schemas"
      // that is script/schema.sql, skipped above, and script; for "dll" the parent is the program
      // folder, already in the snapshot, so a.dll may be the only newcomer.
      EXPECT_EQ(item.path(), fs::path(caso.instalado).parent_path()) << caso.opcao;
    }
  }
  EXPECT_EQ(ReadFile(Programa("OrvantaERP.exe")), "programa");
  // A dated copy would mean that a package option had treated the program as a file to replace.
  EXPECT_FALSE(fs::exists(Programa(kDia + "_OrvantaERP.exe")));
}

TEST_F(AtualizacaoTeste, WholeVersionWithAnEmptyListingInstallsTheThreePackages) {
  PublicarTresPacotes();
  // Nothing is listed under the version folder, yet the bucket still mirrors the three archives
  // under "instalacao/". The empty ListaArquivos below shows that those keys do not count as files
  // of the version.
  Listar({});
  EsperarSucesso(Executar(""));
  EXPECT_EQ(ReadFile(Programa("a.dll")), "dll nova");
  EXPECT_EQ(ReadFile(Programa("script/schema.sql")), "create table");
  EXPECT_EQ(ReadFile(tmp.Path("VEK/relatorios/r.fr3")), "relatorio");
  EXPECT_TRUE(Atualizacao().ListaArquivos().empty());
  EXPECT_FALSE(relatos.progresso.visivel);
  EXPECT_EQ(relatos.progresso.textos.front(), "");  // no key, no key progress
}

TEST_F(AtualizacaoTeste, WholeVersionNeverAddsAFileThatIsNotInstalled) {
  PublicarTresPacotes();
  Listar({"OrvantaERP.exe", "Cliente.exe"});
  Publicar("OrvantaERP.exe", "novo");
  Publicar("Cliente.exe", "novo");
  EsperarSucesso(Executar(""));
  EXPECT_FALSE(fs::exists(Programa("OrvantaERP.exe")));
  EXPECT_FALSE(fs::exists(Programa("Cliente.exe")));
  // Both keys are in the list although neither file was installed: the list tells what the version
  // holds, and being present in the program folder is a later condition for being fetched.
  EXPECT_EQ(Atualizacao().ListaArquivos().size(), 2u);
  EXPECT_EQ(ReadFile(Programa("a.dll")), "dll nova");
}

// The listing of a version gives the patches published for it too: none is a program file,
// even where the program folder holds a file of the name it would map to.
TEST_F(AtualizacaoTeste, WholeVersionNeverTakesAPatchForAProgramFile) {
  PublicarTresPacotes();
  WriteFile(Programa("OrvantaERP.exe"), "velho");
  Publicar("OrvantaERP.exe", "novo");
  Listar({"OrvantaERP.exe"});
  const std::string patch = release::ChavePatch(versao + "/OrvantaERP.exe", std::string(64, 'a'));
  ListarChave(patch);
  // Dropping the first folder of the key is how a version key becomes a program file:
  // "<versao>/OrvantaERP.exe" gives OrvantaERP.exe. A file is put at the patch's mapped name so
  // that the rule of skipping what is not installed cannot be what spares it.
  const std::string sombra = Programa(patch.substr(patch.find('/') + 1));
  WriteFile(sombra, "velho");

  EsperarSucesso(Executar(""));

  EXPECT_EQ(ReadFile(Programa("OrvantaERP.exe")), "novo");
  EXPECT_EQ(ReadFile(sombra), "velho");
  // The patch has to be in the list; otherwise the untouched file above would only show that the
  // run had not seen the key.
  const std::vector<std::string>& lista = Atualizacao().ListaArquivos();
  EXPECT_NE(std::find(lista.begin(), lista.end(), patch), lista.end()) << "not listed";
}

TEST_F(AtualizacaoTeste, WholeVersionTakesKeysByTheirExtensionWithLetterCase) {
  PublicarTresPacotes();
  // Matching is by letter case: licenca.txt is taken and Leiame.TXT is left, though both are
  // installed, listed and published. The other rows take .exe, .config and .rar and leave .doc.
  // Every file exists beforehand, so the name alone decides the outcome.
  struct Caso {
    const char* nome;
    bool tomado;
  } casos[] = {{"Leiame.TXT", false}, {"app.exe.config", true}, {"licenca.txt", true},
               {"Cliente.exe", true}, {"notas.doc", false},     {"pacote.rar", true}};
  std::vector<std::string> nomes;
  for (const Caso& caso : casos) {
    nomes.push_back(caso.nome);
    WriteFile(Programa(caso.nome), "velho");
    Publicar(caso.nome, std::string("novo ") + caso.nome);
  }
  Listar(nomes);

  EsperarSucesso(Executar(""));
  const std::vector<std::string>& textos = relatos.progresso.textos;

  for (const Caso& caso : casos) {
    // The day's name is free for each file here, so a replaced file has its old bytes under it,
    // and a skipped one must have no such copy at all.
    const std::string backup = Programa(kDia + "_" + caso.nome);
    if (caso.tomado) {
      EXPECT_EQ(ReadFile(Programa(caso.nome)), std::string("novo ") + caso.nome);
      EXPECT_EQ(ReadFile(backup), "velho") << caso.nome;
    } else {
      EXPECT_EQ(ReadFile(Programa(caso.nome)), "velho") << caso.nome;
      EXPECT_FALSE(fs::exists(backup)) << caso.nome;
    }
  }
  // The label counts the files fetched, the four taken ones and the three packages, and
  // nothing of the skipped;
  // small files may arrive together between two of its changes.
  for (const char* esperado : {"Baixando Arquivos : 1 de 7", "Baixando Arquivos : 7 de 7"}) {
    EXPECT_NE(std::find(textos.begin(), textos.end(), esperado), textos.end()) << esperado;
  }
  // Six names are listed. A total of 6 would mean that the label counted the two skipped files and
  // left out the three packages, where 4 + 3 gives 7.
  for (const std::string& texto : textos) EXPECT_EQ(texto.find(" de 6"), std::string::npos);
  EXPECT_FALSE(fs::exists(Programa(".atualizando")));
}

// ---------------------------------------------------------------------------------------
// The new product's options

TEST_F(AtualizacaoTeste, OrvantaErpOptionFetchesAMissingLogoAndTheSchemasFirst) {
  // This begins with the eight-byte PNG signature and goes on as plain text. It is expected to be
  // kept, so the check on a fetched logo must not depend on the image being decodable.
  const std::string png = "\x89PNG\r\n\x1a\n do servidor";
  struct Caso {
    const char* nome;
    bool logoLocal;
    std::string logoNoServidor;  // empty: none
    std::string logoDepois;      // empty: no file
  } casos[] = {
      {"sem logo", false, png, png},
      {"com logo", true, png, "meu logo"},
      {"logo ausente no servidor", false, "", ""},
      // An answer that is no PNG is not kept, so a later run fetches the logo again.
      {"servidor responde html", false, "<html>erro</html>", ""},
  };
  PublicarTresPacotes();
  Publicar("OrvantaERP.exe", "novo");
  for (const Caso& caso : casos) {
    fs::remove(Programa("logo_pinpad.png"));
    // Removed so that finding it after the run proves that this run unpacked the schemas, not the
    // case before. The day's backup goes too, leaving each case the same free name.
    fs::remove(Programa("script/schema.sql"));
    fs::remove(Programa(kDia + "_OrvantaERP.exe"));
    // The local logo is no PNG either, and still has to survive: a logo already present is left
    // alone whatever its content, even with another one on the server.
    if (caso.logoLocal) WriteFile(Programa("logo_pinpad.png"), "meu logo");
    if (!caso.logoNoServidor.empty()) {
      PublicarInstalacao("logo_pinpad.png", caso.logoNoServidor);
    } else {
      DespublicarInstalacao("logo_pinpad.png");
    }
    WriteFile(Programa("OrvantaERP.exe"), "velho");

    // Success is expected in all four cases, so a logo that is missing on the server or is no PNG
    // does not stop the option. The program is replaced and the schemas are installed just the
    // same.
    EsperarSucesso(Executar("OrvantaERP.exe"));

    EXPECT_EQ(ReadFile(Programa("OrvantaERP.exe")), "novo") << caso.nome;
    EXPECT_TRUE(fs::exists(Programa("script/schema.sql"))) << caso.nome;
    // Of the three published packages this option takes the schemas alone.
    EXPECT_FALSE(fs::exists(Programa("a.dll"))) << caso.nome;
    if (caso.logoDepois.empty()) {
      EXPECT_FALSE(fs::exists(Programa("logo_pinpad.png"))) << caso.nome;
    } else {
      EXPECT_EQ(ReadFile(Programa("logo_pinpad.png")), caso.logoDepois) << caso.nome;
    }
  }
}

TEST_F(AtualizacaoTeste, AFailedSchemasStepStopsTheOrvantaErpOption) {
  // A schemas archive that cannot be opened must end the run before the program is swapped. The
  // new OrvantaERP.exe is published and could be fetched, so finding the old bytes at the end
  // shows that the failure came first and stopped the rest.
  PublicarInstalacao("schemas.zip", "isto nao e um zip");
  Publicar("OrvantaERP.exe", "novo");
  WriteFile(Programa("OrvantaERP.exe"), "velho");
  const std::string texto = EsperarFalha(Executar("OrvantaERP.exe"), kFalhaPacote);
  EXPECT_TRUE(ComecaCom(texto, "Erro ao baixar schemas.zip = Não foi possível abrir o pacote"))
      << texto;
  EXPECT_EQ(ReadFile(Programa("OrvantaERP.exe")), "velho");
}

// ---------------------------------------------------------------------------------------
// Program file replacement

// The day's backup keeps the program as it was before the first update of the day; a later
// update of the day takes the minute backup, and no backup is ever overwritten.
TEST_F(AtualizacaoTeste, TwoUpdatesOnOneDayKeepTheFileAsItWasBeforeTheFirst) {
  WriteFile(Programa("Cliente.exe"), "v1");
  Publicar("Cliente.exe", "v2");
  EsperarSucesso(Executar("Cliente.exe"));
  Publicar("Cliente.exe", "v3");
  // SetUp froze the clock, so this run computes the same stamps as the first. It finds the day's
  // name taken by v1 and puts v2 under the minute's name.
  EsperarSucesso(Executar("Cliente.exe"));
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "v3");
  EXPECT_EQ(ReadFile(Programa(kDia + "_Cliente.exe")), "v1");
  EXPECT_EQ(ReadFile(Programa(kMinuto + "_Cliente.exe")), "v2");
  // The folder where downloads wait for the swap must be gone once a run has succeeded.
  EXPECT_FALSE(fs::exists(Programa(".atualizando")));
}

// The maker re-uploaded a corrected build: the bucket lists the key twice. The run fetches
// it once, and the original program stays in the day's backup.
TEST_F(AtualizacaoTeste, AKeyStoredInTwoVersionsIsReplacedOnceAndTheOriginalIsKept) {
  PublicarTresPacotes();
  WriteFile(Programa("Cliente.exe"), "original");
  Publicar("Cliente.exe", "corrigido");
  // Against the test store each listed name is a Put of its own, so the key is written twice; the
  // version in memory keeps a set and lists it once. In both, ListaArquivos must hold the key a
  // single time. A second replacement would also show as a backup under the minute's name.
  Listar({"Cliente.exe", "Cliente.exe"});
  EsperarSucesso(Executar(""));
  EXPECT_EQ(Atualizacao().ListaArquivos(), std::vector<std::string>{versao + "/Cliente.exe"});
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "corrigido");
  EXPECT_EQ(ReadFile(Programa(kDia + "_Cliente.exe")), "original");
  EXPECT_FALSE(fs::exists(Programa(kMinuto + "_Cliente.exe")));
  // The whole version again, the same day: the program is already this build, so the
  // backups stay as they are.
  EsperarSucesso(Executar(""));
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "corrigido");
  EXPECT_EQ(ReadFile(Programa(kDia + "_Cliente.exe")), "original");
  EXPECT_FALSE(fs::exists(Programa(kMinuto + "_Cliente.exe")));
  // Further builds in the same minute (here the same second: the clock stands still) take
  // the name with the seconds, then that name with a counter; no backup is overwritten.
  const std::string segundos = platform::clock::FormatLocal("%Y%m%d%H%M%S");
  // Each row gives a build and the stamp that receives the build before it. The day's name is held
  // by "original", while the minute's is still free because the repeated run changed nothing. So
  // "terceiro" sends "corrigido" to the minute's name, "quarto" sends "terceiro" to the seconds'
  // name, and "quinto" sends "quarto" to the same name with -2.
  const std::vector<std::pair<std::string, std::string>> builds = {{"terceiro", kMinuto},
                                                                   {"quarto", segundos},
                                                                   {"quinto", segundos + "-2"},
                                                                   {"sexto", segundos + "-3"}};
  // Holds what is installed before each round, which is what the new backup must contain. It moves
  // on at the end of the round.
  std::string anterior = "corrigido";
  for (const auto& [build, carimbo] : builds) {
    Publicar("Cliente.exe", build);
    EsperarSucesso(Executar(""));
    EXPECT_EQ(ReadFile(Programa("Cliente.exe")), build);
    EXPECT_EQ(ReadFile(Programa(carimbo + "_Cliente.exe")), anterior) << build;
    anterior = build;
  }
  // After five replacements the first program of the day is still under the day's name.
  EXPECT_EQ(ReadFile(Programa(kDia + "_Cliente.exe")), "original");
}

// A file in a subfolder of the version has its backup in its own folder.
TEST_F(AtualizacaoTeste, AFileInASubfolderIsBackedUpInItsOwnFolder) {
  PublicarTresPacotes();
  WriteFile(Programa("util/X.exe"), "velho");
  Publicar("util/X.exe", "novo");
  Listar({"util/X.exe"});
  EsperarSucesso(Executar(""));
  EXPECT_EQ(ReadFile(Programa("util/X.exe")), "novo");
  // The stamp goes before the file name and not before the relative path: util/X.exe gives
  // util/<dia>_X.exe. A prefix put on the whole path would name a folder that does not exist.
  EXPECT_EQ(ReadFile(Programa("util/" + kDia + "_X.exe")), "velho");
  Publicar("util/X.exe", "mais novo");
  // The same path given as a single-file option follows the same rule. The day's name is now taken
  // inside util, so the minute's name is used there.
  EsperarSucesso(Executar("util/X.exe"));
  EXPECT_EQ(ReadFile(Programa("util/" + kMinuto + "_X.exe")), "novo");
}

TEST_F(AtualizacaoTeste, DownloadsLeftByAKilledRunAreSweptAway) {
  WriteFile(Programa("Cliente.exe"), "v1");
  WriteFile(Programa(".atualizando/Cliente.exe.a1b2c3.part"), "meio arquivo");
  WriteFile(Programa(".atualizando/util/x.dll.d4e5f6.part"), "meio arquivo");
  // A killed package download leaves its partial archive beside the archive's name.
  WriteFile(Programa("dll.zip.0a1b2c3d.part"), "meio pacote");
  WriteFile(tmp.Path("VEK/relatorios.zip.89abcdef.part"), "meio pacote");
  // Two near misses that must stay. The first has a valid hexadecimal part but belongs to an
  // archive this program does not fetch; the second has a known archive name but no hexadecimal
  // part. Both conditions have to hold before a .part file is swept away.
  WriteFile(Programa("meu.zip.0a1b2c3d.part"), "de outro programa");
  WriteFile(Programa("dll.zip.nao-hexa.part"), "de outro programa");
  PublicarTresPacotes();
  Publicar("Cliente.exe", "v2");
  // Three runs, because the remains lie in different places: the downloads folder, the program
  // folder beside dll.zip, and VEK/ beside relatorios.zip. The checks come after all three, so
  // they do not say which run removed which file.
  EsperarSucesso(Executar("Cliente.exe"));
  EsperarSucesso(Executar("dll"));
  EsperarSucesso(Executar("relatorios"));
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "v2");
  EXPECT_FALSE(fs::exists(Programa(".atualizando")));
  EXPECT_FALSE(fs::exists(Programa("dll.zip.0a1b2c3d.part")));
  EXPECT_FALSE(fs::exists(tmp.Path("VEK/relatorios.zip.89abcdef.part")));
  EXPECT_TRUE(fs::exists(Programa("meu.zip.0a1b2c3d.part")));
  EXPECT_TRUE(fs::exists(Programa("dll.zip.nao-hexa.part")));
}

TEST_F(AtualizacaoTeste, UtilCopyIsRefreshedOnlyWhenItExistedAndTheDownloadSucceeded) {
  struct Caso {
    const char* nome;
    bool copiaExiste, publicado;
  } casos[] = {{"copia e download", true, true},
               {"sem copia", false, true},
               {"download falho", true, false}};
  for (const Caso& caso : casos) {
    // The name carries the case, as in Util11.exe, Util01.exe and Util10.exe. With a name for each
    // case, no case meets a backup or a published file of another.
    const std::string nome = std::string("Util") + (caso.copiaExiste ? "1" : "0") +
                             (caso.publicado ? "1" : "0") + ".exe";
    WriteFile(Programa(nome), "velho");
    // The util folder is there in each case. Without it, a missing copy in the second case could
    // be due to the missing folder and not to the rule that a copy is refreshed but not created.
    fs::create_directories(Programa("util"));
    if (caso.copiaExiste) WriteFile(Programa("util/" + nome), "copia velha");
    if (caso.publicado) Publicar(nome, "novo");

    auto caixasVistas = Executar(nome);

    if (caso.publicado) {
      EsperarSucesso(caixasVistas);
      EXPECT_EQ(ReadFile(Programa(nome)), "novo");
    } else {
      const std::string texto = EsperarFalha(caixasVistas);
      EXPECT_TRUE(ComecaCom(texto, FalhaDownload(nome))) << texto;
      EXPECT_EQ(ReadFile(Programa(nome)), "velho");
      // A failed download must leave no trace of a swap: the old program in place, no backup made,
      // and the progress window hidden again.
      EXPECT_FALSE(fs::exists(Programa(kDia + "_" + nome)));
      EXPECT_FALSE(relatos.progresso.visivel);
    }
    if (caso.copiaExiste) {
      // The copy follows the program's fate: new bytes after a good download, and its old ones
      // when the download failed.
      EXPECT_EQ(ReadFile(Programa("util/" + nome)), caso.publicado ? "novo" : "copia velha");
    } else {
      EXPECT_FALSE(fs::exists(Programa("util/" + nome))) << caso.nome;
    }
  }
}

TEST_F(AtualizacaoTeste, ATakenBackupOfTheDayIsKeptAndTheMinuteBackupTakesTheFile) {
  PublicarTresPacotes();
  Publicar("Cliente.exe", "novo");
  Listar({"Cliente.exe"});
  for (const char* opcao : {"Cliente.exe", ""}) {
    // The first round leaves "velho" under the minute's name. Without this removal the second
    // round would find that name taken and go on to the seconds. The call is remove_all because
    // the day's name is held by a folder with a file in it.
    fs::remove_all(Programa(kMinuto + "_Cliente.exe"));
    fs::remove_all(Programa(kDia + "_Cliente.exe"));
    WriteFile(Programa("Cliente.exe"), "velho");
    // A folder stands for a backup that cannot be deleted (read-only or in use).
    WriteFile(Programa(kDia + "_Cliente.exe/preso"), "x");

    EsperarSucesso(Executar(opcao));

    EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "novo") << opcao;
    EXPECT_EQ(ReadFile(Programa(kMinuto + "_Cliente.exe")), "velho") << opcao;
    // The blocked name must be passed by, not emptied: the file inside the folder is still there
    // after a successful run.
    EXPECT_TRUE(fs::exists(Programa(kDia + "_Cliente.exe/preso"))) << opcao;
  }
}

// Names taken by anything (here folders, which cannot be deleted) are passed by: the
// backup takes the next free one, whichever of the single-file and whole-version runs.
TEST_F(AtualizacaoTeste, ABackupAlwaysFindsAFreeNameAndNeverOverwritesOne) {
  PublicarTresPacotes();
  Publicar("Cliente.exe", "novo");
  Listar({"Cliente.exe"});
  const std::string segundos = platform::clock::FormatLocal("%Y%m%d%H%M%S");
  for (const char* opcao : {"Cliente.exe", ""}) {
    // Takes the first four names in the order the run tries them: day, minute, seconds, seconds
    // with -2. The next free one is then seconds with -3, and the old program is looked for there.
    for (const std::string& carimbo : {kDia, kMinuto, segundos, segundos + "-2"}) {
      fs::remove_all(Programa(carimbo + "_Cliente.exe"));
      WriteFile(Programa(carimbo + "_Cliente.exe/preso"), "x");
    }
    // Freed for each round, since the single-file run fills it and the whole-version run must find
    // it open again.
    fs::remove_all(Programa(segundos + "-3_Cliente.exe"));
    WriteFile(Programa("Cliente.exe"), "velho");
    EsperarSucesso(Executar(opcao));
    EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "novo") << opcao;
    EXPECT_EQ(ReadFile(Programa(segundos + "-3_Cliente.exe")), "velho") << opcao;
    EXPECT_TRUE(fs::exists(Programa(kMinuto + "_Cliente.exe/preso"))) << opcao;
    EXPECT_FALSE(fs::exists(Programa(".atualizando")));
  }
}

// Each program file is old or new at every moment the run lets the window breathe,
// which is when a kill or a power cut can also find it.
TEST_F(AtualizacaoTeste, ProgramFilesAreOldOrNewAtEveryMomentOfAWholeVersionRun) {
  PublicarTresPacotes();
  // Old and new have the same length, so comparing sizes could not tell them apart. The three
  // million bytes also make a file caught halfway through a write show up as neither of the two.
  const std::string velhoA(3'000'000, 'a'), novoA(3'000'000, 'A');
  const std::string velhoB = "b velho", novoB = "b novo";
  WriteFile(Programa("A.exe"), velhoA);
  WriteFile(Programa("B.exe"), velhoB);
  Publicar("A.exe", novoA);
  Publicar("B.exe", novoB);
  Listar({"A.exe", "B.exe"});

  std::map<std::string, int> vistos;
  // Runs each time the run lets the window breathe and files what it reads under old, new or
  // neither. It looks at the installed names themselves, so a download in progress elsewhere does
  // not disturb it.
  relatos.aoRespirar = [&] {
    const std::string a = ReadFile(Programa("A.exe"));
    const std::string b = ReadFile(Programa("B.exe"));
    ++vistos[a == velhoA ? "A velho" : a == novoA ? "A novo" : "A ausente ou parcial"];
    ++vistos[b == velhoB ? "B velho" : b == novoB ? "B novo" : "B ausente ou parcial"];
  };
  EsperarSucesso(Executar(""));
  // The callback holds references to this test's local variables, while relatos belongs to the
  // fixture and outlives them. It is cleared before they go out of scope.
  relatos.aoRespirar = nullptr;

  EXPECT_EQ(vistos.count("A ausente ou parcial"), 0u);
  EXPECT_EQ(vistos.count("B ausente ou parcial"), 0u);
  // These two counts give the zeros above their meaning: the callback ran at least once before A
  // was swapped and at least once after B was. A callback that was never called would pass the
  // first two checks.
  EXPECT_GT(vistos["A velho"], 0);
  EXPECT_GT(vistos["B novo"], 0);
  EXPECT_EQ(ReadFile(Programa("A.exe")), novoA);
  EXPECT_EQ(ReadFile(Programa(kDia + "_A.exe")), velhoA);
}

// ---------------------------------------------------------------------------------------
// Retirement of VEK.exe

TEST_F(AtualizacaoTeste, VekIsRetiredOnlyOnceTheNewProgramIsInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "The desktop comes from the registry here; the program's Wine tests check "
                  "the shortcut";
#endif
  struct Caso {
    const char* nome;
    const char* opcao;
    bool publicado;
    bool aposentado;
  } casos[] = {
      {"arquivo, download bom", "OrvantaERP.exe", true, true},
      {"arquivo, download falho", "OrvantaERP.exe", false, false},
      {"versao, download bom", "", true, true},
      // VEK.exe stays until the new program is in place.
      {"versao, download falho", "", false, false},
  };
  PublicarTresPacotes();
  Listar({"OrvantaERP.exe"});
  for (const Caso& caso : casos) {
    // Undoes what the case before left: backups, the new ini and the new shortcut. The later
    // checks ask whether these exist, so a leftover would pass for the work of the current run.
    fs::remove(Programa(kDia + "_VEK.exe"));
    fs::remove(Programa(kDia + "_OrvantaERP.exe"));
    fs::remove(Programa(kMinuto + "_OrvantaERP.exe"));
    fs::remove(Programa("OrvantaERP.ini"));
    fs::remove(tmp.Path("home/Desktop/ORVANTA ERP.lnk"));
    if (caso.publicado) {
      Publicar("OrvantaERP.exe", "novo");
    } else {
      // Only the web server loses the file. The name listed before the loop stays in the bucket,
      // so the whole-version run still asks for it and meets a failed download, not a version
      // without the program.
      Despublicar("OrvantaERP.exe");
    }
    WriteFile(Programa("VEK.exe"), "vek");
    WriteFile(Programa("OrvantaERP.exe"), "velho");
    WriteFile(Programa("VEK.ini"), "[VEK]\n");
    WriteFile(tmp.Path("home/Desktop/VEK.lnk"), "atalho");

    auto vistas = Executar(caso.opcao);

    if (caso.publicado) {
      EsperarSucesso(vistas);
    } else {
      const std::string texto = EsperarFalha(vistas);
      EXPECT_TRUE(ComecaCom(texto, FalhaDownload("OrvantaERP.exe"))) << texto;
    }
    EXPECT_EQ(ReadFile(Programa("OrvantaERP.exe")), caso.publicado ? "novo" : "velho") << caso.nome;
    // Retirement is checked as one unit: VEK.exe leaves its name, its dated backup appears, and
    // the new ini and shortcut exist. After a failed download none of the four may have happened,
    // or the user would be left between the two programs.
    EXPECT_EQ(fs::exists(Programa("VEK.exe")), !caso.aposentado) << caso.nome;
    EXPECT_EQ(fs::exists(Programa(kDia + "_VEK.exe")), caso.aposentado) << caso.nome;
    EXPECT_EQ(fs::exists(Programa("OrvantaERP.ini")), caso.aposentado) << caso.nome;
    EXPECT_EQ(fs::exists(tmp.Path("home/Desktop/ORVANTA ERP.lnk")), caso.aposentado) << caso.nome;
  }
}

TEST_F(AtualizacaoTeste, AFolderNamedVekExeIsRetiredToo) {
  PublicarTresPacotes();
  Publicar("OrvantaERP.exe", "novo");
  // Writing a file below VEK.exe makes that name a folder. The retirement has to move it whole,
  // with its content found under the dated name.
  WriteFile(Programa("VEK.exe/dentro"), "x");
  WriteFile(Programa("OrvantaERP.exe"), "velho");
  WriteFile(Programa("VEK.ini"), "[VEK]\n");
  EsperarSucesso(Executar("OrvantaERP.exe"));
  EXPECT_FALSE(fs::exists(Programa("VEK.exe")));
  EXPECT_TRUE(fs::exists(Programa(kDia + "_VEK.exe/dentro")));
  // The new ini is VEK.ini with its line ends turned into CR LF, as CopiarArquivoConfiguracao
  // writes it, so the bytes differ from the source by one CR.
  EXPECT_EQ(ReadFile(Programa("OrvantaERP.ini")), "[VEK]\r\n");
}

// The move from VEK.exe writes the ini and the shortcut first and retires VEK.exe last: when
// one cannot be written (a Public desktop without rights), the update is still done, VEK.exe,
// its ini and its shortcut stay usable, and a box of its own says the move waits and why.
// Every later run tries the move first and says so; once the cause is gone, it finishes.
TEST_F(AtualizacaoTeste, AMoveThatFailedLeavesTheUpdateDoneAndEveryLaterRunRetriesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "The desktop comes from the registry here; the program's Wine tests check "
                  "the shortcut";
#endif
  PublicarTresPacotes();
  Publicar("OrvantaERP.exe", "novo");
  const std::string atalho = tmp.Path("home/Desktop/ORVANTA ERP.lnk");
  struct Caso {
    std::string obstaculo;  // a folder where the move writes a file
    std::string texto;
  } casos[] = {
      {Programa("OrvantaERP.ini"), "Não foi possível gravar " + Programa("OrvantaERP.ini")},
      {atalho, "Não foi possível criar o atalho " + atalho}};
  for (const Caso& caso : casos) {
    // Wipes the program folder and the desktop, so the second obstacle starts without the backups,
    // the undo record and the finished move of the first.
    fs::remove_all(Programa(""));
    fs::remove_all(tmp.Path("home"));
    WriteFile(Programa("VEK.exe"), "vek");
    WriteFile(Programa("OrvantaERP.exe"), "velho");
    WriteFile(Programa("VEK.ini"), "[VEK]\n");
    WriteFile(tmp.Path("home/Desktop/VEK.lnk"), "atalho");
    // A file inside makes the obstacle a folder that is not empty, sitting exactly where the move
    // must write. The ini or the shortcut then cannot be created, whatever rights the test runs
    // with.
    WriteFile(caso.obstaculo + "/preso", "x");

    // What must be true after each run while the move waits: two boxes, the usual success first
    // and then the pending notice with its cause and the command that finishes it. The old
    // program, ini and shortcut are untouched. An ASSERT inside a lambda leaves only the lambda,
    // so the test goes on after a wrong number of boxes.
    const auto pendente = [&](const std::vector<TMensagemGravada>& pCaixas) {
      ASSERT_EQ(pCaixas.size(), 2u) << caso.obstaculo;
      EsperarSucesso({pCaixas[0]});
      EXPECT_EQ(pCaixas[1].titulo, "Mudança para o OrvantaERP pendente");
      EXPECT_EQ(pCaixas[1].icone, TIconeMensagem::Informacao);
      EXPECT_NE(pCaixas[1].texto.find(caso.texto), std::string::npos) << pCaixas[1].texto;
      EXPECT_NE(pCaixas[1].texto.find("execute como administrador: atualizador.com "
                                      "--concluir-mudanca"),
                std::string::npos)
          << pCaixas[1].texto;
      EXPECT_EQ(ReadFile(Programa("OrvantaERP.exe")), "novo") << caso.obstaculo;
      EXPECT_EQ(ReadFile(Programa("VEK.exe")), "vek") << caso.obstaculo;
      EXPECT_EQ(ReadFile(Programa("VEK.ini")), "[VEK]\n") << caso.obstaculo;
      EXPECT_TRUE(fs::exists(tmp.Path("home/Desktop/VEK.lnk"))) << caso.obstaculo;
    };
    pendente(Executar("OrvantaERP.exe"));
    EXPECT_TRUE(NoLog("MUDANÇA PARA O ORVANTAERP.EXE PENDENTE: " + caso.texto));
    // Another file's update, with nothing to fetch for the ERP: retried, done, still pending.
    Publicar("Outro.exe", "outro");
    WriteFile(Programa("Outro.exe"), "velho");
    // Cleared so that the line searched for below must come from this run and not from the one
    // before.
    relatos.log.linhas.clear();
    pendente(Executar("Outro.exe"));
    EXPECT_TRUE(NoLog("TENTANDO CONCLUIR A MUDANÇA PENDENTE PARA O ORVANTAERP.EXE"));
    EXPECT_EQ(ReadFile(Programa("Outro.exe")), "outro");
    // The ERP's own file updated while the move waits: the move is tried once, not twice.
    Publicar("OrvantaERP.exe", "novo 2");
    relatos.log.linhas.clear();
    const std::vector<TMensagemGravada> caixas = Executar("OrvantaERP.exe");
    EXPECT_EQ(caixas.size(), 2u);
    // Counts the lines that report a pending move. A second attempt after the swap would log the
    // cause twice and would likely show a third box as well.
    EXPECT_EQ(std::count_if(relatos.log.linhas.begin(), relatos.log.linhas.end(),
                            [](const std::string& pLinha) {
                              return pLinha.find("MUDANÇA PARA O ORVANTAERP.EXE PENDENTE: ") !=
                                     std::string::npos;
                            }),
              1);
    EXPECT_EQ(ReadFile(Programa("OrvantaERP.exe")), "novo 2");
    // Puts the published and the installed program back to "novo". The final check of this case
    // and the shared checks of the next one expect those bytes.
    Publicar("OrvantaERP.exe", "novo");
    WriteFile(Programa("OrvantaERP.exe"), "novo");

    fs::remove_all(caso.obstaculo);
    relatos.log.linhas.clear();
    // Outro.exe is already the published build, so this run has nothing to replace, and still the
    // waiting move is completed. A single success box means that the pending notice is gone too.
    EsperarSucesso(Executar("Outro.exe"));
    EXPECT_TRUE(NoLog("MUDANÇA PARA O ORVANTAERP.EXE CONCLUÍDA"));
    EXPECT_EQ(ReadFile(Programa("OrvantaERP.exe")), "novo") << caso.obstaculo;
    EXPECT_EQ(ReadFile(Programa("OrvantaERP.ini")), "[VEK]\r\n") << caso.obstaculo;
    EXPECT_FALSE(fs::exists(Programa("VEK.exe"))) << caso.obstaculo;
    EXPECT_EQ(ReadFile(Programa(kDia + "_VEK.exe")), "vek") << caso.obstaculo;
    EXPECT_FALSE(fs::exists(tmp.Path("home/Desktop/VEK.lnk"))) << caso.obstaculo;
    // Asks for a regular file because in the second case a folder held this very name; mere
    // existence would not tell the shortcut from the obstacle.
    EXPECT_TRUE(fs::is_regular_file(atalho)) << caso.obstaculo;
  }
}

TEST_F(AtualizacaoTeste, VekExeItselfIsReplacedWithoutRetirement) {
  Publicar("VEK.exe", "vek novo");
  WriteFile(Programa("VEK.exe"), "vek velho");
  WriteFile(Programa("VEK.ini"), "[VEK]\n");
  EsperarSucesso(Executar("VEK.exe"));
  EXPECT_EQ(ReadFile(Programa("VEK.exe")), "vek novo");
  EXPECT_EQ(ReadFile(Programa(kDia + "_VEK.exe")), "vek velho");
  // Updating VEK.exe by its own name is a plain replacement. Its backup has the same name a
  // retirement would give it, so the absence of the new ini is what tells the two apart.
  EXPECT_FALSE(fs::exists(Programa("OrvantaERP.ini")));
}

namespace {

// The Public desktop of a test, below its temporary folder.
class AreaPublica {
 public:
  // Sets the Public desktop for as long as the object lives. The destructor takes the setting back
  // even when an ASSERT leaves the test early, so no later test writes to a folder that was
  // already deleted.
  explicit AreaPublica(const std::string& pPasta) { platform::SetPublicDesktopForTests(pPasta); }
  ~AreaPublica() { platform::SetPublicDesktopForTests(""); }
};

bool Contem(const std::string& pTexto, const std::string& pTrecho) {
  return pTexto.find(pTrecho) != std::string::npos;
}

}  // namespace

// The first OrvantaERP.exe update moved the installation away from VEK.exe: its undo gives
// back a startable VEK.exe with its shortcuts where they were, and takes away what the
// update added, into backups; the next undo brings the update back, and so on. Nothing is
// ever lost.
TEST_F(AtualizacaoTeste, UndoingTheFirstOrvantaErpUpdateGivesBackVekAndItsShortcuts) {
#ifdef _WIN32
  GTEST_SKIP() << "The desktop comes from the registry here; the program's Wine tests check "
                  "the shortcuts";
#endif
  // The two starting points differ in what an undo does with OrvantaERP.exe. With none before, the
  // undo removes it into a backup; with an old one, the undo puts the old bytes back. The move
  // away from VEK.exe is the same in both.
  const struct {
    const char* nome;
    const char* orvantaAntes;  // nullptr: the update brought the first OrvantaERP.exe
  } casos[] = {{"primeira", nullptr}, {"substituida", "orvanta velho"}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove_all(tmp.Path("VEK"));
    fs::remove_all(tmp.Path("home"));
    fs::remove_all(tmp.Path("publico"));
    AreaPublica publica(tmp.Path("publico/Desktop"));
    const auto usuario = [&](const std::string& pNome) {
      return tmp.Path("home/Desktop/" + pNome);
    };
    const auto todos = [&](const std::string& pNome) {
      return tmp.Path("publico/Desktop/" + pNome);
    };
    PublicarTresPacotes();
    Publicar("OrvantaERP.exe", "orvanta novo");
    // Written with its execute bit, which the undo has to bring back along with the bytes. The two
    // shortcuts get different texts, so one restored in the place of the other would be noticed.
    WriteExecutable(Programa("VEK.exe"), "vek");
    if (caso.orvantaAntes) WriteFile(Programa("OrvantaERP.exe"), caso.orvantaAntes);
    WriteFile(Programa("VEK.ini"), "[VEK]\n");
    WriteFile(usuario("VEK.lnk"), "atalho do usuario");
    WriteFile(todos("VEK.lnk"), "atalho de todos");

    EsperarSucesso(Executar("OrvantaERP.exe"));
    // Kept for the redo rounds, where both the user's and the Public desktop must hold these same
    // bytes again.
    const auto atalhoNovo = ReadFile(usuario("ORVANTA ERP.lnk"));
    ASSERT_FALSE(fs::exists(Programa("VEK.exe")));

    // Odd rounds undo and even rounds redo. The third round repeats the first after a redo, which
    // shows that the record written by each restore can itself be undone.
    for (int rodada = 1; rodada <= 3; ++rodada) {
      SCOPED_TRACE("rodada " + std::to_string(rodada));
      const bool desfaz = rodada % 2 == 1;
      // Asked before restoring because the question describes the next step. After the restore the
      // record is turned round, and the question would describe the opposite one.
      const std::string pergunta = Atualizacao().PerguntaRestaurar();
      relatos.mensagens.caixas.clear();
      // The lock returned by Reservar is a temporary that lives until the end of this statement.
      // It is held through the whole restore and released before the next round asks for it again.
      Atualizacao().RestaurarVersaoAnterior(*Reservar());
      ASSERT_EQ(relatos.mensagens.caixas.size(), 1u);
      const std::string caixa = relatos.mensagens.caixas[0].texto;
      EXPECT_EQ(relatos.mensagens.caixas[0].titulo, "Mensagem do Atualizador") << caixa;
      // The items are compared as one block, so their order counts: the program, then the user's
      // desktop, then the Public one. The same block serves both directions, under "Voltam" in an
      // undo and under "São removidos" in a redo.
      const std::string vek =
          "VEK.exe\no atalho VEK.lnk na área de trabalho\no atalho VEK.lnk "
          "na área de trabalho pública";
      const std::string orvanta =
          "o arquivo de configuração OrvantaERP.ini\no atalho ORVANTA ERP.lnk na área de "
          "trabalho\no atalho ORVANTA ERP.lnk na área de trabalho pública";
      const std::string removidos = " (guardados como backup na pasta do programa):\n";
      if (desfaz) {
        EXPECT_EQ(pergunta.rfind("Restaurar a versão anterior?", 0), 0u) << pergunta;
        EXPECT_TRUE(Contem(pergunta, "Voltam:\n" + vek)) << pergunta;
        EXPECT_TRUE(Contem(pergunta, "São removidos" + removidos)) << pergunta;
        EXPECT_TRUE(Contem(pergunta, orvanta)) << pergunta;
        EXPECT_EQ(caixa.rfind("Versão anterior restaurada com sucesso!\n\nVoltaram:\n" + vek, 0),
                  0u)
            << caixa;
        EXPECT_TRUE(Contem(caixa, "Foram removidos" + removidos)) << caixa;
        EXPECT_TRUE(Contem(caixa, orvanta)) << caixa;
        // The old program is back, whole and startable, with its shortcuts' own bytes.
        EXPECT_EQ(ReadFile(Programa("VEK.exe")), "vek");
        // Bytes alone would not make the old program startable; this bit was set by
        // WriteExecutable before the update.
        EXPECT_NE(fs::status(Programa("VEK.exe")).permissions() & fs::perms::owner_exec,
                  fs::perms::none);
        EXPECT_EQ(ReadFile(usuario("VEK.lnk")), "atalho do usuario");
        EXPECT_EQ(ReadFile(todos("VEK.lnk")), "atalho de todos");
        EXPECT_FALSE(fs::exists(usuario("ORVANTA ERP.lnk")));
        EXPECT_FALSE(fs::exists(todos("ORVANTA ERP.lnk")));
        EXPECT_FALSE(fs::exists(Programa("OrvantaERP.ini")));
        EXPECT_EQ(ReadFile(Programa("VEK.ini")), "[VEK]\n");
        if (caso.orvantaAntes) {
          // Here the program existed before, so it belongs to the files that go back to an earlier
          // state. In the other case it is listed first among the removed ones, ahead of the ini
          // and the shortcuts.
          EXPECT_EQ(ReadFile(Programa("OrvantaERP.exe")), caso.orvantaAntes);
          EXPECT_TRUE(Contem(pergunta,
                             "Voltam ao que eram antes da última atualização:\n"
                             "OrvantaERP.exe"))
              << pergunta;
        } else {
          EXPECT_FALSE(fs::exists(Programa("OrvantaERP.exe")));
          EXPECT_TRUE(Contem(pergunta, "São removidos" + removidos + "OrvantaERP.exe\n"))
              << pergunta;
        }
      } else {
        EXPECT_EQ(pergunta.rfind("Refazer a última atualização?", 0), 0u) << pergunta;
        EXPECT_TRUE(Contem(pergunta, "São removidos" + removidos + vek)) << pergunta;
        EXPECT_EQ(caixa.rfind("Última atualização refeita com sucesso!", 0), 0u) << caixa;
        EXPECT_TRUE(Contem(caixa, "Foram removidos" + removidos + vek)) << caixa;
        EXPECT_EQ(ReadFile(Programa("OrvantaERP.exe")), "orvanta novo");
        EXPECT_EQ(ReadFile(Programa("OrvantaERP.ini")), "[VEK]\r\n");
        // The redo must give back the shortcut as the update first wrote it, byte for byte, in
        // both places.
        EXPECT_EQ(ReadFile(usuario("ORVANTA ERP.lnk")), atalhoNovo);
        EXPECT_EQ(ReadFile(todos("ORVANTA ERP.lnk")), atalhoNovo);
        EXPECT_FALSE(fs::exists(Programa("VEK.exe")));
        EXPECT_FALSE(fs::exists(usuario("VEK.lnk")));
        EXPECT_FALSE(fs::exists(todos("VEK.lnk")));
      }
      // Every version of every file the update touched is still on disk, once.
      std::multiset<std::string> conteudos;
      for (const std::string pasta : {"VEK/exe", "home/Desktop", "publico/Desktop"}) {
        // Collects contents and not names, as the same bytes move between their own name and a
        // dated one from round to round. The unpacked "script" folder is left out.
        for (const auto& [nome, conteudo] : Arvore(tmp.Path(pasta), "script")) {
          conteudos.insert(conteudo);
        }
      }
      for (const char* guardado :
           {"vek", "orvanta novo", "atalho do usuario", "atalho de todos", "[VEK]\r\n"}) {
        // A count of 0 means that a version was lost, and 2 that one was copied where it should
        // have been moved. The new shortcut is not in the list because it stands in two places by
        // design.
        EXPECT_EQ(conteudos.count(guardado), 1u) << guardado;
      }
      if (caso.orvantaAntes) EXPECT_EQ(conteudos.count(caso.orvantaAntes), 1u);
    }
  }
}

// The undo record is outside input: a row that names a file outside the program folder, a
// file the move never writes, or a place this computer has not, moves nothing at all.
TEST_F(AtualizacaoTeste, AnUndoRecordRowThatLeavesItsPlaceMovesNothing) {
  AreaPublica publica(tmp.Path("publico/Desktop"));
  // The fields are separated by tabs: the file, an empty field, the backup's name and the place.
  // Each row breaks the rules in a different way: a path that climbs out, an absolute or drive
  // path, a file that does not belong to the place named, a place that is unknown, or one field
  // too many.
  const std::string linhas[] = {
      "TROCA\tVEK.lnk\t\t../../fora.lnk\tAREA DE TRABALHO",
      "TROCA\t../VEK.lnk\t\t" + kDia + "_VEK.lnk\tAREA DE TRABALHO",
      "TROCA\tatualizador.exe\t\t" + kDia + "_VEK.lnk\tAREA DE TRABALHO PUBLICA",
      "TROCA\tOrvantaERP.ini\t\t" + tmp.Path("fora.ini") + "\tCONFIGURACAO",
      "TROCA\tVEK.lnk\t\tC:fora.lnk\tAREA DE TRABALHO PUBLICA",
      "TROCA\tVEK.lnk\t\t" + kDia + "_VEK.lnk\tOUTRO LUGAR",
      "TROCA\tVEK.lnk\t\t" + kDia + "_VEK.lnk\tAREA DE TRABALHO\textra",
      "TROCA\tOrvantaERP.ini\t\t" + kDia + "_VEK.lnk\tAREA DE TRABALHO",
  };
  for (const std::string& linha : linhas) {
    SCOPED_TRACE(linha);
    WriteFile(Programa("A.exe"), "novo");
    WriteFile(Programa(kDia + "_A.exe"), "velho");
    WriteFile(Programa(kDia + "_VEK.lnk"), "atalho guardado");
    WriteFile(tmp.Path("fora.lnk"), "de fora");
    WriteFile(tmp.Path("fora.ini"), "de fora");
    WriteFile(tmp.Path("home/Desktop/ORVANTA ERP.lnk"), "atalho novo");
    WriteFile(tmp.Path("publico/Desktop/ORVANTA ERP.lnk"), "atalho novo");
    // The first row is good and could be carried out. If rows were applied as they are read, A.exe
    // would already have changed when the second is refused; the equal trees below show that the
    // whole record is checked first.
    WriteFile(Programa(transacao::kAnterior),
              "ATUALIZADOR TRANSACAO 1\nTROCA\tA.exe\t\t" + kDia + "_A.exe\n" + linha + "\n");
    // Taken from the root of the temporary folder, so it covers both desktops and the files
    // outside the program folder. Arvore leaves the lock file out, as reserving the installation
    // creates it between the two snapshots.
    const auto antes = Arvore(tmp.Path(""));

    // An empty question means that there is nothing to offer. Restoring all the same has to end in
    // an error box.
    EXPECT_EQ(Atualizacao().PerguntaRestaurar(), "");
    relatos.mensagens.caixas.clear();
    Atualizacao().RestaurarVersaoAnterior(*Reservar());

    ASSERT_EQ(relatos.mensagens.caixas.size(), 1u);
    EXPECT_EQ(relatos.mensagens.caixas[0].titulo, "Erro ao restaurar arquivos...");
    EXPECT_FALSE(relatos.mensagens.caixas[0].texto.empty());
    EXPECT_EQ(Arvore(tmp.Path("")), antes);
  }
#ifndef _WIN32  // Windows always has a Public desktop
  // With no Public desktop on this computer, its row cannot be put back: nothing moves.
  platform::SetPublicDesktopForTests("");
  WriteFile(Programa(transacao::kAnterior), "ATUALIZADOR TRANSACAO 1\nTROCA\tA.exe\t\t" + kDia +
                                                "_A.exe\nTROCA\tVEK.lnk\t\t" + kDia +
                                                "_VEK.lnk\tAREA DE TRABALHO PUBLICA\n");
  const auto antes = Arvore(tmp.Path(""));
  relatos.mensagens.caixas.clear();
  Atualizacao().RestaurarVersaoAnterior(*Reservar());
  ASSERT_EQ(relatos.mensagens.caixas.size(), 1u);
  EXPECT_EQ(relatos.mensagens.caixas[0].texto,
            "o atalho VEK.lnk na área de trabalho pública: a pasta desse lugar não é conhecida "
            "neste computador");
  EXPECT_EQ(Arvore(tmp.Path("")), antes);
#endif
}

// ---------------------------------------------------------------------------------------
// Failures

// The failure box names the step that failed: only a download is "Erro ao baixar
// arquivos...".
TEST_F(AtualizacaoTeste, EachFailureBoxIsTitledByTheStepThatFailed) {
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    std::string opcao;
    const char* titulo;
  };
  // Kept because the fourth case overwrites the address and the fifth needs the working one again.
  // The cases share one fixture and one run object, so they depend on their order.
  const std::string enderecoRelease = config.enderecoRelease;
  const std::vector<Caso> casos = {
      {"download", [&] { WriteFile(Programa("Ausente.exe"), "velho"); }, "Ausente.exe",
       kFalhaDownload},
      {"nome_recusado", [] {}, "../fora.exe", kFalhaLista},
      {"pacote_corrompido", [&] { PublicarInstalacao("dll.zip", "isto nao e um zip"); }, "dll",
       kFalhaPacote},
      {"endereco_sem_https", [&] { config.enderecoRelease = "http://localhost:1/x"; },
       "Cliente.exe", kFalhaConferencia},
      {"troca",
       [&] {
         config.enderecoRelease = enderecoRelease;
         WriteFile(Programa("Cliente.exe"), "velho");
         Publicar("Cliente.exe", "novo");
         // This hook stays set on the run object that later calls of Executar reuse, so its case
         // comes last. It throws at the first step of the swap, after the download has succeeded,
         // and that gives the title of the swap and not of the download.
         Atualizacao().DefinirAntesDoPasso(
             [](size_t) { throw std::runtime_error("falha injetada"); });
       },
       "Cliente.exe", kFalhaTroca},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    caso.preparar();
    EsperarFalha(Executar(caso.opcao), caso.titulo);
  }
  // The swap that failed in the last case has to leave the old program under its name.
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "velho");
}

TEST_F(AtualizacaoTeste, ACorruptDllPackageStopsTheLaterPackages) {
  PublicarTresPacotes();
  Listar({});
  PublicarInstalacao("dll.zip", "isto nao e um zip");
  // Title and text differ on purpose: the title names the step, installing packages, while the
  // text keeps "Erro ao baixar" before the archive's name. The packages go in the order dll,
  // schemas, relatorios, so the absence of files from the last two shows that the run stopped at
  // the first.
  const std::string texto = EsperarFalha(Executar(""), kFalhaPacote);
  EXPECT_TRUE(ComecaCom(
      texto, "Erro ao baixar dll.zip = Não foi possível abrir o pacote " + Programa("dll.zip")))
      << texto;
  EXPECT_FALSE(fs::exists(Programa("script/schema.sql")));
  EXPECT_FALSE(fs::exists(tmp.Path("VEK/relatorios/r.fr3")));
}

TEST_F(AtualizacaoTeste, APackageEntryThatClimbsOutWritesNothing) {
  // The good entry comes first. Its absence at the end shows that all names are checked before
  // anything is unpacked, as unpacking in order would have left boa.dll behind.
  PublicarPacote("dll.zip", {{"boa.dll", "x"}, {"../../fora.dll", "fora"}});
  const std::string texto = EsperarFalha(Executar("dll"), kFalhaPacote);
  EXPECT_TRUE(ComecaCom(texto, "Erro ao baixar dll.zip = ")) << texto;
  EXPECT_NE(texto.find("\"../../fora.dll\""), std::string::npos) << texto;
  EXPECT_FALSE(fs::exists(Programa("boa.dll")));
  // From VEK/exe/ two steps up lead to the temporary folder itself. VEK/ is looked at as well, in
  // case one step alone was followed.
  EXPECT_FALSE(fs::exists(tmp.Path("fora.dll")));
  EXPECT_FALSE(fs::exists(tmp.Path("VEK/fora.dll")));
}

TEST_F(AtualizacaoTeste, NamesThatLeaveTheProgramFolderAreRefused) {
  Publicar("fora.exe", "intruso");
  // Five ways out of the folder: a step up, a step up hidden behind a subfolder, a backslash, an
  // absolute path and a drive letter. The second goes down into util and up twice, ending in VEK/
  // like the first.
  const std::vector<std::string> opcoes = {"../fora.exe", "util/../../fora.exe", "..\\fora.exe",
                                           tmp.Path("fora.exe"), "C:fora.exe"};
  for (const std::string& opcao : opcoes) {
    const std::string texto = EsperarFalha(Executar(opcao), kFalhaLista);
    EXPECT_EQ(texto, "Erro ao baixar " + opcao + " = Nome de arquivo recusado: \"" + opcao +
                         "\" fica fora da pasta do programa");
  }
  EXPECT_FALSE(fs::exists(tmp.Path("fora.exe")));
  EXPECT_FALSE(fs::exists(tmp.Path("VEK/fora.exe")));
}

TEST_F(AtualizacaoTeste, AListedNameThatLeavesTheProgramFolderIsRefused) {
  PublicarTresPacotes();
  Publicar("fora.exe", "intruso");
  // A file stands where "../fora.exe" would lead. Without it, the rule that skips files not
  // installed could hide a name that had been accepted.
  WriteFile(tmp.Path("VEK/fora.exe"), "meu");
  Listar({"../fora.exe"});
  const std::string texto = EsperarFalha(Executar(""), kFalhaLista);
  EXPECT_EQ(texto,
            "Erro ao baixar ../fora.exe = Nome de arquivo recusado: \"../fora.exe\" fica fora da "
            "pasta do programa");
  EXPECT_EQ(ReadFile(tmp.Path("VEK/fora.exe")), "meu");
  // One refused name ends the run before the packages as well, although all three are published.
  EXPECT_FALSE(fs::exists(Programa("a.dll")));
}

#ifndef _WIN32
// The new program arrives from the web server without any execute bit; it takes the bits of
// the file it replaces, whichever they are.
TEST_F(AtualizacaoTeste, AReplacedProgramFileKeepsItsPermissionBits) {
  // The first mode is 0755 and the second 0600. The second matters as much as the first: a new
  // file made executable by rule, and not by copying the bits, would fail there.
  const fs::perms modos[] = {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec,
                             fs::perms::owner_read | fs::perms::owner_write};
  PublicarTresPacotes();  // the OrvantaERP option brings the schemas first
  int rodada = 0;
  for (const fs::perms modo : modos) {
    // Gives OrvantaERP1.exe and OrvantaERP2.exe, so the second mode is tried on a file that has
    // not been through an update.
    const std::string nome = "OrvantaERP" + std::to_string(++rodada) + ".exe";
    Publicar(nome, "programa novo");
    Listar({nome});
    WriteFile(Programa(nome), "programa velho");
    fs::permissions(Programa(nome), modo);
    EsperarSucesso(Executar(nome));
    EXPECT_EQ(ReadFile(Programa(nome)), "programa novo");
    EXPECT_EQ(fs::status(Programa(nome)).permissions(), modo) << nome;
  }
}
#endif

// ---------------------------------------------------------------------------------------
// Stage, then swap

namespace {
std::string Arquivo(int pIndice) { return "Arq" + std::to_string(pIndice) + ".exe"; }
}  // namespace

// Nothing installed changes before every file is in hand: the fourth file of five answers
// 404, and the other four, fetched beside it, never take their names.
TEST_F(AtualizacaoTeste, AVersionWhoseFourthFileAnswers404ChangesNothing) {
  PublicarTresPacotes();
  std::vector<std::string> nomes;
  for (int i = 1; i <= 5; ++i) {
    nomes.push_back(Arquivo(i));
    WriteFile(Programa(Arquivo(i)), "velho " + std::to_string(i));
    // The fourth file stays off the web server but is listed below with the others, so the run
    // asks for it and gets a 404.
    if (i != 4) Publicar(Arquivo(i), "novo " + std::to_string(i));
  }
  Listar(nomes);
  const std::string texto = EsperarFalha(Executar(""));
  EXPECT_TRUE(ComecaCom(texto, FalhaDownload(Arquivo(4)))) << texto;
  EXPECT_NE(texto.find("404"), std::string::npos) << texto;
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(ReadFile(Programa(Arquivo(i))), "velho " + std::to_string(i));
    // Backups are made during the swap. None may exist for any of the five, not even for the four
    // whose downloads succeeded.
    EXPECT_FALSE(fs::exists(Programa(kDia + "_" + Arquivo(i))));
  }
  EXPECT_FALSE(fs::exists(Programa(".atualizando")));
  EXPECT_FALSE(fs::exists(Programa(transacao::kDiario)));
  // The packages' archives came with the files, and go with them.
  EXPECT_FALSE(fs::exists(Programa("a.dll")));
  EXPECT_FALSE(fs::exists(Programa("dll.zip")));
  EXPECT_FALSE(fs::exists(Programa(".atualizando-pacotes")));
  EXPECT_FALSE(relatos.progresso.visivel);
}

TEST_F(AtualizacaoTeste, ASwapWhoseThirdRenameFailsLeavesTheOldSet) {
  PublicarTresPacotes();
  std::vector<std::string> nomes;
  for (int i = 1; i <= 5; ++i) {
    nomes.push_back(Arquivo(i));
    WriteFile(Programa(Arquivo(i)), "velho " + std::to_string(i));
    Publicar(Arquivo(i), "novo " + std::to_string(i));
  }
  Listar(nomes);
  // Steps count from 0, so step 2 is the third file. When the hook throws, Arq1.exe and Arq2.exe
  // are already new and have to be turned back, while Arq4.exe and Arq5.exe were not yet reached.
  Atualizacao().DefinirAntesDoPasso([](size_t pPasso) {
    if (pPasso == 2) throw std::runtime_error("falha injetada");
  });
  const std::string texto = EsperarFalha(Executar(""), kFalhaTroca);
  EXPECT_EQ(texto, "Erro ao baixar " + Arquivo(3) +
                       " = Não foi possível colocar o arquivo novo em " + Programa(Arquivo(3)) +
                       ": falha injetada; os arquivos já trocados voltaram ao que eram");
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(ReadFile(Programa(Arquivo(i))), "velho " + std::to_string(i));
    // Turning back also uses up the backups of the first two files: their old bytes return to the
    // program's name, and no dated copy may remain.
    EXPECT_FALSE(fs::exists(Programa(kDia + "_" + Arquivo(i))));
  }
  EXPECT_FALSE(fs::exists(Programa(".atualizando")));
  EXPECT_FALSE(fs::exists(Programa(transacao::kDiario)));
  // Nothing was completed, so there is nothing to restore.
  EXPECT_EQ(Atualizacao().PerguntaRestaurar(), "");
}

// The undo names each file it restores; run again, it brings the update back, and says so.
TEST_F(AtualizacaoTeste, RestaurarBringsBackThePreviousBytesAndItsSecondRunTheNewOnes) {
  PublicarTresPacotes();
  std::vector<std::string> nomes;
  for (int i = 1; i <= 5; ++i) {
    // The fifth file goes in util/, so the undo has to find a backup that lies in a subfolder, and
    // the question has to show the file with its folder.
    nomes.push_back(i == 5 ? "util/" + Arquivo(i) : Arquivo(i));
    WriteFile(Programa(nomes.back()), "velho " + std::to_string(i));
    Publicar(nomes.back(), "novo " + std::to_string(i));
  }
  Listar(nomes);
  EsperarSucesso(Executar(""));

  EXPECT_NE(Atualizacao().PerguntaRestaurar().find("util/" + Arquivo(5)), std::string::npos);
  const struct {
    const char* conteudo;
    const char* pergunta;
    const char* caixa;
  } rodadas[] = {
      {"velho ", "Restaurar a versão anterior?", "Versão anterior restaurada com sucesso!"},
      {"novo ", "Refazer a última atualização?", "Última atualização refeita com sucesso!"},
      {"velho ", "Restaurar a versão anterior?", "Versão anterior restaurada com sucesso!"},
  };
  for (const auto& rodada : rodadas) {
    const char* esperado = rodada.conteudo;
    EXPECT_EQ(Atualizacao().PerguntaRestaurar().rfind(rodada.pergunta, 0), 0u)
        << Atualizacao().PerguntaRestaurar();
    relatos.mensagens.caixas.clear();
    relatos.log.linhas.clear();
    Atualizacao().RestaurarVersaoAnterior(*Reservar());
    ASSERT_EQ(relatos.mensagens.caixas.size(), 1u);
    // The whole text is compared here, not just its beginning. This update only replaced files, so
    // the box has no lists of what came back or was removed.
    EXPECT_EQ(relatos.mensagens.caixas[0].texto, rodada.caixa);
    for (int i = 1; i <= 5; ++i) {
      const std::string& nome = nomes[static_cast<size_t>(i - 1)];
      EXPECT_EQ(ReadFile(Programa(nome)), esperado + std::to_string(i)) << nome;
      // The line must name the full path and go on with " DE ", the source of the restored bytes.
      // The log is cleared in each round, so a line from the round before cannot satisfy this.
      const std::string linha = "RESTAURADO: " + Programa(nome) + " DE ";
      EXPECT_TRUE(std::any_of(relatos.log.linhas.begin(), relatos.log.linhas.end(),
                              [&](const std::string& l) { return l.find(linha) != l.npos; }))
          << linha;
    }
  }
  // Every version of every file is still on disk, under a backup name or its own.
  size_t arquivos = 0;
  for (const auto& item : fs::recursive_directory_iterator(Programa(""))) {
    // The comparison adds 1 for each name that contains Arq1.exe, which finds both the file and
    // its dated backups. Restores exchange the two versions; if each round left another copy,
    // three rounds would give more than 2.
    arquivos += item.path().filename().string().find("Arq1.exe") != std::string::npos;
  }
  EXPECT_EQ(arquivos, 2u);  // the file and the backup holding the other version
}

TEST_F(AtualizacaoTeste, RestaurarWithNothingToPutBackSaysSo) {
  WriteFile(Programa("Cliente.exe"), "meu");
  // No update has run in this fixture, so there is no record to follow. The call must say so in
  // its box and leave the program file alone.
  Atualizacao().RestaurarVersaoAnterior(*Reservar());
  ASSERT_EQ(relatos.mensagens.caixas.size(), 1u);
  EXPECT_EQ(relatos.mensagens.caixas[0].titulo, "Erro ao restaurar arquivos...");
  EXPECT_EQ(relatos.mensagens.caixas[0].texto, "Não há atualização para restaurar.");
  EXPECT_EQ(ReadFile(Programa("Cliente.exe")), "meu");
}

// One object added to the bucket cannot move or replace anything: every key is checked
// before the first download, and the day's backup of an earlier update stays where it is.
TEST_F(AtualizacaoTeste, AnOddKeyRefusesTheWholeRunBeforeAnythingChanges) {
  PublicarTresPacotes();
  // A control character reaches the operator escaped.
  const std::pair<std::string, std::string> casos[] = {{"util/../../x.exe", "util/../../x.exe"},
                                                       {"C:x.exe", "C:x.exe"},
                                                       {"a\tb.exe", "a\\x09b.exe"},
                                                       {"orvantaerp.exe", "orvantaerp.exe"}};
  for (const auto& [odd, mostrado] : casos) {
    // Forgets the odd key of the round before. Otherwise that key would go on causing the refusal,
    // and the current one would not be tested.
    EsquecerListados();
    WriteFile(Programa("OrvantaERP.exe"), "velho");
    // An earlier update's backup, already under the day's name. A run that began to swap would
    // leave it and add one under the minute's name, so both are checked below.
    WriteFile(Programa(kDia + "_OrvantaERP.exe"), "anterior");
    WriteFile(tmp.Path("x.exe"), "de fora");
    Publicar("OrvantaERP.exe", "novo");
    Listar({"OrvantaERP.exe", odd});
    const std::string texto = EsperarFalha(Executar(""), kFalhaLista);
    // This key is a valid name by itself. The clash comes from OrvantaERP.exe in the same listing,
    // which differs in letter case alone and would be the same file on a file system that ignores
    // case. The text therefore names both full keys, not one refused name.
    if (odd == "orvantaerp.exe") {
      EXPECT_EQ(texto, "Erro ao baixar orvantaerp.exe = As chaves \"" + versao +
                           "/OrvantaERP.exe\" e \"" + versao +
                           "/orvantaerp.exe\" dariam o mesmo arquivo");
    } else {
      EXPECT_EQ(texto, "Erro ao baixar " + mostrado + " = Nome de arquivo recusado: \"" + mostrado +
                           "\" fica fora da pasta do programa");
    }
    EXPECT_EQ(ReadFile(Programa("OrvantaERP.exe")), "velho") << odd;
    EXPECT_EQ(ReadFile(Programa(kDia + "_OrvantaERP.exe")), "anterior") << odd;
    EXPECT_EQ(ReadFile(tmp.Path("x.exe")), "de fora") << odd;
    EXPECT_FALSE(fs::exists(Programa(kMinuto + "_OrvantaERP.exe"))) << odd;
    EXPECT_FALSE(fs::exists(Programa(".atualizando"))) << odd;
  }
}
