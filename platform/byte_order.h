#pragma once
// Integers stored in bytes, at the bottom of every layer: the player's data is big-endian
// (command arguments, kernel-block tables, checksums), USB's and Windows' structures are
// little-endian (bulk-only wrappers, FunctionFS descriptors, DEV_BROADCAST_VOLUME). Every such
// access goes through these helpers, never through shifts written out where the bytes are read.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kma::platform {

// The `width` bytes (1 to 4) at `bytes`, most significant first.
constexpr std::uint32_t LoadBigEndian(const std::uint8_t* bytes, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
  return value;
}

// `value` into the `width` bytes (1 to 4) at `bytes`, most significant first; higher bits are
// dropped.
constexpr void StoreBigEndian(std::uint8_t* bytes, std::size_t width, std::uint32_t value) {
  for (std::size_t i = width; i > 0; --i, value >>= 8) {
    bytes[i - 1] = static_cast<std::uint8_t>(value & 0xFF);
  }
}

// The `width` bytes (1 to 4) at `bytes`, least significant first.
constexpr std::uint32_t LoadLittleEndian(const std::uint8_t* bytes, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

// `value` into the `width` bytes (1 to 4) at `bytes`, least significant first; higher bits are
// dropped.
constexpr void StoreLittleEndian(std::uint8_t* bytes, std::size_t width, std::uint32_t value) {
  for (std::size_t i = 0; i < width; ++i, value >>= 8) {
    bytes[i] = static_cast<std::uint8_t>(value & 0xFF);
  }
}

// `value` appended to `out` as `width` bytes (1 to 4), least significant first.
inline void AppendLittleEndian(std::vector<std::uint8_t>& out, std::size_t width,
                               std::uint32_t value) {
  out.resize(out.size() + width);
  StoreLittleEndian(out.data() + out.size() - width, width, value);
}

}  // namespace kma::platform
