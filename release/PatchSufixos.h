#pragma once
// The suffix-array patch format:
//
//   "ATZDIF01", then five little-endian 64-bit numbers: the base's size, the result's size,
//   and the sizes of the three zstd frames that follow, in this order:
//   control   triples of LEB128 numbers: bytes to copy from the base, each with the next
//             difference byte added; bytes to take from the extra frame; and a signed
//             (zig-zag) move of the base position
//   difference one byte for each byte copied
//   extra     the bytes the base does not have
//
// Applying needs the base in memory and three small frame windows; the result streams out.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "release/Conteudo.h"

namespace release::patch {

std::optional<std::string> CriarPatchSufixos(std::string_view base, std::string_view novo,
                                             std::uint64_t limite);

TConteudo AplicarPatchSufixos(const std::string& base, const std::string& caminhoPatch,
                              const std::string& destino, std::uint64_t tamanhoEsperado,
                              const std::function<void(std::uint64_t)>& aoProgredir);

}  // namespace release::patch
