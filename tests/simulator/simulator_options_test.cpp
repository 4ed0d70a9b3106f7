/*
 * Checks how a device string becomes simulator options, and which strings are refused. Two tables
 * drive the parser: one pairs a string with the complete options it must give, the other pairs a
 * string with a piece of text the error must contain. Accepted results are compared field by field
 * against a default SimulatorOptions with a few changes, so an option that disturbs an unrelated
 * compared field fails too. Recognising a simulator string and validating options set in code are
 * tested apart from parsing.
 */
#include "simulator/simulator_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kma::sim {
namespace {

// The name must be exactly "sim" or go on with a colon, in lower case. That is why "simulator" and
// "SIM:chip=0x73" are not taken, although both resemble a simulator string.
TEST(IsSimulatorDeviceString, NamesOnlySimStrings) {
  EXPECT_TRUE(IsSimulatorDeviceString("sim"));
  EXPECT_TRUE(IsSimulatorDeviceString("sim:"));
  EXPECT_TRUE(IsSimulatorDeviceString("sim:chip=0xF1"));
  EXPECT_TRUE(IsSimulatorDeviceString("sim:nonsense"));  // recognised, then refused by the parser
  EXPECT_FALSE(IsSimulatorDeviceString(""));
  EXPECT_FALSE(IsSimulatorDeviceString("simulator"));
  EXPECT_FALSE(IsSimulatorDeviceString("/dev/sdb"));
  EXPECT_FALSE(IsSimulatorDeviceString("\\\\.\\G:"));
  EXPECT_FALSE(IsSimulatorDeviceString("SIM:chip=0x73"));
}

struct GoodCase {
  const char* text;
  SimulatorOptions expected;
};

// GoogleTest finds this overload through the argument's type and prints the device string in its
// reports instead of the raw bytes of the struct.
void PrintTo(const GoodCase& c, std::ostream* os) {
  *os << c.text;
}

// Applies the change to freshly made defaults, so a table row states only what its string alters
// and the remaining fields are expected at their defaults.
SimulatorOptions With(auto change) {
  SimulatorOptions options;
  change(options);
  return options;
}

// Each field has its own check, so a failure shows which one differs and the later ones are still
// compared. A field added to SimulatorOptions must be added here too, or a wrong value in it goes
// unnoticed.
void ExpectSameOptions(const SimulatorOptions& a, const SimulatorOptions& b) {
  EXPECT_EQ(a.chipCode, b.chipCode);
  EXPECT_EQ(a.secondChipCode, b.secondChipCode);
  EXPECT_EQ(a.factoryBadBlocks, b.factoryBadBlocks);
  EXPECT_EQ(a.flashFile, b.flashFile);
  EXPECT_EQ(a.faults.readErrorSectors, b.faults.readErrorSectors);
  EXPECT_EQ(a.faults.spareErrorSectors, b.faults.spareErrorSectors);
  EXPECT_EQ(a.faults.flipSectors, b.faults.flipSectors);
  EXPECT_EQ(a.faults.badProgramBlocks, b.faults.badProgramBlocks);
  EXPECT_EQ(a.faults.badEraseBlocks, b.faults.badEraseBlocks);
  EXPECT_EQ(a.faults.damagedKernelChecksum, b.faults.damagedKernelChecksum);
  EXPECT_EQ(a.faults.failAfterRequests, b.faults.failAfterRequests);
  EXPECT_EQ(a.faults.latencyMicroseconds, b.faults.latencyMicroseconds);
  EXPECT_EQ(a.faults.checkConditionAnswers, b.faults.checkConditionAnswers);
  EXPECT_EQ(a.layout, b.layout);
}

class GoodDeviceStrings : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodDeviceStrings, Parse) {
  SimulatorOptions options;
  options.chipCode = 0x01;  // the parser starts from the defaults, whatever it is given
  std::string error;
  // Stops here on a refusal, since comparing the options would then only add noise to the parser's
  // own message.
  ASSERT_TRUE(ParseSimulatorOptions(GetParam().text, options, error)) << error;
  ExpectSameOptions(options, GetParam().expected);
}

// Rows that expect SimulatorOptions{} also pin the defaults: chip 0x73, one chip, no latency, a
// good kernel checksum and the standard layout. Numbers may be decimal or hexadecimal, with either
// case of the x and of the digits, so 241 and 0xF1 give the same chip. Lists are joined with '+',
// because the comma separates options.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodDeviceStrings,
    ::testing::Values(
        GoodCase{"sim", SimulatorOptions{}}, GoodCase{"sim:", SimulatorOptions{}},
        GoodCase{"sim:chip=0x73", SimulatorOptions{}},
        GoodCase{"sim:chip=0xF1", With([](auto& o) { o.chipCode = 0xF1; })},
        GoodCase{"sim:chip=241", With([](auto& o) { o.chipCode = 0xF1; })},
        GoodCase{"sim:chip=0Xd3", With([](auto& o) { o.chipCode = 0xD3; })},
        GoodCase{"sim:chip=0x42", With([](auto& o) { o.chipCode = 0x42; })},
        GoodCase{"sim:chip=0xD3,chips=2", With([](auto& o) {
                   // A count of two repeats the first chip's code for the second chip; chip1 is
                   // the option for a different one.
                   o.chipCode = 0xD3;
                   o.secondChipCode = 0xD3;
                 })},
        GoodCase{"sim:chips=1", SimulatorOptions{}},
        GoodCase{"sim:chip=0x76,chip1=0x75", With([](auto& o) {
                   o.chipCode = 0x76;
                   o.secondChipCode = 0x75;
                 })},
        GoodCase{"sim:bad=1+1000", With([](auto& o) {
                   o.factoryBadBlocks = {1, 1000};
                 })},
        GoodCase{"sim:bad=0x3FF", With([](auto& o) { o.factoryBadBlocks = {1023}; })},
        // Two equal chips reach blocks of the second one.
        GoodCase{"sim:chips=2,bad=2047", With([](auto& o) {
                   // No chip option is given, so the default code 0x73 is repeated. Two chips of
                   // 1024 blocks each make 2047 the last valid block.
                   o.secondChipCode = 0x73;
                   o.factoryBadBlocks = {2047};
                 })},
        GoodCase{"sim:file=C:/players/one.flash",
                 With([](auto& o) { o.flashFile = "C:/players/one.flash"; })},
        GoodCase{"sim:fail-after=0", With([](auto& o) { o.faults.failAfterRequests = 0; })},
        GoodCase{"sim:fail-after=1500", With([](auto& o) { o.faults.failAfterRequests = 1500; })},
        GoodCase{"sim:latency-us=0", SimulatorOptions{}},
        GoodCase{"sim:latency-us=250", With([](auto& o) { o.faults.latencyMicroseconds = 250; })},
        GoodCase{"sim:read-error=32767",
                 With([](auto& o) { o.faults.readErrorSectors = {32767}; })},
        GoodCase{"sim:spare-error=1+2", With([](auto& o) {
                   o.faults.spareErrorSectors = {1, 2};
                 })},
        GoodCase{"sim:flip=300+301", With([](auto& o) {
                   o.faults.flipSectors = {300, 301};
                 })},
        GoodCase{"sim:bad-program=5", With([](auto& o) { o.faults.badProgramBlocks = {5}; })},
        GoodCase{"sim:bad-erase=6+7", With([](auto& o) {
                   o.faults.badEraseBlocks = {6, 7};
                 })},
        GoodCase{"sim:kernel-checksum=bad",
                 With([](auto& o) { o.faults.damagedKernelChecksum = true; })},
        GoodCase{"sim:kernel-checksum=good", SimulatorOptions{}},
        GoodCase{"sim:check-condition=bad-spare+format", With([](auto& o) {
                   // The names joined with '+' become bits of a single mask.
                   o.faults.checkConditionAnswers = kAnswerBadBlockSpare | kAnswerFormat;
                 })},
        GoodCase{"sim:check-condition=all",
                 With([](auto& o) { o.faults.checkConditionAnswers = kAnswerEveryCommand; })},
        GoodCase{"sim:layout=small-uit", With([](auto& o) { o.layout = LayoutVariant::SmallUit; })},
        GoodCase{"sim:layout=standard", SimulatorOptions{}},
        GoodCase{"sim:latency-us=5,chip=0xF1,bad=1023,flip=262143", With([](auto& o) {
                   // Both numbers are the last valid ones for this chip: 1024 blocks of 256
                   // sectors are 262144 sectors, counted from 0. Sector 262143 would be refused on
                   // the default chip, which ends at 32767.
                   o.chipCode = 0xF1;
                   o.factoryBadBlocks = {1023};
                   o.faults.flipSectors = {262143};
                   o.faults.latencyMicroseconds = 5;
                 })}));

// The text is searched for anywhere in the message, so the wording around it may change without
// breaking a row.
struct BadCase {
  const char* text;
  const char* mentions;  // the error must name this
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.text;
}

class BadDeviceStrings : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDeviceStrings, AreRefusedWithAMessageNamingTheOption) {
  SimulatorOptions options;
  std::string error;
  EXPECT_FALSE(ParseSimulatorOptions(GetParam().text, options, error));
  EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
}

// Names are matched exactly, with no trimming and no change of case, so ' chip' and 'Chip' are
// unknown options. Limits are tried at the first value outside: 0x100 no longer fits a byte, block
// 1024 and sector 32768 lie just past the default chip, and 18446744073709551616 is one more than
// 64 bits hold. Block 4096 is refused for 0x76 with 0x75 because the unequal second chip adds no
// blocks to the first one's 4096. Options that contradict each other, such as chips=2 with chip1,
// are refused as well.
INSTANTIATE_TEST_SUITE_P(
    Table, BadDeviceStrings,
    ::testing::Values(
        BadCase{"/dev/sdb", "not a simulated player"}, BadCase{"simx", "not a simulated player"},
        BadCase{"sim:colour=red", "'colour'"}, BadCase{"sim:Chip=0x73", "'Chip'"},
        BadCase{"sim: chip=0x73", "' chip'"}, BadCase{"sim:chip", "'chip' needs a value"},
        BadCase{"sim:chip=", "'chip'"}, BadCase{"sim:chip=0x", "'chip'"},
        BadCase{"sim:chip=0x1G", "'chip'"}, BadCase{"sim:chip=-1", "'chip'"},
        BadCase{"sim:chip=+5", "'chip'"}, BadCase{"sim:chip=0x100", "'chip'"},
        BadCase{"sim:chip=0x73,chip=0xF1", "'chip' is given twice"},
        BadCase{"sim:chips=3", "'chips'"}, BadCase{"sim:chips=0", "'chips'"},
        BadCase{"sim:chips=2,chip1=0x75", "'chip1'"},
        BadCase{"sim:chip1=0x75,chip1=0x76", "'chip1' is given twice"},
        BadCase{"sim:bad=", "'bad'"}, BadCase{"sim:bad=1++2", "'bad'"},
        BadCase{"sim:bad=1+", "'bad'"}, BadCase{"sim:bad=1 ", "'bad'"},
        BadCase{"sim:bad=1024", "'bad': block 1024 is outside"},
        BadCase{"sim:chip=0xF1,bad=5000", "'bad': block 5000"},
        BadCase{"sim:chip=0x76,chip1=0x75,bad=4096", "'bad'"},
        BadCase{"sim:bad=99999999999", "'bad'"},
        BadCase{"sim:bad=99999999999999999999", "'bad': 99999999999999999999 is larger than"},
        BadCase{"sim:fail-after=18446744073709551616", "is larger than"},
        BadCase{"sim:file=", "'file'"}, BadCase{"sim:fail-after=many", "'fail-after'"},
        BadCase{"sim:fail-after=1,fail-after=2", "'fail-after' is given twice"},
        BadCase{"sim:latency-us=1.5", "'latency-us'"},
        BadCase{"sim:latency-us=20000000", "'latency-us'"},
        BadCase{"sim:read-error=32768", "'read-error': sector 32768"},
        BadCase{"sim:spare-error=x", "'spare-error'"},
        BadCase{"sim:flip=262144,chip=0xF1", "'flip'"},
        BadCase{"sim:bad-program=1024", "'bad-program'"},
        BadCase{"sim:bad-erase=2+x", "'bad-erase'"},
        BadCase{"sim:kernel-checksum=yes", "'kernel-checksum'"},
        BadCase{"sim:check-condition=spare+", "'check-condition': '' is none of"},
        BadCase{"sim:check-condition=reads", "'check-condition': 'reads'"},
        BadCase{"sim:layout=tiny", "'layout': 'tiny' is none of standard, reordered"},
        BadCase{"sim:chip=0x73,", "empty option"}, BadCase{"sim:,chip=0x73", "empty option"},
        BadCase{"sim:chip=0x73,,bad=1", "empty option"}));

TEST(ValidateSimulatorOptions, ChecksOptionsBuiltInCode) {
  SimulatorOptions options;
  std::string error;
  EXPECT_TRUE(ValidateSimulatorOptions(options, error)) << error;
  // The defaults describe one 0x73 chip with blocks 0 to 1023, so this is the first block outside.
  // The message must name the option even though no device string was parsed.
  options.faults.badEraseBlocks = {1024};
  EXPECT_FALSE(ValidateSimulatorOptions(options, error));
  EXPECT_NE(error.find("'bad-erase'"), std::string::npos) << error;
}

}  // namespace
}  // namespace kma::sim
