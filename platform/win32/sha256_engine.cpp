#include "platform/sha256_engine.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstdlib>

namespace kma::platform {
namespace {

// The algorithm provider, opened once for every digest of the process.
BCRYPT_ALG_HANDLE Sha256Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      std::abort();
    return opened;
  }();
  return provider;
}

class CngSha256 final : public Sha256Engine {
 public:
  CngSha256() {
    // The system keeps the hash object's memory itself (Windows 7 and later).
    if (!BCRYPT_SUCCESS(BCryptCreateHash(Sha256Provider(), &hash_, nullptr, 0, nullptr, 0, 0)))
      std::abort();
  }
  ~CngSha256() override { BCryptDestroyHash(hash_); }
  CngSha256(const CngSha256&) = delete;
  CngSha256& operator=(const CngSha256&) = delete;

  void Update(const std::uint8_t* bytes, std::size_t length) override {
    // BCryptHashData takes a ULONG length: long inputs go in pieces.
    while (length > 0) {
      const ULONG piece = length > (1u << 30) ? (1u << 30) : static_cast<ULONG>(length);
      if (!BCRYPT_SUCCESS(BCryptHashData(hash_, const_cast<PUCHAR>(bytes), piece, 0))) std::abort();
      bytes += piece;
      length -= piece;
    }
  }

  std::array<std::uint8_t, 32> Finish() override {
    std::array<std::uint8_t, 32> digest{};
    if (!BCRYPT_SUCCESS(BCryptFinishHash(hash_, digest.data(), digest.size(), 0))) std::abort();
    return digest;
  }

 private:
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::unique_ptr<Sha256Engine> NewSha256Engine() {
  return std::make_unique<CngSha256>();
}

}  // namespace kma::platform
