#pragma once
// The drives the window knows a player on. The table has room for DRIVE_SLOT_COUNT entries;
// the window serves PLAYER_COUNT players and looks only at that many, from the first.

#include <cstdint>

namespace kma::ui {

inline constexpr int PLAYER_COUNT = 1;
inline constexpr int DRIVE_SLOT_COUNT = 10;

struct DriveSlot {
  char letter = 0;        // 'A' to 'Z'; kept when the entry is released
  std::int32_t mark = 0;  // 0: free; otherwise the entry's number counted from 1
};

// Read and written on the window thread only.
extern DriveSlot driveSlots[DRIVE_SLOT_COUNT];

}  // namespace kma::ui
