#pragma once
// Device data is big-endian: command arguments, kernel-block tables and checksums, image
// checksums. Every such access goes through this pair of helpers.

#include <cstddef>
#include <cstdint>

namespace kma {

inline std::uint32_t LoadBigEndian(const std::uint8_t* bytes, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
  return value;
}

inline void StoreBigEndian(std::uint8_t* bytes, std::size_t width, std::uint32_t value) {
  for (std::size_t i = width; i > 0; --i) {
    bytes[i - 1] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace kma
