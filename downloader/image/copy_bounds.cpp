// Where each copy of a run goes and what bounds it, and the check of a copy before a run: every
// copy is bounded by the player's own data (the areas its kernel block lists) and by the backup
// layout, so that none overruns the next area. Room is counted in good blocks, along the walk
// the copy's writing will take.

#include <optional>
#include <string>
#include <utility>

#include "downloader/flash/listed_areas.h"
#include "downloader/image/image_format.h"
#include "downloader/job/download_job.h"
#include "downloader/job/run_copies.h"
#include "downloader/job/texts.h"

namespace kma {
namespace {

// Capacity moves the UIT copies this many sectors into their areas; a capacity of 0 or below
// moves nothing.
std::int32_t UitReservedSectors(std::int32_t capacity) {
  return capacity > 0 ? capacity * kCapacityUnitSectors : 0;
}

}  // namespace

const char* ImageName(RunImage image) {
  return CopyRowOf({.image = image, .backup = false}).imageName;
}

const char* DownloadJob::ImagePath(RunImage image) const {
  switch (image) {
    case RunImage::Impm:
      return impmPath;
    case RunImage::Uit:
      return uitPath;
    case RunImage::Font:
      return fontPath;
  }
  return "";
}

std::int32_t DownloadJob::CopyAreaBlockIn(ImageCopy copy, const AreaTable& table) const {
  // The backups are laid out by the run itself; the primary areas are the player's, in `table`.
  const std::int32_t first =
      ListedAreaBlock(CopyRowOf(copy), geometry, copy.backup ? areaTable : table);
  // Capacity moves the UIT primary copy up by whole blocks.
  if (copy.image == RunImage::Uit && !copy.backup) {
    return first + UitReservedSectors(capacity) / geometry.sectorsPerBlock;
  }
  return first;
}

std::int32_t DownloadJob::CopySectorOffset(ImageCopy copy) const {
  return copy.image == RunImage::Uit ? UitReservedSectors(capacity) % geometry.sectorsPerBlock : 0;
}

CopyBound DownloadJob::BoundOf(ImageCopy copy, const AreaTable& table) const {
  const int shift = geometry.blockShift;
  CopyBound bound;
  if (copy.backup) {
    switch (copy.image) {
      case RunImage::Impm:
        bound.roomBlocks = kImpmAreaSectors >> shift;
        break;
      case RunImage::Uit:
        // The UIT backup area is as large as the IMPM area; capacity moves its first block down
        // inside it.
        bound.roomBlocks = (kImpmAreaSectors >> shift) - (UitReservedSectors(capacity) >> shift);
        break;
      case RunImage::Font:
        // The lowest backup reaches down as far as its file needs, but never into the blocks the
        // player may hold for its own areas.
        bound.limitBlock = SystemAreaTopBlock(table, geometry);
        break;
    }
    return bound;
  }
  // The player lists where each of its areas begins: a copy ends before the next one.
  const std::int32_t areaFirst =
      copy.image == RunImage::Uit ? table[geometry.unitCount] : CopyAreaBlockIn(copy, table);
  if (copy.image == RunImage::Impm) bound.roomBlocks = kImpmAreaSectors >> shift;
  bound.limitBlock = NextListedBlock(table, geometry, areaFirst, copy.image == RunImage::Impm);
  if (bound.limitBlock < 0) bound.limitBlock = backupFloor;
  return bound;
}

std::optional<CopyBound> DownloadJob::BoundAt(std::int32_t areaBlock, std::int32_t sectorOffset,
                                              bool backward) const {
  // Block 0 never starts an area (the boot block lies there): an entry still 0 names none.
  if (areaBlock == 0) return std::nullopt;
  for (const RunImage image : {RunImage::Uit, RunImage::Impm, RunImage::Font}) {
    const ImageCopy copy{image, backward};
    if (CopyAreaBlock(copy) == areaBlock && CopySectorOffset(copy) == sectorOffset) {
      return BoundOf(copy, areaTable);
    }
  }
  if (backward && areaBlock == areaTable[kFourthBackupEntry]) {
    return CopyBound{.roomBlocks = kFourthAreaSectors >> geometry.blockShift};
  }
  return std::nullopt;
}

std::optional<CopyRefusal> DownloadJob::CheckCopyBounds(const CopyRows& rows,
                                                        const AreaTable* primaries) {
  backupFloor = -1;
  // The floor first: a primary copy above which the player lists nothing must end below it.
  const ImageCopy fontBackup{RunImage::Font, true};
  const std::int32_t fontBackupRows = rows[fontBackup.Index()];
  if (fontBackupRows > 0) {
    const std::int32_t systemTop = primaries ? SystemAreaTopBlock(*primaries, geometry) : -1;
    // Walked no farther than the areas the player keeps: a walk that reaches them has failed.
    const std::int32_t floor = BackupFloorBlock(fontBackupRows, systemTop);
    if (spareReadFailed) return CopyRefusal{fontBackup, texts::kBlockMarkReadError};
    // A flash with too many bad blocks would put the backups below block 0, or into the areas
    // the player keeps.
    if (floor < 0 || floor <= systemTop) return CopyRefusal{fontBackup, texts::kBackupAreaError};
    backupFloor = floor;
  }
  for (int index = 0; index < kRunCopies; ++index) {
    const ImageCopy copy{static_cast<RunImage>(index / 2), index % 2 == 1};
    if (rows[index] < 0 || copy.Index() == fontBackup.Index()) continue;
    // Before the player's kernel block is known only what the layout fixes can be checked:
    // the IMPM list's length and the backups.
    if (!copy.backup && !primaries && copy.image != RunImage::Impm) continue;
    CopyBound bound = BoundOf(copy, primaries ? *primaries : areaTable);
    if (!copy.backup && !primaries) bound.limitBlock = -1;
    const std::int32_t start = CopyAreaBlockIn(copy, primaries ? *primaries : areaTable);
    const char* const tooLong = copy.backup ? texts::kBackupSizeError : texts::kFileSizeError;
    if (!bound.Fits(copy.backup, start, rows[index])) return CopyRefusal{copy, tooLong};
    // The backups are laid out in good blocks, along the walk their writing takes: their room
    // is counted already. A primary area is bounded by a block number, and a bad block inside
    // it holds no row: the copy's rows are walked over good blocks as its writing will walk
    // them, and its last block must lie before the limit.
    if (copy.backup || bound.limitBlock < 0) continue;
    const std::int32_t last = CopyLastBlock(start, rows[index], /*backward=*/false, bound);
    if (last < 0) {
      return CopyRefusal{copy,
                         spareReadFailed ? texts::kBlockMarkReadError : texts::kNoGoodBlockError};
    }
    if (bound.Passed(/*backward=*/false, last)) return CopyRefusal{copy, tooLong};
  }
  return std::nullopt;
}

int DownloadJob::LoadImageQuietly(const char* path, ImageBuffer& buffer, const std::uint8_t*& image,
                                  std::size_t& length, std::string& said) {
  // The load reports a failure through the message box and, with a notifier, ends the worker:
  // here both are held back and the text is handed to the caller instead.
  // What the run last showed stays its last message: the check shows nothing.
  const std::string lastShown = LastMessage();
  MessageBoxCall heldMessage =
      std::exchange(showMessage, [&said](const std::string& text) { said = text; });
  ProgressNotifier* heldNotifier = std::exchange(notifier, nullptr);
  const int loaded = LoadImage(path, buffer, image, length);
  showMessage = std::move(heldMessage);
  notifier = heldNotifier;
  lastMessage_ = lastShown;
  return loaded;
}

std::optional<std::string> DownloadJob::CheckCopy(ImageCopy copy, std::int32_t& progressSteps) {
  progressSteps = 0;
  ImageBuffer buffer;
  const std::uint8_t* image = nullptr;
  std::size_t length = 0;
  std::string said;
  if (!LoadImageQuietly(ImagePath(copy.image), buffer, image, length, said)) return said;

  if (!PlanChunks(CopySectorOffset(copy), static_cast<std::uint32_t>(length - kImageHeaderBytes))) {
    return std::string(texts::kFileSizeError);
  }
  progressSteps = chunkTable.rowCount * (copy.backup ? 2 : 4) + (verifyFlag ? 2 : 0);
  return std::nullopt;
}

}  // namespace kma
