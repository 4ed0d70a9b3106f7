/*
 * Scans the chip table linearly; an unlisted code yields nullopt, which stops identification.
 */
#include "downloader/flash/geometry.h"

namespace kma {

std::optional<FlashGeometry> LookUpGeometry(std::uint8_t deviceCode) {
  for (const auto& row : GeometryTable) {
    if (row.deviceCode == deviceCode) return row.geometry;
  }
  return std::nullopt;
}

}  // namespace kma
