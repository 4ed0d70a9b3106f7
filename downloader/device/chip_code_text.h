#pragma once
// How a chip's device code is written for people: "0x73".

#include <cstdint>
#include <string>

#include "platform/hex_text.h"

namespace kma {

inline std::string HexCode(std::uint8_t code) {
  return platform::HexByteText(code);
}

}  // namespace kma
