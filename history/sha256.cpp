#include "history/sha256.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/hex_text.h"
#include "platform/sha256_engine.h"

namespace kma::history {
namespace {

// Files are read in pieces of this size.
constexpr std::size_t kReadBytes = 64 * 1024;

std::string Hex(const std::array<std::uint8_t, 32>& digest) {
  return platform::HexBytes(digest, platform::HexCase::Lower);
}

}  // namespace

Sha256::Sha256() : engine_(platform::NewSha256Engine()) {}

Sha256::~Sha256() = default;

void Sha256::Update(const std::uint8_t* bytes, std::size_t length) {
  engine_->Update(bytes, length);
}

std::array<std::uint8_t, 32> Sha256::Finish() {
  return engine_->Finish();
}

std::string Sha256Hex(const std::uint8_t* bytes, std::size_t length) {
  Sha256 sha;
  sha.Update(bytes, length);
  return Hex(sha.Finish());
}

std::optional<FileDigest> DigestFile(const std::string& path) {
  std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
  if (!file) return std::nullopt;
  Sha256 sha;
  std::vector<char> buffer(kReadBytes);
  FileDigest digest;
  // The last, short read sets the stream's fail state but still reports its bytes through gcount,
  // so they are hashed before the loop ends.
  while (file) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = file.gcount();
    if (got > 0)
      sha.Update(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                 static_cast<std::size_t>(got));
    digest.size += got;
  }
  // Reaching the end also sets failbit; badbit alone tells of a read error.
  if (file.bad()) return std::nullopt;
  digest.sha256 = Hex(sha.Finish());
  return digest;
}

}  // namespace kma::history
