// The highest manifest number this installation has seen.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "TempFolder.h"
#include "release/ErrosRelease.h"
#include "release/SequenciaVista.h"
#ifndef _WIN32
#include "LimiteDeTamanho.h"
#endif

using namespace release;

// Exercises the state an installation keeps on disk: the highest accepted manifest number, the
// learnt key and the expiry record. Each test builds a TSequenciaVista on a path in its own
// temporary folder, calls it, then checks the files or asks again, so what counts is what reached
// the disk. Aceitar may only raise or repeat the number. A missing file means "nothing seen yet",
// while a file with unreadable content is an error.
TEST(SequenciaVista, StartsAtZeroAndKeepsTheHighest) {
  TempFolder pasta;
  TSequenciaVista sequencia(pasta.Path(kArquivoSequencia));
  EXPECT_EQ(sequencia.Ler(), 0u);
  sequencia.Aceitar(3);
  EXPECT_EQ(ReadFile(pasta.Path(kArquivoSequencia)), "3\n");
  sequencia.Aceitar(3);  // the same manifest again
  sequencia.Aceitar(5);
  // A second object reads the file, so the 5 cannot come from memory held by the first.
  EXPECT_EQ(TSequenciaVista(pasta.Path(kArquivoSequencia)).Ler(), 5u);
  EXPECT_FALSE(std::filesystem::exists(pasta.Path(std::string(kArquivoSequencia) + ".novo")));
}

TEST(SequenciaVista, LowerSequenceIsARollback) {
  TempFolder pasta;
  TSequenciaVista sequencia(pasta.Path(kArquivoSequencia));
  sequencia.Aceitar(12);
  try {
    sequencia.Aceitar(11);
    FAIL();
  } catch (const ERetrocessoManifesto& erro) {
    EXPECT_STREQ(erro.what(),
                 "Manifesto de release com sequência 11, anterior a 12 já vista nesta instalação: "
                 "versão antiga recusada");
  }
  EXPECT_EQ(sequencia.Ler(), 12u);
}

TEST(SequenciaVista, UnreadableFileIsNotTakenForZero) {
  TempFolder pasta;
  const std::string caminho = pasta.Path(kArquivoSequencia);
  // Were one of these read as zero, Aceitar(1) would succeed and the highest number seen would be
  // lost. The last is too large for 64 bits and must be refused, not wrapped or cut.
  for (const std::string& conteudo : {std::string(""), std::string("abc"), std::string("-1"),
                                      std::string("1 2"), std::string("99999999999999999999999")}) {
    WriteFile(caminho, conteudo);
    try {
      TSequenciaVista(caminho).Aceitar(1);
      ADD_FAILURE() << "accepted over " << conteudo;
    } catch (const ERelease& erro) {
      EXPECT_NE(std::string(erro.what()).find(caminho), std::string::npos) << erro.what();
    }
  }
  WriteFile(caminho, "7\r\n");  // written by hand on Windows
  // Strict reading still lets the CR LF line end through, though Aceitar itself writes only LF.
  EXPECT_EQ(TSequenciaVista(caminho).Ler(), 7u);
}

#ifndef _WIN32
TEST(SequenciaVista, FailedWriteLeavesTheOldNumber) {
  TempFolder pasta;
  const std::string caminho = pasta.Path(kArquivoSequencia);
  TSequenciaVista sequencia(caminho);
  sequencia.Aceitar(4);
  {
    // A full disk: the new number cannot be written.
    TLimiteDeTamanho limite(1);
    EXPECT_THROW(sequencia.Aceitar(9), ERelease);
  }
  EXPECT_EQ(ReadFile(caminho), "4\n");
  // Counts the entries under every name, so a half-written file left beside the old one would make
  // it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pasta.Path()),
                          std::filesystem::directory_iterator()),
            1);
  // The limit ended with the block above, so the same number must now be accepted: a failed write
  // does not block a retry.
  sequencia.Aceitar(9);
  EXPECT_EQ(ReadFile(caminho), "9\n");
}
#endif

// The key learnt from a key change counts only for the settings key it was reached from; a
// file that does not hold one is named, never taken for none.
TEST(SequenciaVista, TheLearntKeyBelongsToItsSettingsKey) {
  TempFolder pasta;
  TSequenciaVista sequencia(pasta.Path(kArquivoSequencia));
  const std::string configurada = "9ZzbD0fOy6l+0KyU3tCCpa7gW3kaHGQ8WCNE/+INtuc=";
  const std::string aprendida = "tX8fro71c7wAdcZZ/rjI0Mk2vhCORw/oZ9u5DZRWJj0=";
  // No key file yet gives an empty result, not an error.
  EXPECT_FALSE(sequencia.ChaveAprendida(configurada));
  sequencia.AprenderChave(configurada, aprendida);
  EXPECT_EQ(ReadFile(pasta.Path(kArquivoChave)),
            "configurada=" + configurada + "\nchave=" + aprendida + "\n");
  EXPECT_EQ(sequencia.ChaveAprendida(configurada), aprendida);
  EXPECT_FALSE(sequencia.ChaveAprendida(aprendida));

  // In turn: the first line missing, the second missing, a value that is no key, and the last line
  // end missing.
  for (const std::string& ilegivel :
       {std::string("chave=" + aprendida + "\n"), "configurada=" + configurada + "\n",
        "configurada=" + configurada + "\nchave=AAAA\n",
        "configurada=" + configurada + "\nchave=" + aprendida}) {
    WriteFile(pasta.Path(kArquivoChave), ilegivel);
    try {
      // The same object returned the key before the file was overwritten, so the file has to be
      // read again on this call.
      sequencia.ChaveAprendida(configurada);
      ADD_FAILURE() << ilegivel;
    } catch (const ERelease& erro) {
      EXPECT_NE(std::string(erro.what()).find(pasta.Path(kArquivoChave) + " ilegível"),
                std::string::npos)
          << erro.what();
    }
  }
}

// Whether a manifest with an expiry was accepted is forgotten with the sequence file.
TEST(SequenciaVista, AnAcceptedExpiryGoesWithTheSequenceFile) {
  TempFolder pasta;
  TSequenciaVista sequencia(pasta.Path(kArquivoSequencia));
  sequencia.AceitarValidade("2027-03-18T12:00:00Z");
  EXPECT_EQ(ReadFile(pasta.Path(kArquivoValidade)), "2027-03-18T12:00:00Z\n");
  // The expiry is on disk but there is no sequence file yet, so it does not count until Aceitar(1)
  // creates one.
  EXPECT_FALSE(sequencia.AceitouValidade());
  sequencia.Aceitar(1);
  EXPECT_TRUE(sequencia.AceitouValidade());
}
