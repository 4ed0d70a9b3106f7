// Integers in bytes and bytes as hex text: the helpers every layer reads device data, USB and
// Windows structures, traces and digests through.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/byte_order.h"
#include "platform/hex_text.h"

namespace kma::platform {
namespace {

// Arrays compare whole at every width because unused tail bytes are zero on both sides: {0xA5}
// zero-fills its rest and bytes starts as zeros. A store that put a nonzero byte past its width
// would fail. For width 3, 0xABCDEF becomes AB CD EF, 00 or EF CD AB, 00.
TEST(ByteOrder, BothOrdersReadWhatTheyWriteAtEveryWidth) {
  const struct {
    std::size_t width;
    std::uint32_t value;
    std::array<std::uint8_t, 4> big;
    std::array<std::uint8_t, 4> little;
  } cases[] = {
      {1, 0xA5, {0xA5}, {0xA5}},
      {2, 0x1234, {0x12, 0x34}, {0x34, 0x12}},
      {3, 0xABCDEF, {0xAB, 0xCD, 0xEF}, {0xEF, 0xCD, 0xAB}},
      {4, 0x43425355, {0x43, 0x42, 0x53, 0x55}, {0x55, 0x53, 0x42, 0x43}},  // "USBC"
      {4, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    std::array<std::uint8_t, 4> bytes{};
    StoreBigEndian(bytes.data(), c.width, c.value);
    EXPECT_EQ(bytes, c.big);
    EXPECT_EQ(LoadBigEndian(bytes.data(), c.width), c.value);
    // Cleared so that the little-endian check can't pass or fail on bytes left by the big-endian
    // store.
    bytes = {};
    StoreLittleEndian(bytes.data(), c.width, c.value);
    EXPECT_EQ(bytes, c.little);
    EXPECT_EQ(LoadLittleEndian(bytes.data(), c.width), c.value);
  }
}

TEST(ByteOrder, HigherBitsThanTheFieldHoldsAreDropped) {
  std::array<std::uint8_t, 3> bytes{};
  // 0x12345 needs three bytes; a width of 2 keeps the low 16 bits, 0x2345. The third byte must
  // stay zero, which shows that the excess isn't spilled into the neighbour.
  StoreBigEndian(bytes.data(), 2, 0x12345);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 3>{0x23, 0x45, 0x00}));
  StoreLittleEndian(bytes.data(), 2, 0x12345);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 3>{0x45, 0x23, 0x00}));
}

TEST(ByteOrder, AppendingAddsTheWordAtTheEnd) {
  std::vector<std::uint8_t> out{0x01};
  // Low byte first: 0x0409 adds 09 04 behind the 01 already there, then the four-byte 3 adds 03 00
  // 00 00, seven bytes in all.
  AppendLittleEndian(out, 2, 0x0409);
  AppendLittleEndian(out, 4, 0x00000003);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x01, 0x09, 0x04, 0x03, 0x00, 0x00, 0x00}));
}

TEST(ByteOrder, WorksAtCompileTime) {
  constexpr std::uint8_t kBytes[] = {0x01, 0x02};
  // Evaluated by the compiler, so a helper that stops being constexpr breaks the build rather than
  // a test run.
  static_assert(LoadBigEndian(kBytes, 2) == 0x0102);
  static_assert(LoadLittleEndian(kBytes, 2) == 0x0201);
}

TEST(HexText, BytesInEitherCaseWithOrWithoutASeparator) {
  const std::array<std::uint8_t, 4> bytes = {0xC2, 0x01, 0x0a, 0xFF};
  EXPECT_EQ(HexBytes(bytes), "C2010AFF");
  EXPECT_EQ(HexBytes(bytes, HexCase::Lower), "c2010aff");
  EXPECT_EQ(HexBytes(bytes, HexCase::Upper, " "), "C2 01 0A FF");
  // The separator stands between bytes, so no bytes give no separator either.
  EXPECT_EQ(HexBytes({}, HexCase::Upper, " "), "");
}

TEST(HexText, ACodeAsPeopleReadIt) {
  EXPECT_EQ(HexByteText(0x73), "0x73");
  EXPECT_EQ(HexByteText(0xD3), "0xD3");
  // The case applies to the digits; the x of the prefix stays small, as 0xD3 above shows for upper
  // case.
  EXPECT_EQ(HexByteText(0x0a, HexCase::Lower), "0x0a");
  EXPECT_EQ(HexByteText(0), "0x00");
}

}  // namespace
}  // namespace kma::platform
