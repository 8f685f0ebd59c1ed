#include "platform/PeVersion.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::uint64_t kPeOffsetField = 0x3C;
constexpr std::size_t kPeHeaders = 24;  // "PE\0\0" and the COFF file header
constexpr std::size_t kSectionHeader = 40;
constexpr std::size_t kMostSections = 96;  // the Windows loader's own limit
constexpr std::size_t kLargestOptionalHeader = 4096;
// A real resource directory lists a few dozen entries; the bound keeps reads small.
constexpr std::size_t kMostEntries = 4096;
constexpr std::size_t kResourceTable = 16;
constexpr std::size_t kResourceEntry = 8;
constexpr std::size_t kResourceData = 16;
// The version block's own length field has 16 bits.
constexpr std::size_t kLargestVersionBlock = 0xFFFF;
constexpr std::size_t kFixedFileInfo = 52;
constexpr std::uint32_t kVersionType = 16;  // RT_VERSION
constexpr std::uint32_t kSubdirectory = 0x80000000u;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;

std::uint16_t U16(const Bytes& pBytes, std::size_t pAt) {
  return static_cast<std::uint16_t>(pBytes[pAt] | pBytes[pAt + 1] << 8);
}

std::uint32_t U32(const Bytes& pBytes, std::size_t pAt) {
  return static_cast<std::uint32_t>(U16(pBytes, pAt)) |
         static_cast<std::uint32_t>(U16(pBytes, pAt + 2)) << 16;
}

std::optional<Bytes> Read(const ReadAt& pReadAt, std::uint64_t pOffset, std::size_t pCount) {
  Bytes bytes(pCount);
  if (pCount > 0 && !pReadAt(pOffset, bytes.data(), pCount)) return std::nullopt;
  return bytes;
}

struct Section {
  std::uint32_t address;
  std::uint32_t size;  // of the part both in the file and in memory
  std::uint32_t fileOffset;
};

struct Headers {
  std::uint32_t resourceAddress = 0;
  std::uint32_t resourceSize = 0;
  std::vector<Section> sections;
};

// Where the data directories start in an optional header with this magic number.
std::optional<std::size_t> DataDirectories(std::uint16_t pMagic) {
  if (pMagic == 0x10B) return 96;   // PE32
  if (pMagic == 0x20B) return 112;  // PE32+
  return std::nullopt;
}

std::vector<Section> Sections(const Bytes& pTable) {
  std::vector<Section> sections;
  for (std::size_t at = 0; at + kSectionHeader <= pTable.size(); at += kSectionHeader) {
    const std::uint32_t virtualSize = U32(pTable, at + 8);
    const std::uint32_t rawSize = U32(pTable, at + 16);
    sections.push_back({U32(pTable, at + 12),
                        virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize),
                        U32(pTable, at + 20)});
  }
  return sections;
}

std::optional<Headers> ReadHeaders(const ReadAt& pReadAt) {
  const auto dos = Read(pReadAt, 0, kPeOffsetField + 4);
  if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z') return std::nullopt;
  const std::uint64_t peOffset = U32(*dos, kPeOffsetField);
  const auto pe = Read(pReadAt, peOffset, kPeHeaders);
  if (!pe || U32(*pe, 0) != 0x00004550u) return std::nullopt;  // "PE\0\0"
  const std::size_t sectionCount = U16(*pe, 6);
  const std::size_t optionalSize = U16(*pe, 20);
  if (sectionCount > kMostSections || optionalSize > kLargestOptionalHeader) return std::nullopt;
  const auto optional = Read(pReadAt, peOffset + kPeHeaders, optionalSize);
  if (!optional || optional->size() < 2) return std::nullopt;
  const auto directories = DataDirectories(U16(*optional, 0));
  // The resource table is the third data directory.
  if (!directories || *directories + 3 * 8 > optional->size() ||
      U32(*optional, *directories - 4) < 3) {
    return std::nullopt;
  }
  const auto table =
      Read(pReadAt, peOffset + kPeHeaders + optionalSize, sectionCount * kSectionHeader);
  if (!table) return std::nullopt;
  return Headers{U32(*optional, *directories + 16), U32(*optional, *directories + 20),
                 Sections(*table)};
}

// The bytes of the loaded image at `pAddress` (a relative virtual address), where all of
// them lie inside one section's data in the file.
std::optional<Bytes> ReadImage(const ReadAt& pReadAt, const std::vector<Section>& pSections,
                               std::uint64_t pAddress, std::size_t pCount) {
  for (const Section& section : pSections) {
    if (pAddress < section.address) continue;
    const std::uint64_t within = pAddress - section.address;
    if (within + pCount > section.size) continue;
    return Read(pReadAt, std::uint64_t{section.fileOffset} + within, pCount);
  }
  return std::nullopt;
}

class ResourceTree {
 public:
  ResourceTree(const ReadAt& pReadAt, const Headers& pHeaders)
      : FReadAt(pReadAt), FHeaders(pHeaders) {}

  // The bytes at `pOffset` from the start of the resource directory, inside it.
  std::optional<Bytes> ReadDirectory(std::uint64_t pOffset, std::size_t pCount) const {
    if (pOffset + pCount > FHeaders.resourceSize) return std::nullopt;
    return ReadImage(FReadAt, FHeaders.sections, FHeaders.resourceAddress + pOffset, pCount);
  }

  // The data field of the entry with the number `pId` in the table at `pTable`, or of its
  // first entry.
  std::optional<std::uint32_t> Entry(std::uint32_t pTable, std::optional<std::uint32_t> pId) const {
    const auto table = ReadDirectory(pTable, kResourceTable);
    if (!table) return std::nullopt;
    const std::size_t count =
        std::min<std::size_t>(std::size_t{U16(*table, 12)} + U16(*table, 14), kMostEntries);
    const auto entries =
        ReadDirectory(std::uint64_t{pTable} + kResourceTable, count * kResourceEntry);
    if (!entries) return std::nullopt;
    for (std::size_t at = 0; at < entries->size(); at += kResourceEntry) {
      if (!pId || U32(*entries, at) == *pId) return U32(*entries, at + 4);
    }
    return std::nullopt;
  }

  // The subdirectory an entry's data field names.
  static std::optional<std::uint32_t> Subdirectory(std::optional<std::uint32_t> pData) {
    if (!pData || (*pData & kSubdirectory) == 0) return std::nullopt;
    return *pData & ~kSubdirectory;
  }

  // Type, then the first name, then its first language: the resource's data.
  std::optional<Bytes> VersionResource() const {
    const auto name = Subdirectory(Entry(0, kVersionType));
    const auto language = name ? Subdirectory(Entry(*name, std::nullopt)) : std::nullopt;
    const auto leaf = language ? Entry(*language, std::nullopt) : std::nullopt;
    if (!leaf || (*leaf & kSubdirectory) != 0) return std::nullopt;
    const auto data = ReadDirectory(*leaf, kResourceData);
    if (!data) return std::nullopt;
    const std::size_t size = std::min<std::size_t>(U32(*data, 4), kLargestVersionBlock);
    return ReadImage(FReadAt, FHeaders.sections, U32(*data, 0), size);
  }

 private:
  const ReadAt& FReadAt;
  const Headers& FHeaders;
};

// VS_VERSIONINFO: length, value length, type, the key in UTF-16 up to its null, padding to
// four bytes, then VS_FIXEDFILEINFO.
std::optional<std::string> FixedFileVersion(const Bytes& pBlock) {
  if (pBlock.size() < 6) return std::nullopt;
  const std::size_t length = std::min<std::size_t>(U16(pBlock, 0), pBlock.size());
  const std::size_t valueLength = U16(pBlock, 2);
  std::size_t at = 6;
  while (at + 2 <= length && U16(pBlock, at) != 0) at += 2;
  at = (at + 2 + 3) & ~std::size_t{3};
  if (valueLength < kFixedFileInfo || at + kFixedFileInfo > length ||
      U32(pBlock, at) != kFixedFileInfoSignature) {
    return std::nullopt;
  }
  return FileVersionText(U32(pBlock, at + 8), U32(pBlock, at + 12));
}

}  // namespace

std::string FileVersionText(std::uint32_t mostSignificant, std::uint32_t leastSignificant) {
  return std::to_string(mostSignificant >> 16) + "." + std::to_string(mostSignificant & 0xFFFF) +
         "." + std::to_string(leastSignificant >> 16) + "." +
         std::to_string(leastSignificant & 0xFFFF);
}

std::optional<std::string> PeFileVersion(const ReadAt& readAt) {
  const auto headers = ReadHeaders(readAt);
  if (!headers || headers->resourceAddress == 0) return std::nullopt;
  const auto block = ResourceTree(readAt, *headers).VersionResource();
  if (!block) return std::nullopt;
  return FixedFileVersion(*block);
}

}  // namespace platform
