// Where each copy of a run goes, how much room its area leaves it, and the check of a copy
// before a run: every copy is bounded by its own area, so that none overruns the next one.

#include <optional>
#include <string>
#include <utility>

#include "downloader/image/image_format.h"
#include "downloader/job/download_job.h"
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
  switch (image) {
    case RunImage::Impm:
      return "IMPM";
    case RunImage::Uit:
      return "UIT";
    case RunImage::Font:
      return "Font";
  }
  return "";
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

std::int32_t DownloadJob::CopyRoomBlocks(ImageCopy copy) const {
  const int shift = geometry.blockShift;
  const std::int32_t reservedBlocks = UitReservedSectors(capacity) >> shift;
  switch (copy.image) {
    case RunImage::Impm:
      return kImpmAreaSectors >> shift;
    case RunImage::Uit:
      // The backup area of the UIT file is as large as the IMPM area; capacity moves its first
      // block down inside it, and the primary copy up inside its own.
      return ((copy.backup ? kImpmAreaSectors : kUitAreaSectors) >> shift) - reservedBlocks;
    case RunImage::Font:
      return kFontAreaSectors >> shift;
  }
  return 0;
}

std::int32_t DownloadJob::CopyAreaBlock(ImageCopy copy) const {
  if (copy.backup) {
    switch (copy.image) {
      case RunImage::Impm:
        return areaTable[kImpmBackupEntry];
      case RunImage::Uit:
        return areaTable[kUitBackupEntry];
      case RunImage::Font:
        return areaTable[kFontBackupEntry];
    }
  }
  switch (copy.image) {
    case RunImage::Impm:
      return areaTable[kImpmAreaEntry];
    case RunImage::Uit:
      return areaTable[geometry.unitCount] +
             UitReservedSectors(capacity) / geometry.sectorsPerBlock;
    case RunImage::Font:
      return areaTable[kFontAreaEntry];
  }
  return 0;
}

std::int32_t DownloadJob::CopySectorOffset(ImageCopy copy) const {
  return copy.image == RunImage::Uit ? UitReservedSectors(capacity) % geometry.sectorsPerBlock : 0;
}

std::int32_t DownloadJob::AreaRoomAt(std::int32_t areaBlock, std::int32_t sectorOffset,
                                     bool backward) const {
  // Block 0 never starts an area (the boot block lies there): an entry still 0 names none.
  if (areaBlock == 0) return -1;
  for (const RunImage image : {RunImage::Uit, RunImage::Impm, RunImage::Font}) {
    const ImageCopy copy{image, backward};
    if (CopyAreaBlock(copy) == areaBlock && CopySectorOffset(copy) == sectorOffset) {
      return CopyRoomBlocks(copy);
    }
  }
  if (backward && areaBlock == areaTable[kFourthBackupEntry]) {
    return kFourthAreaSectors >> geometry.blockShift;
  }
  return -1;
}

std::optional<std::string> DownloadJob::CheckCopy(ImageCopy copy, std::int32_t& progressSteps) {
  progressSteps = 0;
  // The load reports a failure through the message box and, with a notifier, ends the worker:
  // here both are held back and the text is handed to the caller instead.
  std::string said;
  MessageBoxCall heldMessage =
      std::exchange(showMessage, [&said](const std::string& text) { said = text; });
  ProgressNotifier* heldNotifier = std::exchange(notifier, nullptr);
  ImageBuffer buffer;
  const std::uint8_t* image = nullptr;
  std::size_t length = 0;
  const int loaded = LoadImage(ImagePath(copy.image), buffer, image, length);
  showMessage = std::move(heldMessage);
  notifier = heldNotifier;
  if (!loaded) return said;

  if (!PlanChunks(CopySectorOffset(copy), static_cast<std::uint32_t>(length - kImageHeaderBytes))) {
    return std::string(texts::kFileSizeError);
  }
  if (chunkTable.rowCount > CopyRoomBlocks(copy)) {
    return std::string(copy.backup ? texts::kBackupSizeError : texts::kFileSizeError);
  }
  progressSteps = chunkTable.rowCount * (copy.backup ? 2 : 4) + (verifyFlag ? 2 : 0);
  return std::nullopt;
}

}  // namespace kma
