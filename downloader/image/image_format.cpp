/*
 * Builds images and judges loaded ones against the same header layout, with one byte sum serving
 * both directions. Packing sums the body and puts the key and sum ahead of it; judging compares
 * the key and sums what follows the header. No state is kept between calls, and a verdict only
 * records findings, which the caller weighs.
 */
#include "downloader/image/image_format.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "downloader/device/big_endian.h"

namespace kma {

std::uint16_t BodyChecksum(std::span<const std::uint8_t> body) {
  // The checksum lies on the path of every image, so it should cost less than sending the image:
  // sixteen bytes at a time where the processor can add them in one instruction.
  std::uint64_t sum = 0;
  const std::uint8_t* bytes = body.data();
  std::size_t left = body.size();
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = zero;
  for (; left >= 16; bytes += 16, left -= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(chunk, zero));  // two sums of eight bytes
  }
  sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes)) +
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
#endif
  // Takes the tail of at most 15 bytes after the SSE2 loop, or the whole body without SSE2, so
  // both builds give the same sum.
  for (; left > 0; --left) sum += *bytes++;
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

std::size_t PaddedImageBytes(std::size_t length) {
  const std::size_t sector = kImageHeaderBytes;
  // Length 513 gives 1024 / 512 * 512 = 1024; length 0 gives 0, which max raises to 512.
  return std::max(sector, (length + sector - 1) / sector * sector);
}

ImageVerdict JudgeImage(const std::uint8_t* image, std::size_t length) {
  ImageVerdict verdict;
  std::uint8_t header[kImageHeaderBytes] = {};
  std::memcpy(header, image, std::min(length, kImageHeaderBytes));
  verdict.keyMatches = std::memcmp(header, kImageKey, kImageKeyBytes) == 0;
  verdict.headerWhole = length >= kImageHeaderBytes;
  verdict.storedChecksum = static_cast<std::uint16_t>(LoadBigEndian(&header[kChecksumHighByte], 2));
  // Without this test the unsigned subtraction would wrap for a short load; the computed checksum
  // then stays 0.
  if (length > kImageHeaderBytes) {
    verdict.computedChecksum =
        BodyChecksum({image + kImageHeaderBytes, length - kImageHeaderBytes});
  }
  verdict.paddedBytes = PaddedImageBytes(length);
  // Cannot wrap, as the padded length is at least one sector: 1300 bytes pad to 1536, giving 2.
  verdict.bodySectors = (verdict.paddedBytes - kImageHeaderBytes) / kImageHeaderBytes;
  return verdict;
}

std::vector<std::uint8_t> PackImage(std::span<const std::uint8_t> body) {
  std::uint8_t header[kImageHeaderBytes] = {};
  std::memcpy(header, kImageKey, kImageKeyBytes);
  StoreBigEndian(&header[kChecksumHighByte], 2, BodyChecksum(body));
  std::vector<std::uint8_t> image(kImageHeaderBytes + body.size());
  std::memcpy(image.data(), header, kImageHeaderBytes);
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!body.empty()) std::memcpy(image.data() + kImageHeaderBytes, body.data(), body.size());
  return image;
}

}  // namespace kma
