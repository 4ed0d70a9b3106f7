#include "downloader/image/image_format.h"

#include <algorithm>
#include <cstring>

#include "downloader/device/big_endian.h"

namespace kma {

std::uint16_t BodyChecksum(std::span<const std::uint8_t> body) {
  std::uint32_t sum = 0;
  for (std::uint8_t byte : body) sum += byte;
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

ImageVerdict JudgeImage(const std::uint8_t* image, std::size_t length) {
  ImageVerdict verdict;
  std::uint8_t header[kImageHeaderBytes] = {};
  std::memcpy(header, image, std::min(length, kImageHeaderBytes));
  verdict.keyMatches = std::memcmp(header, kImageKey, kImageKeyBytes) == 0;
  verdict.storedChecksum = static_cast<std::uint16_t>(LoadBigEndian(&header[kChecksumHighByte], 2));
  if (length > kImageHeaderBytes) {
    verdict.computedChecksum =
        BodyChecksum({image + kImageHeaderBytes, length - kImageHeaderBytes});
  }
  const std::size_t sector = kImageHeaderBytes;
  verdict.paddedBytes = std::max(sector, (length + sector - 1) / sector * sector);
  verdict.bodySectors = (verdict.paddedBytes - kImageHeaderBytes) / sector;
  return verdict;
}

std::vector<std::uint8_t> PackImage(std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> image(kImageHeaderBytes + body.size(), 0);
  std::memcpy(image.data(), kImageKey, kImageKeyBytes);
  StoreBigEndian(&image[kChecksumHighByte], 2, BodyChecksum(body));
  std::copy(body.begin(), body.end(), image.begin() + kImageHeaderBytes);
  return image;
}

}  // namespace kma
