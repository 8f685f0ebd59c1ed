#pragma once
// The version resource of a Windows executable, read from the file's own bytes (the PE
// format), with no help from the system. POSIX's FileVersion reads through this; the Windows
// tests hold it against the system's own reader.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// "20.2.0.15": the four parts of a fixed file version, most significant first.
std::string FileVersionText(std::uint32_t mostSignificant, std::uint32_t leastSignificant);

// Fills `count` bytes from `offset` of the file; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* into, std::size_t count)>;

// The file version of the executable whose bytes `readAt` gives, or nothing when it is no PE
// file or has no version resource. Every offset and size in the file is checked; whatever
// the file says, a few hundred KiB at most are read.
std::optional<std::string> PeFileVersion(const ReadAt& readAt);

}  // namespace platform
