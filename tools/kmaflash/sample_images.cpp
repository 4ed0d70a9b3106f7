/*
 * Makes the sample bodies in memory from constants alone: a title, zeros up to byte 64, then the
 * output of a linear congruential generator with its own seed for each kind.
 */
#include "tools/kmaflash/sample_images.h"

#include <cstring>

namespace kma::tool {
namespace {

constexpr std::size_t kUitBodyBytes = 196'000;
constexpr std::size_t kFontBodyBytes = 261'696;

}  // namespace

std::vector<std::uint8_t> SampleBody(SampleKind kind) {
  const bool font = kind == SampleKind::Font;
  std::vector<std::uint8_t> body(font ? kFontBodyBytes : kUitBodyBytes);
  const char* title = font ? "KMA2700 sample font 16x16" : "KMA2700 sample UI resources";
  std::memcpy(body.data(), title, std::strlen(title));
  std::uint32_t state = font ? 0x464F4E54u : 0x55495431u;  // "FONT", "UIT1"
  for (std::size_t i = 64; i < body.size(); ++i) {
    // Relies on unsigned 32-bit wraparound. The top byte is used because the low bits of such a
    // generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    body[i] = static_cast<std::uint8_t>(state >> 24);
  }
  return body;
}

}  // namespace kma::tool
