#include "downloader/image/built_in_image.h"

#include "downloader/device/big_endian.h"
#include "downloader/image/image_format.h"

namespace kma {
namespace {

// The body is a title sector followed by a xorshift32 stream from this seed.
constexpr std::uint32_t kBodySeed = 0x4B4D4132;  // "KMA2"
constexpr char kBodyTitle[] = "KMA2700 IMPM code image, built-in";

constexpr std::array<std::uint8_t, kBuiltInImageBytes> MakeBuiltInImage() {
  std::array<std::uint8_t, kBuiltInImageBytes> image{};
  for (std::size_t i = 0; i < kImageKeyBytes; ++i)
    image[i] = static_cast<std::uint8_t>(kImageKey[i]);
  std::size_t at = kImageHeaderBytes;
  for (char c : kBodyTitle) image[at++] = static_cast<std::uint8_t>(c);
  std::uint32_t state = kBodySeed;
  for (std::size_t i = 2 * kImageHeaderBytes; i < image.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    image[i] = static_cast<std::uint8_t>(state >> 24);
  }
  std::uint32_t sum = 0;
  for (std::size_t i = kImageHeaderBytes; i < image.size(); ++i) sum += image[i];
  StoreBigEndian(&image[kChecksumHighByte], 2, sum);
  return image;
}

}  // namespace

constexpr std::array<std::uint8_t, kBuiltInImageBytes> kComputedImage = MakeBuiltInImage();
// The header's extern declaration gives this const array external linkage; its constexpr source
// forces evaluation at compile time.
const std::array<std::uint8_t, kBuiltInImageBytes> BuiltInImage = kComputedImage;

}  // namespace kma
