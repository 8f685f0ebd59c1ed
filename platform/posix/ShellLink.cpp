// Writes a shortcut in the Windows Shell Link binary format, so that Windows and the usual
// readers (lnkinfo) see the same description, target, arguments and working folder that
// IShellLinkW would have saved. The target is recorded as a local path (LinkInfo), which
// every reader resolves; no item ID list is needed for that.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/Platform.h"
#include "platform/posix/Utf8.h"

namespace platform {
namespace {

// Bits of the header's flags field. The first five announce which optional sections follow;
// kIsUnicode says that the strings are stored as UTF-16.
constexpr uint32_t kHasLinkInfo = 0x00000002;
constexpr uint32_t kHasName = 0x00000004;
constexpr uint32_t kHasRelativePath = 0x00000008;
constexpr uint32_t kHasWorkingDir = 0x00000010;
constexpr uint32_t kHasArguments = 0x00000020;
constexpr uint32_t kIsUnicode = 0x00000080;

constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kDriveFixed = 3;
constexpr uint32_t kShowNormal = 1;
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x1;
// Nine 32-bit fields make 36 bytes, 0x24. This size tells readers that the two offsets to the
// Unicode strings are present.
constexpr uint32_t kLinkInfoHeaderSizeWithUnicode = 0x24;

// CLSID 00021401-0000-0000-C000-000000000046, in its on-disk byte order.
constexpr unsigned char kShellLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Collects the file in memory, writing numbers lowest byte first whatever the byte order of the
// machine: U32(76) appends 4C 00 00 00.
class Bytes {
 public:
  void U16(uint32_t value) {
    for (int i = 0; i < 2; ++i) data_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  void U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  void U64(uint64_t value) {
    for (int i = 0; i < 8; ++i) data_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  void Raw(const void* data, size_t size) { data_.append(static_cast<const char*>(data), size); }
  void Raw(const std::string& data) { data_ += data; }
  void Utf16(const std::u16string& text) {
    for (char16_t unit : text) U16(unit);
  }
  // Overwrites four bytes already written; offset + 4 must not exceed Size().
  void PatchU32(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) data_[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  size_t Size() const { return data_.size(); }
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
};

std::u16string ToUtf16(const std::string& text) {
  std::u16string result;
  // Invalid bytes are decoded to values from 0x110000 up, beyond the last code point, so they
  // cannot be confused with real characters and become U+FFFD below.
  for (char32_t code : posix::DecodeUtf8(text, 0x110000)) {
    if (code > 0x10FFFF) {
      result.push_back(u'\uFFFD');
    } else if (code >= 0x10000) {
      // Splits the code into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give
      // D83D and whose lower ten bits 0x200 give DE00.
      code -= 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      result.push_back(static_cast<char16_t>(code));
    }
  }
  return result;
}

// The ANSI copy of a path that readers without Unicode use: Latin-1 letters kept, others "?".
std::string ToAnsi(const std::u16string& text) {
  std::string result;
  for (char16_t unit : text) result.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
  return result;
}

// Windows counts in steps of 100 ns from 1601. Second 0 with 500 ns becomes 11644473600 * 10000000
// + 5 = 116444736000000005.
uint64_t FileTime(const timespec& time) {
  constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ULL;
  return (static_cast<uint64_t>(time.tv_sec) + kSecondsFrom1601To1970) * 10000000ULL +
         static_cast<uint64_t>(time.tv_nsec) / 100;
}

// Works on the text of the paths alone, without the disk. For the target "/opt/app/bin/x", a
// shortcut in "/opt/app" gets "./bin/x" and one in "/opt/menu" gets "../app/bin/x". Without two
// absolute paths the result is empty, and the section is left out.
std::string RelativePath(const std::string& target, const std::string& lnkPath) {
  std::filesystem::path to(target), from = std::filesystem::path(lnkPath).parent_path();
  if (!to.is_absolute() || !from.is_absolute()) return {};
  std::string relative = to.lexically_relative(from).string();
  if (relative.empty()) return {};
  if (relative.rfind("..", 0) != 0) relative = std::string(".") + kSeparator + relative;
  return relative;
}

// The count is in 16-bit units, not bytes, and no terminator follows: "aé" gives the count 2 and
// then four bytes.
void WriteStringData(Bytes& out, const std::string& text) {
  std::u16string units = ToUtf16(text);
  // The count field has 16 bits, so longer text is cut to 65535 units.
  if (units.size() > 0xFFFF) units.resize(0xFFFF);
  out.U16(static_cast<uint32_t>(units.size()));
  out.Utf16(units);
}

// Offsets count from the start of this section, so they are worked out before the first byte is
// written. For "/a/b" they are 36 for the volume, 53 for the ANSI path, 58 for its suffix, 59 for
// the Unicode path and 69 for its suffix, with a size of 71. The order of the writes below must
// match them.
void WriteLinkInfo(Bytes& out, const std::string& target) {
  std::u16string unicodePath = ToUtf16(target);
  std::string ansiPath = ToAnsi(unicodePath);
  const size_t start = out.Size();
  const uint32_t volumeIdOffset = kLinkInfoHeaderSizeWithUnicode;
  const uint32_t volumeIdSize = 16 + 1;  // fields, then an empty ANSI label
  const uint32_t localBasePathOffset = volumeIdOffset + volumeIdSize;
  // ToAnsi yields one byte for each UTF-16 unit, so this length equals the number of units.
  const uint32_t commonPathSuffixOffset = localBasePathOffset + ansiPath.size() + 1;
  const uint32_t localBasePathUnicodeOffset = commonPathSuffixOffset + 1;
  const uint32_t commonPathSuffixUnicodeOffset =
      localBasePathUnicodeOffset + 2 * (unicodePath.size() + 1);
  const uint32_t size = commonPathSuffixUnicodeOffset + 2;

  out.U32(size);
  out.U32(kLinkInfoHeaderSizeWithUnicode);
  out.U32(kVolumeIdAndLocalBasePath);
  out.U32(volumeIdOffset);
  out.U32(localBasePathOffset);
  out.U32(0);  // no network location
  out.U32(commonPathSuffixOffset);
  out.U32(localBasePathUnicodeOffset);
  out.U32(commonPathSuffixUnicodeOffset);

  out.U32(volumeIdSize);
  out.U32(kDriveFixed);
  out.U32(0);     // serial number: unknown here
  out.U32(0x10);  // label right after these four fields
  out.Raw("", 1);

  out.Raw(ansiPath);
  out.Raw("", 1);
  out.Raw("", 1);  // empty common path suffix
  out.Utf16(unicodePath);
  out.U16(0);
  out.U16(0);
  if (out.Size() - start != size) out.PatchU32(start, static_cast<uint32_t>(out.Size() - start));
}

}  // namespace

// Builds the whole file in memory before opening the path. The flags are settled first because
// they stand in the header, ahead of the sections they announce.
void SaveShellLink(const ShellLink& link, const std::string& lnkPath) {
  std::string relative = link.target.empty() ? std::string() : RelativePath(link.target, lnkPath);
  uint32_t flags = kIsUnicode;
  if (!link.target.empty()) flags |= kHasLinkInfo;
  if (!link.description.empty()) flags |= kHasName;
  if (!relative.empty()) flags |= kHasRelativePath;
  if (!link.workingDirectory.empty()) flags |= kHasWorkingDir;
  if (!link.arguments.empty()) flags |= kHasArguments;

  struct stat target {};
  // A target that cannot be read does not stop the shortcut: its times and size are then 0 and its
  // attribute is the one for a plain file.
  bool targetFound = !link.target.empty() && stat(link.target.c_str(), &target) == 0;
  uint32_t attributes =
      targetFound && S_ISDIR(target.st_mode) ? kAttributeDirectory : kAttributeArchive;

  Bytes out;
  out.U32(76);  // header size
  out.Raw(kShellLinkClsid, sizeof kShellLinkClsid);
  out.U32(flags);
  out.U32(attributes);
  // The slots are creation, access and write time. The first gets st_ctim, the last change of the
  // file's metadata, as this stat structure has no creation time.
  out.U64(targetFound ? FileTime(target.st_ctim) : 0);
  out.U64(targetFound ? FileTime(target.st_atim) : 0);
  out.U64(targetFound ? FileTime(target.st_mtim) : 0);
  // The field keeps the low 32 bits: a file of 5 GiB is recorded as 1 GiB.
  out.U32(targetFound && S_ISREG(target.st_mode) ? static_cast<uint32_t>(target.st_size) : 0);
  out.U32(0);  // icon index
  out.U32(kShowNormal);
  out.U16(0);  // no hot key
  // These ten zero bytes are reserved and fill the header up to the 76 announced.
  out.U16(0);
  out.U32(0);
  out.U32(0);

  // The format fixes this order, and readers find a section only by going through those before it.
  if (flags & kHasLinkInfo) WriteLinkInfo(out, link.target);
  if (flags & kHasName) WriteStringData(out, link.description);
  if (flags & kHasRelativePath) WriteStringData(out, relative);
  if (flags & kHasWorkingDir) WriteStringData(out, link.workingDirectory);
  if (flags & kHasArguments) WriteStringData(out, link.arguments);
  out.U32(0);  // end of the extra data blocks

  // Cleared so that a stale error is not reported; where the stream sets none, EIO is used.
  errno = 0;
  std::ofstream file(lnkPath, std::ios::binary | std::ios::trunc);
  file.write(out.Data().data(), static_cast<std::streamsize>(out.Size()));
  // Closing flushes the buffer, so a full disk may show only here, and the check has to come after
  // it.
  file.close();
  if (!file) {
    throw std::runtime_error(
        std::error_code(errno ? errno : EIO, std::generic_category()).message());
  }
}

}  // namespace platform
