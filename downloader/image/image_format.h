#pragma once
// The image format shared by the code image, the UI file and the font file: a 512-byte header
// with a 7-byte key and a 16-bit body checksum, then the body that goes to flash.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kma {

inline constexpr std::size_t kImageHeaderBytes = 512;
inline constexpr char kImageKey[] = "kestrel";  // compared byte for byte, no terminator
inline constexpr std::size_t kImageKeyBytes = 7;
inline constexpr std::size_t kChecksumHighByte = 14;
inline constexpr std::size_t kChecksumLowByte = 15;
// The working buffer of one download, and with it the largest image that can be loaded.
inline constexpr std::size_t kImageBufferBytes = 5 * 1024 * 1024;
// The path that selects the image built into the program.
inline constexpr char kBuiltInImagePath[] = "bin";

// What the header says of a loaded image and what its bytes say back.
struct ImageVerdict {
  bool keyMatches = false;
  // The load holds the whole 512-byte header: a shorter file is no image, even when it begins
  // with the key (its missing header bytes would read as a checksum of 0 over an empty body).
  bool headerWhole = false;
  std::uint16_t storedChecksum = 0;
  std::uint16_t computedChecksum = 0;
  std::size_t paddedBytes = 0;  // the length rounded up to whole sectors
  std::size_t bodySectors = 0;  // (paddedBytes - 512) / 512

  bool Passes() const { return keyMatches && headerWhole && storedChecksum == computedChecksum; }
};

// Judges `length` loaded bytes at the start of `image`, which must be readable up to the padded
// length (the buffer is zero beyond the loaded bytes). A load shorter than the header counts
// with zeros in place of the missing header bytes.
ImageVerdict JudgeImage(const std::uint8_t* image, std::size_t length);

// A loaded length rounded up to whole sectors, at least one (the header).
std::size_t PaddedImageBytes(std::size_t length);

// The low 16 bits of the sum of the bytes.
std::uint16_t BodyChecksum(std::span<const std::uint8_t> body);

// A whole image file for a body: the header with the key, zeros and the checksum, then the body.
std::vector<std::uint8_t> PackImage(std::span<const std::uint8_t> body);

}  // namespace kma
