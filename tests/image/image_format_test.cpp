/*
 * Checks how images are judged, packed and summed, mostly against bytes and numbers worked out by
 * hand. The judging cases are laid out without PackImage, so a mistake shared by packing and
 * judging cannot hide there. The packing test then feeds PackImage's result back to JudgeImage,
 * and the built-in image is held to a fixed size and hash. No test depends on another or on their
 * order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "downloader/image/built_in_image.h"
#include "downloader/image/image_format.h"

namespace kma {
namespace {

// Builds a bare 512-byte header. The key is copied without its terminating zero, and the checksum
// goes to bytes 14 and 15, high byte first.
std::vector<std::uint8_t> Header(const char* key, std::uint8_t high, std::uint8_t low) {
  std::vector<std::uint8_t> bytes(512, 0);
  std::memcpy(bytes.data(), key, std::strlen(key));
  bytes[14] = high;
  bytes[15] = low;
  return bytes;
}

struct JudgeCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  bool passes;
  // The file size rounded up to whole 512-byte sectors, header included. It is expected for
  // refused images too: 3 bytes give 512.
  std::size_t padded;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the case.
void PrintTo(const JudgeCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<JudgeCase> JudgeCases() {
  std::vector<JudgeCase> cases;
  auto oneByteBody = Header("kestrel", 0, 0x9C);
  oneByteBody.push_back(0x9C);
  cases.push_back({"Body513BytesPaddedToTwoSectors", oneByteBody, true, 1024});
  auto fullSector = Header("kestrel", 0, 0);
  fullSector.resize(1024, 0);
  cases.push_back({"WholeSectorsAreNotPadded", fullSector, true, 1024});
  cases.push_back({"HeaderOnlyHasAnEmptyBody", Header("kestrel", 0, 0), true, 512});
  // The key alone ends inside the header: no image, although its missing bytes would read as a
  // checksum of 0 over an empty body.
  cases.push_back({"SevenBytesOfKeyAlone", {'k', 'e', 's', 't', 'r', 'e', 'l'}, false, 512});
  cases.push_back({"ShorterThanTheKey", {'k', 'e', 's'}, false, 512});
  cases.push_back({"KeyInAnotherCase", Header("Kestrel", 0, 0), false, 512});
  auto byte7 = Header("kestrelX", 0, 0);
  cases.push_back({"Byte7MayHoldAnything", byte7, true, 512});
  // The body sums to 0x1234 (18 x 0xFF + 0x46); the header stores it low byte first.
  auto littleEndian = Header("kestrel", 0x34, 0x12);
  littleEndian.insert(littleEndian.end(), 18, 0xFF);
  littleEndian.push_back(0x46);
  // Both images share one body and differ only in the order of the two checksum bytes, so nothing
  // else can explain their different verdicts.
  auto bigEndian = littleEndian;
  bigEndian[14] = 0x12;
  bigEndian[15] = 0x34;
  cases.push_back({"ChecksumStoredBigEndianPasses", bigEndian, true, 1024});
  cases.push_back({"ChecksumStoredLittleEndianFails", littleEndian, false, 1024});
  return cases;
}

class JudgeImageTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeImageTest, KeyChecksumAndPadding) {
  const JudgeCase& c = GetParam();
  std::vector<std::uint8_t> buffer(c.bytes);
  // JudgeImage is given the unpadded size, but the buffer reaches a sector past the padded end, so
  // touching the padding stays inside the vector. A 513-byte file gets 1536 bytes.
  buffer.resize(c.padded + 512, 0);
  const ImageVerdict verdict = JudgeImage(buffer.data(), c.bytes.size());
  EXPECT_EQ(verdict.Passes(), c.passes);
  EXPECT_EQ(verdict.paddedBytes, c.padded);
  // The header's sector is not counted: 1024 padded bytes give 1 body sector and 512 give 0.
  EXPECT_EQ(verdict.bodySectors, (c.padded - 512) / 512);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Images, JudgeImageTest, ::testing::ValuesIn(JudgeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageFormat, AChecksumIsTheLow16BitsOfTheByteSum) {
  std::vector<std::uint8_t> body(300, 0xFF);  // 76,500 = 0x12AD4
  EXPECT_EQ(BodyChecksum(body), 0x2AD4);
  const auto image = PackImage(body);
  // 512 header bytes plus 300 of body: packing does not pad the last sector.
  ASSERT_EQ(image.size(), 812u);
  EXPECT_EQ(image[14], 0x2A);
  EXPECT_EQ(image[15], 0xD4);
  EXPECT_EQ(std::memcmp(image.data(), "kestrel", 7), 0);
  for (std::size_t i = 7; i < 512; ++i) {
    if (i != 14 && i != 15) {
      ASSERT_EQ(image[i], 0) << i;
    }
  }
  EXPECT_TRUE(JudgeImage(image.data(), image.size()).Passes());
}

// A 64-bit FNV-1a hash, with the product wrapping modulo 2^64. Each step is reversible for a given
// byte, so changing a single byte always changes the result.
std::uint64_t Fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  return hash;
}

TEST(BuiltInImage, IsAValidImageOf289BodySectorsAndTheSameInEveryBuild) {
  // 290 sectors of 512 bytes, one of them the header. A wrong size stops the test before the loop
  // below indexes the image.
  ASSERT_EQ(BuiltInImage.size(), 148'480u);
  const ImageVerdict verdict = JudgeImage(BuiltInImage.data(), BuiltInImage.size());
  EXPECT_TRUE(verdict.Passes());
  EXPECT_EQ(verdict.paddedBytes, 148'480u);
  EXPECT_EQ(verdict.bodySectors, 289u);
  for (std::size_t i = 7; i < 512; ++i) {
    if (i != 14 && i != 15) {
      ASSERT_EQ(BuiltInImage[i], 0) << i;
    }
  }
  EXPECT_EQ(Fnv1a(BuiltInImage), 0x34e5419c7206a9fbull) << std::hex << Fnv1a(BuiltInImage);
}

}  // namespace
}  // namespace kma

namespace kma {
namespace {

TEST(ImageFormat, TheChecksumOfEveryLengthMatchesAPlainByteSum) {
  std::vector<std::uint8_t> bytes(3000);
  // The values run from 255 down to 249 and repeat, so the longer lengths sum far past 16 bits and
  // test the cut to the low half.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(255 - i % 7);
  // Lengths on both sides of 8 and 1024 would show up a sum that works in blocks and loses or
  // repeats the remainder; 0 covers the empty body.
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 1023u, 1024u, 1025u, 2999u, 3000u}) {
    std::uint32_t plain = 0;
    for (std::size_t i = 0; i < length; ++i) plain += bytes[i];
    EXPECT_EQ(BodyChecksum({bytes.data(), length}), plain & 0xFFFF) << length;
  }
}

}  // namespace
}  // namespace kma
