#pragma once
// SHA-256 of bytes in memory or of a file, for the history's image fingerprints, through the
// system's crypto library (platform/sha256_engine.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kma::platform {
class Sha256Engine;
}

namespace kma::history {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const std::uint8_t* bytes, std::size_t length);
  // The digest of everything given; the object is used up.
  std::array<std::uint8_t, 32> Finish();

 private:
  std::unique_ptr<platform::Sha256Engine> engine_;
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
