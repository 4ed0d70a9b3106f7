#pragma once
// The chips the player carries, as the checks here need them: written out again rather than
// taken from the downloader's table, so that the checks do not share its mistakes.

#include <cstdint>
#include <string>

#include "tests/matrix/player_walk.h"

namespace kma::matrix {

struct Chip {
  std::uint8_t code;
  std::uint32_t unitCount;  // of one chip
  bool largePage;
};

inline constexpr Chip kChips[] = {{0x73, 1, false}, {0x75, 2, false}, {0x76, 4, false},
                                  {0x79, 8, false}, {0xF1, 1, true},  {0xDA, 2, true},
                                  {0xDC, 4, true},  {0xD3, 8, true}};

inline FlashShape ShapeOf(const Chip& chip, int chips) {
  return {chip.largePage ? 256u : 32u, chip.largePage ? 0u : 5u,
          chip.unitCount * static_cast<std::uint32_t>(chips)};
}

inline const Chip* FindChip(std::uint32_t code) {
  for (const Chip& chip : kChips) {
    if (chip.code == code) return &chip;
  }
  return nullptr;
}

}  // namespace kma::matrix
