#pragma once
// The code image the program carries: 148,480 bytes, a header with the key and a correct
// checksum, then 289 body sectors. Computed by the compiler from a fixed seed, so every build
// holds the same bytes.

#include <array>
#include <cstdint>

namespace kma {

inline constexpr std::size_t kBuiltInImageBytes = 148'480;

// How records and messages name the built-in image (the path "bin" only selects it).
inline constexpr char kBuiltInImageName[] = "built-in IMPM image";

extern const std::array<std::uint8_t, kBuiltInImageBytes> BuiltInImage;

}  // namespace kma
