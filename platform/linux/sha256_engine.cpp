/*
 * Computes SHA-256 with OpenSSL's EVP digest calls, one context per object; a failed OpenSSL call
 * ends the process, so callers get no error to handle.
 */
#include "platform/sha256_engine.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace kma::platform {
namespace {

class OpensslSha256 final : public Sha256Engine {
 public:
  OpensslSha256() {
    if (!md_ || EVP_DigestInit_ex(md_, EVP_sha256(), nullptr) != 1) std::abort();
  }
  ~OpensslSha256() override { EVP_MD_CTX_free(md_); }
  OpensslSha256(const OpensslSha256&) = delete;
  OpensslSha256& operator=(const OpensslSha256&) = delete;

  void Update(const std::uint8_t* bytes, std::size_t length) override {
    if (length > 0 && EVP_DigestUpdate(md_, bytes, length) != 1) std::abort();
  }

  // Ends the context's digest: it is called once per object and nothing may be added after it,
  // since the context is not initialised again.
  std::array<std::uint8_t, 32> Finish() override {
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(md_, digest.data(), &size) != 1 || size != digest.size()) std::abort();
    return digest;
  }

 private:
  EVP_MD_CTX* md_ = EVP_MD_CTX_new();
};

}  // namespace

std::unique_ptr<Sha256Engine> NewSha256Engine() {
  return std::make_unique<OpensslSha256>();
}

}  // namespace kma::platform
