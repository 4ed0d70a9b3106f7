#include "history/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kma::history {
namespace {

// Files are read in pieces of this size.
constexpr std::size_t kReadBytes = 64 * 1024;

std::string Hex(const std::array<std::uint8_t, 32>& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  // Only memory can make these fail; a digest that silently differs would be worse than an end.
  if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() = default;

void Sha256::Update(const std::uint8_t* bytes, std::size_t length) {
  if (length > 0 && EVP_DigestUpdate(context_->md, bytes, length) != 1) std::abort();
}

std::array<std::uint8_t, 32> Sha256::Finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context_->md, digest.data(), &size) != 1 || size != digest.size()) {
    std::abort();
  }
  return digest;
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
  while (file) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = file.gcount();
    if (got > 0)
      sha.Update(reinterpret_cast<const std::uint8_t*>(buffer.data()),
                 static_cast<std::size_t>(got));
    digest.size += got;
  }
  if (file.bad()) return std::nullopt;
  digest.sha256 = Hex(sha.Finish());
  return digest;
}

}  // namespace kma::history
