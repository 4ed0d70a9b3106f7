#pragma once
// What the player's kernel block says of its own areas, as the area table holds it after
// identification: the first blocks of the areas in sector 1 (positions unitCount to
// unitCount + 3) and sector 2 (the Font area), and the block lists of the IMPM and the fourth
// area (sectors 5 and 6). The player lists where its areas begin, not how far they reach, so a
// copy is bounded by the next area the player lists above it, and the backups by the highest
// block it lists. Pure: nothing is read from the flash here.

#include <cstdint>

#include "downloader/flash/area_map.h"
#include "downloader/flash/geometry.h"

namespace kma {

// The lowest block the kernel block lists above `firstBlock`: where the next area begins.
// `ownImpmList` leaves the IMPM list out, for the IMPM copy whose own blocks it lists. Block 0
// (the boot block) and numbers past the flash (0xFFFF fills an unused position) name no area.
// -1 when none is listed above.
std::int32_t NextListedBlock(const AreaTable& table, const FlashGeometry& geometry,
                             std::int32_t firstBlock, bool ownImpmList);

// The highest block the kernel block lists: the system area reaches at least that far. -1 when
// it lists none.
std::int32_t HighestListedBlock(const AreaTable& table, const FlashGeometry& geometry);

// The highest block the player may hold. The kernel block lists where each area begins (the IMPM
// and fourth areas block by block), so every area but the last listed one ends before the next;
// how far the last one reaches it does not say. That one is taken to reach as far as the largest
// area whose reach the listing shows, so that nothing is written into a block the player may
// keep for itself. -1 when it lists none.
std::int32_t SystemAreaTopBlock(const AreaTable& table, const FlashGeometry& geometry);

}  // namespace kma
