#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/PartialFile.h"

namespace fs = std::filesystem;

namespace {

class PartialFileTest : public testing::Test {
 protected:
  void SetUp() override {
    pasta =
        fs::temp_directory_path() / ("partial-file-" + std::to_string(::getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(pasta);
    fs::create_directories(pasta);
  }
  void TearDown() override { fs::remove_all(pasta); }

  static std::string Ler(const fs::path& caminho) {
    std::ifstream arquivo(caminho, std::ios::binary);
    std::stringstream conteudo;
    conteudo << arquivo.rdbuf();
    return conteudo.str();
  }
  size_t QuantosArquivos() const {
    return std::distance(fs::directory_iterator(pasta), fs::directory_iterator());
  }

  fs::path pasta;
};

TEST_F(PartialFileTest, NothingStandsUnderTheNameUntilCommit) {
  std::string destino = (pasta / "setup.exe").string();
  {
    base::TPartialFile arquivo(destino);
    arquivo.Write("abc", 3);
    EXPECT_FALSE(fs::exists(destino));
    EXPECT_EQ(fs::path(arquivo.TemporaryPath()).parent_path(), pasta);
    arquivo.Commit();
  }
  EXPECT_EQ(Ler(destino), "abc");
  EXPECT_EQ(QuantosArquivos(), 1u);
}

TEST_F(PartialFileTest, AbandonedFileLeavesTheOldDestinationAndNoTemporary) {
  std::string destino = (pasta / "setup.exe").string();
  std::ofstream(destino) << "old";
  {
    base::TPartialFile arquivo(destino);
    arquivo.Write("new but partial", 15);
  }
  EXPECT_EQ(Ler(destino), "old");
  EXPECT_EQ(QuantosArquivos(), 1u);
}

TEST_F(PartialFileTest, CommitReplacesAnExistingDestination) {
  std::string destino = (pasta / "setup.exe").string();
  std::ofstream(destino) << "old";
  base::TPartialFile arquivo(destino);
  arquivo.Write("new", 3);
  arquivo.Commit();
  EXPECT_EQ(Ler(destino), "new");
}

TEST_F(PartialFileTest, MissingFolderIsAnErrorWithTheCause) {
  try {
    base::TPartialFile arquivo((pasta / "absent" / "setup.exe").string());
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos);
  }
}

}  // namespace
