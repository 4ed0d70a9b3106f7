/*
 * Turns the block numbers of an area table into bounds for copies. One shared walk drops entries
 * that name no area, and the two searches keep the lowest or highest block it offers. The
 * top-block estimate builds on both searches and on the widest gap between neighbouring areas.
 */
#include "downloader/flash/listed_areas.h"

#include <algorithm>

namespace kma {
namespace {

// Calls `visit` with every block the kernel block lists, in table order.
template <typename Visit>
void ForEachListedBlock(const AreaTable& table, const FlashGeometry& geometry, bool withImpmList,
                        Visit visit) {
  const int shift = geometry.blockShift;
  const std::int32_t flashBlocks = geometry.unitCount * kBlocksPerUnit;
  auto offer = [&](std::int32_t block) {
    if (block > 0 && block < flashBlocks) visit(block);
  };
  // unitCount is at most 8 per chip, 16 when doubled for two, so these positions end at entry 19,
  // just below the Font entry.
  for (int i = 0; i < kKernelTablePositions; ++i) offer(table[geometry.unitCount + i]);
  offer(table[kFontAreaEntry]);
  for (int j = 0; j < (kFourthAreaSectors >> shift); ++j) offer(table[kFourthAreaEntry + j]);
  if (withImpmList) {
    for (int j = 0; j < (kImpmAreaSectors >> shift); ++j) offer(table[kImpmAreaEntry + j]);
  }
}

}  // namespace

std::int32_t NextListedBlock(const AreaTable& table, const FlashGeometry& geometry,
                             std::int32_t firstBlock, bool ownImpmList) {
  std::int32_t next = -1;
  ForEachListedBlock(table, geometry, !ownImpmList, [&](std::int32_t block) {
    // The negative start value means nothing found yet; table order doesn't matter, and duplicates
    // of firstBlock are passed over.
    if (block > firstBlock && (next < 0 || block < next)) next = block;
  });
  return next;
}

std::int32_t HighestListedBlock(const AreaTable& table, const FlashGeometry& geometry) {
  std::int32_t highest = -1;
  ForEachListedBlock(table, geometry, true,
                     [&](std::int32_t block) { highest = std::max(highest, block); });
  return highest;
}

std::int32_t SystemAreaTopBlock(const AreaTable& table, const FlashGeometry& geometry) {
  const int shift = geometry.blockShift;
  const std::int32_t flashBlocks = geometry.unitCount * kBlocksPerUnit;
  // The areas named by their first block alone: the four of sector 1 and the Font area.
  std::int32_t starts[kKernelTablePositions + 1];
  for (int i = 0; i < kKernelTablePositions; ++i) starts[i] = table[geometry.unitCount + i];
  starts[kKernelTablePositions] = table[kFontAreaEntry];
  // The areas listed block by block have their sizes.
  std::int32_t largest = std::max(kImpmAreaSectors >> shift, kFourthAreaSectors >> shift);
  for (const std::int32_t first : starts) {
    if (first <= 0 || first >= flashBlocks) continue;
    const std::int32_t next = NextListedBlock(table, geometry, first, false);
    // The last area gets -1 here and so adds no size of its own.
    if (next > first) largest = std::max(largest, next - first);
  }
  std::int32_t top = HighestListedBlock(table, geometry);
  for (const std::int32_t first : starts) {
    if (first <= 0 || first >= flashBlocks) continue;
    if (NextListedBlock(table, geometry, first, false) < 0) {
      // With largest 40, a last area starting at block 100 is taken to end at 139; the cap keeps
      // the result on the flash.
      top = std::max(top, std::min(first + largest - 1, flashBlocks - 1));
    }
  }
  return top;
}

}  // namespace kma
