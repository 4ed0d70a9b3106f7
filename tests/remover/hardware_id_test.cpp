/*
 * Checks the two pure helpers behind device matching with tables of cases. HardwareIdMatches
 * decides whether an ID begins with a prefix, ignoring ASCII letter case, and HardwareIdTexts
 * splits the raw bytes of a UTF-16 multi-string property into UTF-8 texts. The second table
 * concentrates on malformed properties, since the splitter must stay within the given size
 * whatever the bytes hold.
 */
#include "remover/hardware_id.h"

#include <gtest/gtest.h>

#include "tests/remover/fake_system.h"

namespace kma::remover {
namespace {

using testing::MultiString;
using testing::RawUtf16;

struct MatchCase {
  const char* prefix;
  const char* id;
  bool matches;
};

class HardwareIdMatchesTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(HardwareIdMatchesTest, ComparesTheBeginningWithoutAsciiCase) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(HardwareIdMatches(c.prefix, c.id), c.matches) << c.prefix << " / " << c.id;
}

// An empty prefix matches nothing, not even an empty ID, so a prefix left blank cannot select
// every device. The last case holds two UTF-8 letters whose second bytes, A9 and 89, differ only
// in the bit that separates ASCII cases; they must stay different.
INSTANTIATE_TEST_SUITE_P(
    Cases, HardwareIdMatchesTest,
    ::testing::Values(
        MatchCase{"USB\\VID_0A11&PID_2700", "USB\\VID_0A11&PID_2700&REV_0100", true},
        MatchCase{"usb\\vid_0a11&pid_2700", "USB\\VID_0A11&PID_2700&REV_0100", true},
        MatchCase{"USB\\VID_0A11&PID_2700", "usb\\vid_0a11&pid_2700", true},
        MatchCase{"USB\\VID_0A11&PID_2700", "USB\\VID_0A11&PID_2701", false},
        // A prefix longer than the ID never matches, even when the ID is its beginning.
        MatchCase{"USB\\VID_0A11&PID_2700", "USB\\VID_0A11", false},
        MatchCase{"", "USB\\VID_0A11", false}, MatchCase{"", "", false},
        MatchCase{"USB", "", false},
        // Only letters fold: '@' and '`' differ by the same bit as 'A' and 'a'.
        MatchCase{"USB@", "USB`", false}, MatchCase{"[", "{", false},
        // Bytes outside ASCII compare exactly.
        MatchCase{"\xE6\x92\xAD", "\xE6\x92\xAD\xE6\x94\xBE", true},
        MatchCase{"\xC3\xA9", "\xC3\x89", false}));

struct TextsCase {
  const char* name;
  std::vector<std::byte> property;
  std::vector<std::string> texts;
};

// Leaves half a UTF-16 unit at the end, which the splitter has to drop.
std::vector<std::byte> WithOddByte(std::vector<std::byte> bytes) {
  bytes.push_back(std::byte{'X'});
  return bytes;
}

class HardwareIdTextsTest : public ::testing::TestWithParam<TextsCase> {};

TEST_P(HardwareIdTextsTest, SplitsTheMultiStringWithinItsSize) {
  const TextsCase& c = GetParam();
  // A copy of exactly the property's size, so that a read past it is a read past the buffer.
  const std::vector<std::byte> bytes = c.property;
  EXPECT_EQ(HardwareIdTexts(bytes), c.texts);
}

// Literals with embedded zeros are given an explicit length, because otherwise the string would
// end at the first zero. In StopsAtTheEmptyText the second zero closes the list, so B is not
// reported. A surrogate without its partner becomes U+FFFD, the bytes EF BF BD, and the A after it
// is kept. That expected text is split into two literals because A is a hex digit and would be
// read as part of the \\xBD escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, HardwareIdTextsTest,
    ::testing::Values(
        TextsCase{"Two",
                  MultiString({u"USB\\VID_0A11&PID_2700", u"USB\\Class_08"}),
                  {"USB\\VID_0A11&PID_2700", "USB\\Class_08"}},
        TextsCase{"Empty", {}, {}}, TextsCase{"OnlyTheEnd", MultiString({}), {}},
        TextsCase{"ZeroPadding", RawUtf16(std::u16string(u"A\0\0\0\0", 5)), {"A"}},
        TextsCase{"StopsAtTheEmptyText", RawUtf16(std::u16string(u"A\0\0B\0\0", 6)), {"A"}},
        TextsCase{"LastTextUnterminated", RawUtf16(std::u16string(u"A\0BC", 4)), {"A", "BC"}},
        TextsCase{"OnlyTextUnterminated", RawUtf16(u"ROOT\\X"), {"ROOT\\X"}},
        TextsCase{"OddByteIgnored", WithOddByte(RawUtf16(u"AB")), {"AB"}},
        TextsCase{"NonAscii",
                  MultiString({u"USB\\\u64AD\u653E", u"\U0001F3B5"}),
                  {"USB\\\xE6\x92\xAD\xE6\x94\xBE", "\xF0\x9F\x8E\xB5"}},
        TextsCase{"LoneSurrogate",
                  MultiString({std::u16string(1, char16_t{0xD800}) + u"A"}),
                  {"\xEF\xBF\xBD"
                   "A"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kma::remover
