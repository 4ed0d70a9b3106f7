#pragma once
// How a chip's device code is written for people: "0x73".

#include <cstdint>
#include <string>

namespace kma {

inline std::string HexCode(std::uint8_t code) {
  static const char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[code >> 4] + kDigits[code & 0xF];
}

}  // namespace kma
