#pragma once
// The six copies of a run, as data: one row per copy in the order the run writes them, with the
// image's name, its selection bit, the status text its transfer shows and the area-table entry
// of the area it goes to. Everything that walks the copies reads this table.

#include <cstdint>
#include <string>

#include "downloader/flash/area_map.h"
#include "downloader/flash/geometry.h"
#include "downloader/job/download_job.h"
#include "downloader/job/texts.h"

namespace kma {

// The area entry of the UIT primary copy is not fixed: the kernel block lists it at position
// unitCount, which depends on the chip. A row names it by this value; AreaEntry resolves it.
inline constexpr int kAreaEntryAtUnitCount = -1;

struct CopyRow {
  ImageCopy copy;
  const char* imageName;  // "IMPM", "UIT" or "Font"
  std::uint8_t selectBit;
  const char* statusText;  // shown while the copy is written
  int areaEntry;           // kAreaEntryAtUnitCount: entry unitCount
};

inline constexpr CopyRow kCopyTable[kRunCopies] = {
    {.copy = {.image = RunImage::Impm, .backup = false},
     .imageName = "IMPM",
     .selectBit = kSelectImpm,
     .statusText = texts::kStatusTransferImpm,
     .areaEntry = kImpmAreaEntry},
    {.copy = {.image = RunImage::Impm, .backup = true},
     .imageName = "IMPM",
     .selectBit = kSelectImpm,
     .statusText = texts::kStatusBackupImpm,
     .areaEntry = kImpmBackupEntry},
    {.copy = {.image = RunImage::Uit, .backup = false},
     .imageName = "UIT",
     .selectBit = kSelectUit,
     .statusText = texts::kStatusTransferUit,
     .areaEntry = kAreaEntryAtUnitCount},
    {.copy = {.image = RunImage::Uit, .backup = true},
     .imageName = "UIT",
     .selectBit = kSelectUit,
     .statusText = texts::kStatusBackupUit,
     .areaEntry = kUitBackupEntry},
    {.copy = {.image = RunImage::Font, .backup = false},
     .imageName = "Font",
     .selectBit = kSelectFont,
     .statusText = texts::kStatusTransferFont,
     .areaEntry = kFontAreaEntry},
    {.copy = {.image = RunImage::Font, .backup = true},
     .imageName = "Font",
     .selectBit = kSelectFont,
     .statusText = texts::kStatusBackupFont,
     .areaEntry = kFontBackupEntry},
};

// The row of a copy.
constexpr const CopyRow& CopyRowOf(ImageCopy copy) {
  return kCopyTable[copy.Index()];
}

// The area-table entry that holds the first block of a copy's area on a chip of this geometry.
constexpr int AreaEntry(const CopyRow& row, const FlashGeometry& geometry) {
  return row.areaEntry == kAreaEntryAtUnitCount ? geometry.unitCount : row.areaEntry;
}

// The first block of a copy's area as the area table lists it; 0 when the entry lies outside
// the table (an unknown chip).
inline std::int32_t ListedAreaBlock(const CopyRow& row, const FlashGeometry& geometry,
                                    const AreaTable& table) {
  const int entry = AreaEntry(row, geometry);
  return entry >= 0 && entry < kAreaTableEntries ? table[static_cast<std::size_t>(entry)] : 0;
}

// "IMPM copy", "UIT backup copy": how messages outside the window name a copy.
inline std::string CopyName(ImageCopy copy) {
  return std::string(CopyRowOf(copy).imageName) + (copy.backup ? " backup copy" : " copy");
}

}  // namespace kma
