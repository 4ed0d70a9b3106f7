#pragma once
// SHA-256 (FIPS 180-4) of bytes in memory or of a file, for the history's image fingerprints.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kma::history {

class Sha256 {
 public:
  Sha256();
  void Update(const std::uint8_t* bytes, std::size_t length);
  // The digest of everything given; the object is used up.
  std::array<std::uint8_t, 32> Finish();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingLength_ = 0;
  std::uint64_t totalBytes_ = 0;
};

// Lower-case hex of the digest of `length` bytes.
std::string Sha256Hex(const std::uint8_t* bytes, std::size_t length);

// The size and digest of a file; nothing when it cannot be read whole.
struct FileDigest {
  std::int64_t size = 0;
  std::string sha256;
};
std::optional<FileDigest> DigestFile(const std::string& path);

}  // namespace kma::history
