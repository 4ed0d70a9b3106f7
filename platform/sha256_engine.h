#pragma once
// SHA-256 through the system's crypto library: Linux OpenSSL's libcrypto (which libpq loads
// anyway), Windows CNG (bcrypt.dll). Only the digest itself; hex and files are the caller's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kma::platform {

class Sha256Engine {
 public:
  virtual ~Sha256Engine() = default;
  virtual void Update(const std::uint8_t* bytes, std::size_t length) = 0;
  // The digest of everything given; the engine is used up.
  virtual std::array<std::uint8_t, 32> Finish() = 0;
};

// A fresh digest. The libraries fail here only without memory, and a digest that silently
// differed would be worse than an end: every failure ends the program.
std::unique_ptr<Sha256Engine> NewSha256Engine();

}  // namespace kma::platform
