// Good-block searches. A block is good when the marker spare byte of its first and of its second
// sector both read 0xFF. A block whose spare cannot be read is neither: nobody can tell what the
// player will take it for, so the search stops there and the walk that asked has to give up.

#include <cstring>

#include "downloader/job/download_job.h"

namespace kma {
namespace {

constexpr std::uint8_t kGoodMarker = 0xFF;

// A cursor below sector 0 as a signed address: the backward search has run off the flash.
bool BelowSectorZero(std::uint32_t cursor) {
  return static_cast<std::int32_t>(cursor) < 0;
}

}  // namespace

// Examines the block at cursor: the spare of the sector after it first, then its own. result
// is 1 when both requests completed, 0 when either failed; a failure also sets spareReadFailed.
bool DownloadJob::IsGoodBlock(std::uint32_t cursor, int& result) {
  std::uint8_t spare[kSectorBytes] = {};
  const int marker = BlockMarkerByte(geometry);
  const int secondResult = ReadSpare(cursor + 1, spare);
  const std::uint8_t second = spare[marker];
  // Each marker comes from its own read: a read that fails leaves 0 behind, never the marker
  // of the other sector.
  std::memset(spare, 0, sizeof spare);
  const int firstResult = ReadSpare(cursor, spare);
  const std::uint8_t first = spare[marker];
  result = secondResult == 1 && firstResult == 1 ? 1 : 0;
  if (result != 1) {
    spareReadFailed = true;
    return false;
  }
  return first == kGoodMarker && second == kGoodMarker;
}

int DownloadJob::FindGoodBlockForward(std::uint32_t& cursor) {
  const std::uint32_t limit = FlashEndSector(geometry);
  const auto spb = static_cast<std::uint32_t>(geometry.sectorsPerBlock);
  if (cursor >= limit) return 0;
  for (;;) {
    int result = 0;
    if (IsGoodBlock(cursor, result)) return result;
    cursor += spb;
    if (result != 1) return result;
    if (cursor >= limit) return 1;
  }
}

int DownloadJob::FindGoodBlockBackward(std::uint32_t& cursor) {
  const auto spb = static_cast<std::uint32_t>(geometry.sectorsPerBlock);
  // The search ends below sector 0, whether the cursor started on a block's first sector (it then
  // stops at exactly minus one block) or inside a block.
  if (BelowSectorZero(cursor)) return 0;
  for (;;) {
    int result = 0;
    if (IsGoodBlock(cursor, result)) return result;
    cursor -= spb;
    if (result != 1) return result;
    if (BelowSectorZero(cursor)) return 0;
  }
}

}  // namespace kma
