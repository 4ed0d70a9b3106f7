#include "downloader/image/image_format.h"

#include <algorithm>
#include <cstring>

#include "downloader/device/big_endian.h"

namespace kma {

std::uint16_t BodyChecksum(std::span<const std::uint8_t> body) {
  // Eight bytes at a time: the even and the odd bytes of a word are added into four 16-bit
  // lanes, which take 128 words before they could overflow. The checksum is on every image's
  // path, so it should cost less than sending the image.
  constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
  constexpr std::size_t kWordsPerRound = 128;
  std::uint64_t sum = 0;
  const std::uint8_t* bytes = body.data();
  std::size_t left = body.size();
  while (left >= 8) {
    std::uint64_t lanes = 0;
    for (std::size_t w = 0; w < kWordsPerRound && left >= 8; ++w, bytes += 8, left -= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes, 8);
      lanes += (word & kLowBytes) + ((word >> 8) & kLowBytes);
    }
    sum += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
  }
  for (; left > 0; --left) sum += *bytes++;
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::size_t PaddedImageBytes(std::size_t length) {
  const std::size_t sector = kImageHeaderBytes;
  return std::max(sector, (length + sector - 1) / sector * sector);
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
  verdict.paddedBytes = PaddedImageBytes(length);
  verdict.bodySectors = (verdict.paddedBytes - kImageHeaderBytes) / kImageHeaderBytes;
  return verdict;
}

std::vector<std::uint8_t> PackImage(std::span<const std::uint8_t> body) {
  std::uint8_t header[kImageHeaderBytes] = {};
  std::memcpy(header, kImageKey, kImageKeyBytes);
  StoreBigEndian(&header[kChecksumHighByte], 2, BodyChecksum(body));
  std::vector<std::uint8_t> image(kImageHeaderBytes + body.size());
  std::memcpy(image.data(), header, kImageHeaderBytes);
  if (!body.empty()) std::memcpy(image.data() + kImageHeaderBytes, body.data(), body.size());
  return image;
}

}  // namespace kma
