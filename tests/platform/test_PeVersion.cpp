// The file version read from a Windows executable: the fixtures made with mingw-w64
// (tests/fixtures/pe), 64-bit and 32-bit, and the first broken in every way a hostile file could
// be. The same source runs on Linux (the PE reader) and under Wine (the system's reader for the
// files).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "platform/PeVersion.h"
#include "platform/Platform.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

const std::string kFixture = std::string(TEST_FIXTURES_DIR) + "/pe/versao.exe";
const std::string kFixtureVersion = "20.2.0.15";

using Bytes = std::string;

std::optional<std::string> VersionOf(const Bytes& pBytes) {
  return platform::PeFileVersion([&](std::uint64_t offset, unsigned char* into, std::size_t count) {
    if (offset > pBytes.size() || count > pBytes.size() - offset) return false;
    std::memcpy(into, pBytes.data() + offset, count);
    return true;
  });
}

std::uint32_t Get32(const Bytes& pBytes, std::size_t pAt) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(pBytes[pAt + i]);
  return value;
}

void Put32(Bytes& pBytes, std::size_t pAt, std::uint32_t pValue) {
  for (int i = 0; i < 4; ++i) pBytes[pAt + i] = static_cast<char>(pValue >> (8 * i));
}

void Put16(Bytes& pBytes, std::size_t pAt, std::uint16_t pValue) {
  pBytes[pAt] = static_cast<char>(pValue);
  pBytes[pAt + 1] = static_cast<char>(pValue >> 8);
}

// Where the fixture keeps what the reader walks through, found the way the reader finds it,
// so that each case below breaks one thing.
struct Map {
  explicit Map(const Bytes& b) {
    pe = Get32(b, 0x3C);
    optional = pe + 24;
    magic = Get32(b, optional) & 0xFFFF;
    directories = optional + (magic == 0x10B ? 96 : 112);
    sections = optional + (Get32(b, pe + 20) & 0xFFFF);
    resourceAddress = Get32(b, directories + 16);
    for (std::size_t at = sections; at < sections + (Get32(b, pe + 6) & 0xFFFF) * 40; at += 40) {
      if (Get32(b, at + 12) == resourceAddress) rsrcSection = at;
    }
    root = Get32(b, rsrcSection + 20);
    nameTable = root + (Get32(b, root + 20) & 0x7FFFFFFF);
    languageTable = root + (Get32(b, nameTable + 20) & 0x7FFFFFFF);
    leaf = root + Get32(b, languageTable + 20);
    block = root + (Get32(b, leaf) - resourceAddress);
    blockSize = Get32(b, leaf + 4);
  }
  std::size_t magic, pe, optional, directories, sections,
      rsrcSection = 0, resourceAddress, root, nameTable, languageTable, leaf, block, blockSize;
};

Bytes Fixture() { return ReadFile(kFixture); }

// Each fixture with the version it holds: 64-bit, then 32-bit.
const std::pair<std::string, std::string> kFixtures[] = {
    {kFixture, kFixtureVersion}, {std::string(TEST_FIXTURES_DIR) + "/pe/vek32.exe", "19.8.0.3"}};

}  // namespace

TEST(FileVersion, ReadsTheFixedFileVersionOfRealExecutables) {
  for (const auto& [path, version] : kFixtures) {
    EXPECT_EQ(platform::FileVersion(path), version) << path;
    EXPECT_EQ(VersionOf(ReadFile(path)), version) << path;
  }
}

TEST(FileVersion, WritesEachPartInDecimal) {
  EXPECT_EQ(platform::FileVersionText(0x00140002, 0x0000000F), "20.2.0.15");
  EXPECT_EQ(platform::FileVersionText(0, 0), "0.0.0.0");
  EXPECT_EQ(platform::FileVersionText(0xFFFFFFFF, 0x00010000), "65535.65535.1.0");
}

TEST(FileVersion, FilesWithoutOneGiveNothing) {
  TempFolder tmp;
  WriteFile(tmp / "vazio.exe", "");
  WriteFile(tmp / "texto.exe", "MZ não é um programa\r\n");
  Bytes semRecursos = Fixture();
  Put32(semRecursos, Map(semRecursos).directories + 16, 0);
  WriteFile(tmp / "sem recursos.exe", semRecursos);
  std::filesystem::create_directory(CaminhoDeTeste(tmp / "pasta.exe"));
  for (const char* nome : {"vazio.exe", "texto.exe", "sem recursos.exe", "pasta.exe", "nada.exe"}) {
    EXPECT_EQ(platform::FileVersion(tmp / nome), std::nullopt) << nome;
  }
}

TEST(FileVersion, ReadsUnderANameOutsideAscii) {
  TempFolder tmp;
  WriteFile(tmp / "versão instalada/OrvantaERP.exe", Fixture());
  EXPECT_EQ(platform::FileVersion(tmp / "versão instalada/OrvantaERP.exe"), kFixtureVersion);
}

#ifndef _WIN32
TEST(FileVersion, APipeUnderTheNameIsNeverWaitedFor) {
  TempFolder tmp;
  ASSERT_EQ(mkfifo((tmp / "OrvantaERP.exe").c_str(), 0600), 0);
  EXPECT_EQ(platform::FileVersion(tmp / "OrvantaERP.exe"), std::nullopt);
}
#endif

TEST(FileVersion, EveryTruncationGivesTheVersionOrNothing) {
  for (const auto& [path, version] : kFixtures) {
    const Bytes whole = ReadFile(path);
    const Map map(whole);
    for (std::size_t size = 0; size < whole.size(); ++size) {
      const auto read = VersionOf(whole.substr(0, size));
      if (size < map.block + map.blockSize) {
        EXPECT_EQ(read, std::nullopt) << path << " " << size;
      } else {
        EXPECT_EQ(read, version) << path << " " << size;
      }
    }
  }
}

TEST(FileVersion, BrokenFilesGiveNothing) {
  struct Case {
    const char* what;
    std::function<void(Bytes&, const Map&)> breakIt;
  };
  const Case cases[] = {
      {"no MZ", [](Bytes& b, const Map&) { b[0] = 'Z'; }},
      {"PE header past the end", [](Bytes& b, const Map&) { Put32(b, 0x3C, 0xFFFFFFF0); }},
      {"PE header on the DOS header", [](Bytes& b, const Map&) { Put32(b, 0x3C, 0); }},
      {"no PE signature", [](Bytes& b, const Map& m) { b[m.pe + 2] = 'X'; }},
      {"no sections", [](Bytes& b, const Map& m) { Put16(b, m.pe + 6, 0); }},
      {"65535 sections", [](Bytes& b, const Map& m) { Put16(b, m.pe + 6, 0xFFFF); }},
      {"no optional header", [](Bytes& b, const Map& m) { Put16(b, m.pe + 20, 0); }},
      {"huge optional header", [](Bytes& b, const Map& m) { Put16(b, m.pe + 20, 0xFFFF); }},
      {"optional header too short for the resource directory",
       [](Bytes& b, const Map& m) {
         Put16(b, m.pe + 20, static_cast<std::uint16_t>(m.directories - m.optional + 16));
       }},
      {"unknown magic", [](Bytes& b, const Map& m) { Put16(b, m.optional, 0x107); }},
      {"the other magic",
       [](Bytes& b, const Map& m) { Put16(b, m.optional, m.magic == 0x10B ? 0x20B : 0x10B); }},
      {"two data directories", [](Bytes& b, const Map& m) { Put32(b, m.directories - 4, 2); }},
      {"resources outside every section",
       [](Bytes& b, const Map& m) { Put32(b, m.directories + 16, 0xFFFFFF00); }},
      {"resource directory of size 0",
       [](Bytes& b, const Map& m) { Put32(b, m.directories + 20, 0); }},
      {"resource directory of size 8",
       [](Bytes& b, const Map& m) { Put32(b, m.directories + 20, 8); }},
      {"section data past the end",
       [](Bytes& b, const Map& m) { Put32(b, m.rsrcSection + 20, 0xFFFFFE00); }},
      {"section of size 0",
       [](Bytes& b, const Map& m) {
         Put32(b, m.rsrcSection + 8, 0);
         Put32(b, m.rsrcSection + 16, 0);
       }},
      {"section larger than the file",
       [](Bytes& b, const Map& m) {
         Put32(b, m.rsrcSection + 8, 0xFFFFFFFF);
         Put32(b, m.rsrcSection + 16, 0xFFFFFFFF);
         Put32(b, m.directories + 20, 0xFFFFFFFF);
         Put32(b, m.leaf + 4, 0xFFFFFFFF);
       }},
      {"no version type", [](Bytes& b, const Map& m) { Put32(b, m.root + 16, 17); }},
      {"65535 + 65535 root entries",
       [](Bytes& b, const Map& m) {
         Put16(b, m.root + 12, 0xFFFF);
         Put16(b, m.root + 14, 0xFFFF);
         Put32(b, m.root + 16, 3);
       }},
      {"no root entries", [](Bytes& b, const Map& m) { Put32(b, m.root + 12, 0); }},
      {"type entry that leads back to the root",
       [](Bytes& b, const Map& m) { Put32(b, m.root + 20, 0x80000000); }},
      {"name table that leads to itself",
       [](Bytes& b, const Map& m) {
         Put32(b, m.nameTable + 20, 0x80000000 | static_cast<std::uint32_t>(m.nameTable - m.root));
       }},
      {"type entry that names data, not a table",
       [](Bytes& b, const Map& m) {
         Put32(b, m.root + 20, static_cast<std::uint32_t>(m.leaf - m.root));
       }},
      {"language entry that names a table",
       [](Bytes& b, const Map& m) { Put32(b, m.languageTable + 20, 0x80000000); }},
      {"table offset past the directory",
       [](Bytes& b, const Map& m) { Put32(b, m.root + 20, 0xFFFFFFF0); }},
      {"data past the end", [](Bytes& b, const Map& m) { Put32(b, m.leaf, 0xFFFFFFF0); }},
      {"data of size 0", [](Bytes& b, const Map& m) { Put32(b, m.leaf + 4, 0); }},
      {"data of size 4 GiB", [](Bytes& b, const Map& m) { Put32(b, m.leaf + 4, 0xFFFFFFFF); }},
      {"version block of length 0", [](Bytes& b, const Map& m) { Put16(b, m.block, 0); }},
      {"version block shorter than its fixed part",
       [](Bytes& b, const Map& m) { Put16(b, m.block, 60); }},
      {"fixed part of length 0", [](Bytes& b, const Map& m) { Put16(b, m.block + 2, 0); }},
      {"key without its end",
       [](Bytes& b, const Map& m) {
         for (std::size_t at = m.block + 6; at < b.size(); at += 2) Put16(b, at, 'A');
       }},
      {"wrong signature", [](Bytes& b, const Map& m) { Put32(b, m.block + 40, 0xFEEF04BC); }},
  };
  for (const auto& fixture : kFixtures) {
    for (const Case& c : cases) {
      Bytes bytes = ReadFile(fixture.first);
      c.breakIt(bytes, Map(bytes));
      EXPECT_EQ(VersionOf(bytes), std::nullopt) << fixture.first << ": " << c.what;
    }
  }
}

TEST(FileVersion, ReadsAtTheFarEndOfALargeFile) {
  // An ERP's executable passes 64 MiB, its resources last: their place is no limit. The
  // fixture's resources move 96 MiB on, zeros before them.
  Bytes bytes = Fixture();
  const Map map(bytes);
  const std::uint64_t shift = std::uint64_t{96} << 20;
  Put32(bytes, map.rsrcSection + 20, static_cast<std::uint32_t>(map.root + shift));
  const auto version =
      platform::PeFileVersion([&](std::uint64_t offset, unsigned char* into, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, ++offset) {
          if (offset < map.root) {
            into[i] = static_cast<unsigned char>(bytes[offset]);
          } else if (offset < map.root + shift) {
            into[i] = 0;
          } else if (offset - shift < bytes.size()) {
            into[i] = static_cast<unsigned char>(bytes[offset - shift]);
          } else {
            return false;
          }
        }
        return true;
      });
  EXPECT_EQ(version, kFixtureVersion);
}
