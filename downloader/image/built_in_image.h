#pragma once
// The code image the program carries: 148,480 bytes, a header with the key and a correct
// checksum, then 289 body sectors. Computed by the compiler from a fixed seed, so every build
// holds the same bytes.

#include <array>
#include <cstdint>

namespace kma {

inline constexpr std::size_t kBuiltInImageBytes = 148'480;

extern const std::array<std::uint8_t, kBuiltInImageBytes> BuiltInImage;

}  // namespace kma
