// The player's USB side without USB: the Bulk-Only wrappers, the disk's SCSI answers and the
// FunctionFS descriptors, byte for byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "simulator/usb_gadget/bulk_only.h"
#include "simulator/usb_gadget/command_reply.h"
#include "simulator/usb_gadget/ffs_descriptors.h"
#include "simulator/usb_gadget/sense_codes.h"
#include "simulator/usb_gadget/storage_commands.h"

namespace kma::usb {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A command wrapper as usb-storage sends it.
Bytes Wrapper(std::uint32_t tag, std::uint32_t length, std::uint8_t flags, const Bytes& cdb) {
  Bytes b = {'U', 'S', 'B', 'C'};
  // Both numbers go out lowest byte first, the tag at offset 4 and the length at offset 8: tag
  // 0xA1B2C3D4 becomes D4 C3 B2 A1.
  for (const std::uint32_t v : {tag, length}) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  b.push_back(flags);
  b.push_back(0);
  // The command's length is written before the padding is added, so the parser can tell a 6-byte
  // command from the zeros that follow it. The lone zero before it is the LUN.
  b.push_back(static_cast<std::uint8_t>(cdb.size()));
  b.insert(b.end(), cdb.begin(), cdb.end());
  // The wrapper has one fixed size whatever the command's length. The command starts at offset 15,
  // which leaves room for 16 bytes; a longer one would be cut here.
  b.resize(kCbwBytes, 0);
  return b;
}

// Reads four bytes, lowest first: 78 56 34 12 gives 0x12345678. The top byte is cast before its
// shift because a value of 0x80 or more, shifted by 24 as an int, would reach the sign bit. The
// container must hold at least `at` + 4 bytes.
template <typename Container>
std::uint32_t Little32Of(const Container& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The tests below expect this command to bring 512 bytes from the player to the host, so wrappers
// that carry it normally ask for 512 with flags 0x80.
const Bytes kVendorRead = {0xC2, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x00};

TEST(BulkOnly, ReadsACommandWrapper) {
  // The tag's four bytes all differ, so a wrong byte order cannot pass unnoticed.
  const auto block = ParseCommandBlock(Wrapper(0xA1B2C3D4, 512, 0x80, kVendorRead));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->tag, 0xA1B2C3D4u);
  EXPECT_EQ(block->transferLength, 512u);
  EXPECT_TRUE(block->dataIn);
  EXPECT_EQ(block->cdbLength, 10);
  EXPECT_EQ(Bytes(block->cdb.begin(), block->cdb.begin() + 10), kVendorRead);
  // The same command with flags 0x00: the direction comes from the wrapper's flag and not from the
  // command it carries.
  const auto out = ParseCommandBlock(Wrapper(7, 512, 0x00, kVendorRead));
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->dataIn);
}

TEST(BulkOnly, RefusesWhatIsNoCommandWrapper) {
  // A valid wrapper around a 6-byte command. The cases below differ from it in a single respect,
  // so a refusal can be put down to that one change.
  const Bytes good = Wrapper(1, 0, 0, {0x00, 0, 0, 0, 0, 0});
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Apart from the short one, the entries start as plain copies and are spoiled by index below.
  // Keep the order of this list and those indexes in step.
  std::vector<Case> cases = {{"short", Bytes(good.begin(), good.end() - 1)},
                             {"long", good},
                             {"signature", good},
                             {"reserved flag bits", good},
                             {"lun above 15", good},
                             {"no command block", good},
                             {"command block of 17 bytes", good}};
  cases[1].bytes.push_back(0);
  // Offset 3 ends the signature, and 'S' turns USBC into USBS, the signature of a status wrapper.
  // Offsets 12, 13 and 14 hold the flags, the LUN and the command's length; 0x10 is 16, the first
  // value above the LUN's range.
  cases[2].bytes[3] = 'S';
  cases[3].bytes[12] = 0x40;
  cases[4].bytes[13] = 0x10;
  cases[5].bytes[14] = 0;
  cases[6].bytes[14] = 17;
  for (const Case& c : cases) EXPECT_FALSE(ParseCommandBlock(c.bytes)) << c.name;
  // The unspoiled wrapper must still be accepted, or the refusals above would prove nothing.
  EXPECT_TRUE(ParseCommandBlock(good));
}

TEST(BulkOnly, StatusWrapperCarriesTagResidueAndStatus) {
  // Tag and residue are stored lowest byte first: 0x01020304 as 04 03 02 01, and 0x200 as 00 02 00
  // 00. The last byte is the status, 1 for a failed command.
  EXPECT_EQ(MakeCommandStatus(0x01020304, 0x200, CommandStatus::Failed),
            (std::array<std::uint8_t, kCswBytes>{'U', 'S', 'B', 'S', 0x04, 0x03, 0x02, 0x01, 0x00,
                                                 0x02, 0x00, 0x00, 0x01}));
}

// ---- The thirteen cases --------------------------------------------------------------------

using platform::DataDirection;
constexpr DataDirection kNone = DataDirection::None;
constexpr DataDirection kIn = DataDirection::In;
constexpr DataDirection kOut = DataDirection::Out;

// H is what the host expects and D what the device intends; n, i and o stand for no data, data in
// and data out. Directions that disagree, or a device that wants to move more than the host
// allows, make a phase error, and then the device moves 0 bytes. A device that wants less is no
// error.
TEST(BulkOnly, TheThirteenCasesOfHostAndDevice) {
  struct Case {
    DataPhase host;
    DataPhase device;
    TransportCase want;
  };
  // The wanted values are the case number, whether it is a phase error, and how many bytes the
  // device moves. With 1,024 expected and 512 intended, case 5 moves 512.
  const Case cases[] = {
      {{kNone, 0}, {kNone, 0}, {1, false, 0}},        // Hn = Dn
      {{kNone, 0}, {kIn, 36}, {2, true, 0}},          // Hn < Di
      {{kNone, 0}, {kOut, 512}, {3, true, 0}},        // Hn < Do
      {{kIn, 512}, {kNone, 0}, {4, false, 0}},        // Hi > Dn
      {{kIn, 1024}, {kIn, 512}, {5, false, 512}},     // Hi > Di
      {{kIn, 512}, {kIn, 512}, {6, false, 512}},      // Hi = Di
      {{kIn, 5}, {kIn, 36}, {7, true, 0}},            // Hi < Di
      {{kIn, 512}, {kOut, 512}, {8, true, 0}},        // Hi <> Do
      {{kOut, 512}, {kNone, 0}, {9, false, 0}},       // Ho > Dn
      {{kOut, 512}, {kIn, 512}, {10, true, 0}},       // Ho <> Di
      {{kOut, 1024}, {kOut, 512}, {11, false, 512}},  // Ho > Do
      {{kOut, 512}, {kOut, 512}, {12, false, 512}},   // Ho = Do
      {{kOut, 256}, {kOut, 512}, {13, true, 0}},      // Ho < Do
      // A direction with no bytes is no data phase.
      {{kIn, 0}, {kOut, 0}, {1, false, 0}},
  };
  for (const Case& c : cases) {
    const TransportCase got = ClassifyTransport(c.host, c.device);
    EXPECT_EQ(got.number, c.want.number) << "case " << c.want.number;
    EXPECT_EQ(got.phaseError, c.want.phaseError) << "case " << c.want.number;
    EXPECT_EQ(got.deviceBytes, c.want.deviceBytes) << "case " << c.want.number;
  }
}

TEST(BulkOnly, ResidueIsNeverMoreThanTheHostAskedFor) {
  // The residue is the host's length less the bytes really moved: 1,024 - 512 = 512.
  EXPECT_EQ(Residue({kIn, 1024}, 512), 512u);
  EXPECT_EQ(Residue({kIn, 512}, 512), 0u);
  EXPECT_EQ(Residue({kIn, 512}, 4096), 0u);  // never wraps below zero
  EXPECT_EQ(Residue({kNone, 0}, 0), 0u);
  EXPECT_EQ(HostDataPhase(*ParseCommandBlock(Wrapper(1, 512, 0x80, kVendorRead))),
            (DataPhase{kIn, 512}));
  // With a length of zero the direction flag means nothing, so 0x80 still gives the empty data
  // phase.
  EXPECT_EQ(HostDataPhase(*ParseCommandBlock(Wrapper(1, 0, 0x80, kVendorRead))), DataPhase{});
}

// ---- The disk's answers -------------------------------------------------------------------

struct SeenVendor {
  Bytes cdb;
  platform::DataDirection direction;
  std::uint32_t length;
  // The buffer as it stood when the request arrived: the host's bytes for a write, and for a read
  // the contents before the player's answer is filled in.
  Bytes data;
};

// Byte 4 is the allocation length: the host takes up to 36 bytes, which is the whole standard
// answer.
const Bytes kInquiry = {0x12, 0, 0, 0, 36, 0};
const Bytes kTestUnitReady = {0x00, 0, 0, 0, 0, 0};

// Google Test builds a new fixture for every test, so written sectors, an ejected medium, a
// pending sense and the recorded requests do not carry over from one test to the next.
class StorageCommandsTest : public ::testing::Test {
 protected:
  // Runs the command on the disk directly, with no wrapper around it: the host's expected length,
  // the padding and the residue play no part here.
  CommandResult Run(const Bytes& cdb, const Bytes& out = {}) { return commands_.Execute(cdb, out); }

  // The whole round over Bulk-Only: the command wrapper, then what the device sends back.
  CommandReply Round(const Bytes& cdb, std::uint32_t length, std::uint8_t flags,
                     const Bytes& out = {}) {
    // The parsed wrapper is used without a check, so `cdb` must have 1 to 16 bytes. The fixed tag
    // 0x77 is looked for again in the status wrapper.
    return AnswerCommand(commands_, *ParseCommandBlock(Wrapper(0x77, length, flags, cdb)), out);
  }

  // Asks for the 18 bytes of fixed-format sense and takes the key from byte 2 and the two code
  // bytes from 12 and 13. Asking also clears the sense, so call this once per failure; a second
  // call gives kNoSense.
  Sense SenseAfter() {
    const CommandResult sense = Run({0x03, 0, 0, 0, 18, 0});
    EXPECT_TRUE(sense.passed);
    EXPECT_EQ(sense.dataIn.size(), 18u);
    EXPECT_EQ(sense.dataIn[0], 0x70);
    return {sense.dataIn[2], sense.dataIn[12], sense.dataIn[13]};
  }

  // This member and the next are declared before `commands_` because its callback uses them: they
  // are built before it and destroyed after it.
  std::vector<SeenVendor> seen_;
  // How the simulated player answers vendor requests. A test sets it before it sends the command.
  VendorAnswer vendorAnswer_ = VendorAnswer::Completed;
  // A disk of 64 sectors, numbered 0 to 63, with its vendor, product, revision and serial texts,
  // and a callback that plays the player for vendor commands.
  StorageCommands commands_{64,
                            {"KMA", "KMA2700 Player", "1.00", "2700000000A1"},
                            [this](const platform::ScsiRequest& r) {
                              SeenVendor s{Bytes(r.cdb.begin(), r.cdb.end()), r.direction, r.length,
                                           Bytes(r.buffer, r.buffer + r.length)};
                              seen_.push_back(s);
                              // A player that completes with an error still delivers its data; one
                              // that does not complete leaves the buffer alone. The value 0x5A
                              // tells real data from the zeros used as padding.
                              if (r.direction == platform::DataDirection::In &&
                                  vendorAnswer_ != VendorAnswer::NotCompleted) {
                                std::memset(r.buffer, 0x5A, r.length);
                              }
                              return vendorAnswer_;
                            }};
};

// The residue and status of a status wrapper.
std::uint32_t ResidueOf(const CommandReply& reply) {
  // The residue follows the 4-byte signature and the 4-byte tag, lowest byte first.
  return reply.status[8] | reply.status[9] << 8 | reply.status[10] << 16 |
         static_cast<std::uint32_t>(reply.status[11]) << 24;
}
int StatusOf(const CommandReply& reply) {
  // 0 is passed, 1 is failed and 2 is a phase error.
  return reply.status[12];
}

TEST_F(StorageCommandsTest, InquiryShowsARemovableDiskWithItsNames) {
  const CommandResult r = Run(kInquiry);
  ASSERT_TRUE(r.passed);
  ASSERT_EQ(r.dataIn.size(), 36u);
  EXPECT_EQ(r.dataIn[0], 0x00);  // direct access
  EXPECT_EQ(r.dataIn[1], 0x80);  // removable
  EXPECT_EQ(r.dataIn[2], 0x04);  // SPC-2
  // The names are padded with spaces to fixed widths of 8, 16 and 4 characters, which fill bytes 8
  // to 35.
  EXPECT_EQ(std::string(r.dataIn.begin() + 8, r.dataIn.begin() + 36),
            "KMA     KMA2700 Player  1.00");
  EXPECT_EQ(Run({0x12, 0, 0, 0, 5, 0}).dataIn.size(), 5u);  // the allocation length cuts
}

TEST_F(StorageCommandsTest, VitalProductDataPagesOfSpc2) {
  // Bit 0 of byte 1 asks for a vital product data page and byte 2 names it. The answers start with
  // a 4-byte header whose last byte counts what follows: 3 page codes here, 12 serial characters
  // below.
  const CommandResult supported = Run({0x12, 0x01, 0x00, 0, 255, 0});
  ASSERT_TRUE(supported.passed);
  EXPECT_EQ(supported.dataIn, (Bytes{0x00, 0x00, 0x00, 3, 0x00, 0x80, 0x83}));

  const CommandResult serial = Run({0x12, 0x01, 0x80, 0, 255, 0});
  ASSERT_TRUE(serial.passed);
  EXPECT_EQ(serial.dataIn, (Bytes{0x00, 0x80, 0x00, 12, '2', '7', '0', '0', '0', '0', '0', '0', '0',
                                  '0', 'A', '1'}));

  const CommandResult id = Run({0x12, 0x01, 0x83, 0, 255, 0});
  ASSERT_TRUE(id.passed);
  // Vendor padded to 8, product padded to 16, then the 12-character serial: 36 in all. The
  // header's length byte is therefore 4 + 36 = 40, and the whole page has 44 bytes.
  const std::string designator = "KMA     KMA2700 Player  2700000000A1";
  ASSERT_EQ(id.dataIn.size(), 8 + designator.size());
  EXPECT_EQ(Bytes(id.dataIn.begin(), id.dataIn.begin() + 8),
            (Bytes{0x00, 0x83, 0x00, std::uint8_t(4 + designator.size()), 0x02, 0x01, 0x00,
                   std::uint8_t(designator.size())}));
  EXPECT_EQ(std::string(id.dataIn.begin() + 8, id.dataIn.end()), designator);
  EXPECT_EQ(Run({0x12, 0x01, 0x83, 0, 4, 0}).dataIn.size(), 4u);
}

TEST_F(StorageCommandsTest, FailedCommandsLeaveTheirSenseForRequestSense) {
  struct Case {
    const char* name;
    Bytes cdb;
    Sense sense;
  };
  // The read starts at sector 63, the last one, and asks for two, so it runs one past the end. In
  // the mode commands the top two bits of byte 2 choose the kind of values: 0xFF is "saved" for
  // page 0x3F, all pages.
  for (const Case& c : {
           Case{"unknown opcode", {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}, kInvalidOpcode},
           Case{
               "unknown vital product data page", {0x12, 0x01, 0xB0, 0, 36, 0}, kInvalidFieldInCdb},
           Case{"page code without EVPD", {0x12, 0x00, 0x80, 0, 36, 0}, kInvalidFieldInCdb},
           Case{"read past the end", {0x28, 0, 0, 0, 0, 63, 0, 0, 2, 0}, kLbaOutOfRange},
           Case{"mode page the disk has not", {0x1A, 0, 0x1C, 0, 192, 0}, kInvalidFieldInCdb},
           Case{"saved mode values", {0x1A, 0, 0xFF, 0, 192, 0}, kSavingParametersNotSupported},
       }) {
    EXPECT_FALSE(Run(c.cdb).passed) << c.name;
    // The first request returns the sense and clears it, which is why the same call right after
    // must find none.
    EXPECT_EQ(SenseAfter(), c.sense) << c.name;
    EXPECT_EQ(SenseAfter(), kNoSense) << c.name << ": the sense is reported once";
  }
}

TEST_F(StorageCommandsTest, CapacityAndModeSenseDescribeAWritableDiskWithACachingPage) {
  // The capacity answer gives the last sector's number, 63, and not the count of 64. The sector
  // size 00 00 02 00 is 512.
  EXPECT_EQ(Run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}).dataIn, (Bytes{0, 0, 0, 63, 0, 0, 2, 0}));
  // The caching page has 20 bytes: its code 0x08, the count 0x12 of the 18 bytes that follow, and
  // zeros.
  Bytes caching(20, 0);
  caching[0] = 0x08;
  caching[1] = 0x12;
  // The length byte does not count itself: 3 more header bytes and the 20 of the page make 23. The
  // ten-byte form has a two-byte length, so there it is 6 + 20 = 26.
  Bytes six = {23, 0, 0, 0};  // not write-protected, no block descriptors
  six.insert(six.end(), caching.begin(), caching.end());
  Bytes ten = {0, 26, 0, 0, 0, 0, 0, 0};
  ten.insert(ten.end(), caching.begin(), caching.end());
  EXPECT_EQ(Run({0x1A, 0, 0x3F, 0, 192, 0}).dataIn, six);
  EXPECT_EQ(Run({0x1A, 0, 0x08, 0, 192, 0}).dataIn, six);
  EXPECT_EQ(Run({0x1A, 0, 0x7F, 0, 192, 0}).dataIn, six);  // changeable: nothing
  EXPECT_EQ(Run({0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 192, 0}).dataIn, ten);
  // An allocation length of 4 cuts the answer to its header, yet the header still states the full
  // 23, so a host can learn how much to ask for.
  EXPECT_EQ(Run({0x1A, 0, 0x3F, 0, 4, 0}).dataIn, (Bytes{23, 0, 0, 0}));
  for (const Bytes& cdb : {kTestUnitReady, Bytes{0x1E, 0, 0, 0, 1, 0}, Bytes{0x1E, 0, 0, 0, 0, 0},
                           Bytes{0x1B, 0, 0, 0, 1, 0}, Bytes{0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}}) {
    EXPECT_TRUE(Run(cdb).passed) << int(cdb[0]);
  }
}

TEST_F(StorageCommandsTest, WrittenSectorsReadBackAndVerify) {
  Bytes data(1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3);
  // Sectors 62 and 63, the last two: the write ends exactly at the end of the disk and must still
  // be accepted.
  const CommandResult written = Run({0x2A, 0, 0, 0, 0, 62, 0, 0, 2, 0}, data);
  EXPECT_TRUE(written.passed);
  EXPECT_EQ(written.dataOutUsed, 1024u);
  EXPECT_EQ(Run({0x28, 0, 0, 0, 0, 62, 0, 0, 2, 0}).dataIn, data);
  // Sector 0 was not written, and a new disk reads as zeros.
  EXPECT_EQ(Run({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}).dataIn, Bytes(512, 0));
  // The 0x02 in byte 1 makes the verify command compare the sent bytes with the stored ones.
  EXPECT_TRUE(Run({0x2F, 0x02, 0, 0, 0, 62, 0, 0, 2, 0}, data).passed);
  // Byte 700 lies in the second sector, so the comparison has to go beyond the first 512 bytes to
  // find this single changed bit.
  data[700] ^= 1;
  EXPECT_FALSE(Run({0x2F, 0x02, 0, 0, 0, 62, 0, 0, 2, 0}, data).passed);
  EXPECT_EQ(SenseAfter(), kMiscompare);
}

TEST_F(StorageCommandsTest, AnEjectedMediumIsGoneUntilLoadedAndAPreventedOneStays) {
  // Byte 4 holds two bits: 0x02 asks for the medium to be moved and 0x01 for a start. Together
  // they load it, and 0x02 alone ejects it.
  const Bytes eject = {0x1B, 0, 0, 0, 0x02, 0};
  const Bytes load = {0x1B, 0, 0, 0, 0x03, 0};
  const Bytes prevent = {0x1E, 0, 0, 0, 0x01, 0};
  const Bytes allow = {0x1E, 0, 0, 0, 0x00, 0};

  ASSERT_TRUE(Run(prevent).passed);
  EXPECT_FALSE(Run(eject).passed);
  EXPECT_EQ(SenseAfter(), kMediumRemovalPrevented);
  EXPECT_TRUE(Run(kTestUnitReady).passed) << "the refused eject left the medium in";

  // The lock must be lifted first, or this eject would be refused like the one above.
  ASSERT_TRUE(Run(allow).passed);
  EXPECT_TRUE(Run(eject).passed);
  EXPECT_FALSE(commands_.MediumPresent());
  for (const Bytes& cdb : {kTestUnitReady, Bytes{0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                           Bytes{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}}) {
    EXPECT_FALSE(Run(cdb).passed) << int(cdb[0]);
    EXPECT_EQ(SenseAfter(), kMediumNotPresent) << int(cdb[0]);
  }
  EXPECT_TRUE(Run(kInquiry).passed) << "the disk still answers what it is";
  // The host expects 512 bytes, but without a medium the disk intends none. That makes it case 4,
  // a plain failure, and not the case 6 of a normal read.
  EXPECT_EQ(Round(Bytes{0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512, 0x80).transport.number, 4)
      << "no medium, no data";

  EXPECT_TRUE(Run(load).passed);
  EXPECT_TRUE(Run(kTestUnitReady).passed);
  EXPECT_TRUE(Run({0x1B, 0, 0, 0, 0x00, 0}).passed) << "a stop without eject changes nothing";
  EXPECT_TRUE(Run(kTestUnitReady).passed);
}

TEST_F(StorageCommandsTest, VendorRequestsGoToThePlayerAsTheCommandTableHasThem) {
  const CommandResult in = Run(kVendorRead);
  ASSERT_TRUE(in.passed);
  EXPECT_EQ(in.dataIn, Bytes(512, 0x5A));

  Bytes sector(512, 0x33);
  Bytes write = {0xC2, 0x03, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0};
  const CommandResult out = Run(write, sector);
  EXPECT_TRUE(out.passed);
  EXPECT_TRUE(out.dataIn.empty());
  EXPECT_EQ(out.dataOutUsed, 512u);

  // These two move no data and 16 bytes. The length the player is asked for follows from the
  // sub-command, as the recorded requests below show.
  EXPECT_TRUE(Run({0xC2, 0x05, 0, 0, 0, 0x40, 0, 0, 0, 0}).passed);
  EXPECT_TRUE(Run({0xC2, 0x02, 0, 0, 0, 0x40, 0, 0, 0, 0}).passed);

  ASSERT_EQ(seen_.size(), 4u);
  EXPECT_EQ(seen_[0].cdb, kVendorRead);
  EXPECT_EQ(seen_[0].direction, platform::DataDirection::In);
  EXPECT_EQ(seen_[0].length, 512u);
  EXPECT_EQ(seen_[1].direction, platform::DataDirection::Out);
  EXPECT_EQ(seen_[1].data, sector);
  EXPECT_EQ(seen_[2].direction, platform::DataDirection::None);
  EXPECT_EQ(seen_[2].length, 0u);
  EXPECT_EQ(seen_[3].length, 16u);
}

TEST(SenseCodes, AFailedVendorRequestIsAMediumErrorOfItsKind) {
  struct Case {
    std::uint8_t subCommand;
    Sense sense;
  };
  // Reads, writes, erase and format have their own codes, while sub-commands the player does not
  // know, 0x04 and 0x09, count as a bad field in the command.
  for (const Case& c :
       {Case{0x00, kUnrecoveredReadError}, Case{0x01, kUnrecoveredReadError},
        Case{0x02, kUnrecoveredReadError}, Case{0x03, kWriteError}, Case{0x05, kEraseFailure},
        Case{0x06, kWriteError}, Case{0x07, kFormatCommandFailed}, Case{0x04, kInvalidFieldInCdb},
        Case{0x09, kInvalidFieldInCdb}}) {
    const Sense sense = SenseForFailedVendorRequest({0xC2, c.subCommand, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sense, c.sense) << "sub-command " << int(c.subCommand);
    // Never HARDWARE ERROR: Linux re-sends those until the time-out runs out.
    EXPECT_NE(sense.key, 0x04) << "sub-command " << int(c.subCommand);
  }
  // The table above compares named constants with each other; these two lines pin the actual
  // numbers, with key 0x03 for a medium error.
  EXPECT_EQ(kUnrecoveredReadError, (Sense{0x03, 0x11, 0x00}));
  EXPECT_EQ(kWriteError, (Sense{0x03, 0x0C, 0x00}));
}

TEST_F(StorageCommandsTest, VendorRequestThePlayerFailsIsAFailedCommandWithoutData) {
  vendorAnswer_ = VendorAnswer::NotCompleted;
  const CommandReply read = Round(kVendorRead, 512, 0x80);
  EXPECT_EQ(StatusOf(read), 1);
  // The host receives 512 bytes, but they are padding. The residue counts real data, so all 512
  // are reported as not moved.
  EXPECT_EQ(ResidueOf(read), 512u);
  EXPECT_EQ(read.dataIn, Bytes(512, 0)) << "padding only";
  EXPECT_EQ(SenseAfter(), kUnrecoveredReadError);

  const CommandReply write =
      Round({0xC2, 0x03, 0, 0, 0x01, 0, 0, 0, 0, 0}, 512, 0x00, Bytes(512, 0x33));
  EXPECT_EQ(StatusOf(write), 1);
  // The host sent its 512 bytes, yet none count as used, because the player did not complete the
  // write.
  EXPECT_EQ(ResidueOf(write), 512u);
  EXPECT_EQ(SenseAfter(), kWriteError);

  const CommandReply erase = Round({0xC2, 0x05, 0, 0, 0x01, 0x40, 0, 0, 0, 0}, 0, 0x00);
  EXPECT_EQ(StatusOf(erase), 1);
  EXPECT_EQ(SenseAfter(), kEraseFailure);
}

TEST_F(StorageCommandsTest, ACheckConditionOfThePlayerMovesTheWholeDataThenFails) {
  // Unlike a request that is not completed, this one moves all its data: the residue is 0 and only
  // the status and the sense tell of the failure.
  vendorAnswer_ = VendorAnswer::CompletedWithError;
  const CommandReply read = Round(kVendorRead, 512, 0x80);
  EXPECT_EQ(read.dataIn, Bytes(512, 0x5A));
  EXPECT_EQ(StatusOf(read), 1);
  EXPECT_EQ(ResidueOf(read), 0u);
  EXPECT_EQ(SenseAfter(), kUnrecoveredReadError);

  const CommandReply write =
      Round({0xC2, 0x03, 0, 0, 0x01, 0, 0, 0, 0, 0}, 512, 0x00, Bytes(512, 0x33));
  EXPECT_EQ(StatusOf(write), 1);
  EXPECT_EQ(ResidueOf(write), 0u);
  EXPECT_EQ(SenseAfter(), kWriteError);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1].data, Bytes(512, 0x33));
}

TEST_F(StorageCommandsTest, UnknownVendorSubCommandsAnswerAsThePlayerDoesWithoutData) {
  for (const std::uint8_t sub : {0x04, 0x09}) {
    const CommandReply reply = Round({0xC2, sub, 0, 0, 0, 0, 0, 0, 0, 0}, 512, 0x80);
    // The host expects 512 bytes and the disk intends none, hence case 4. The command passes, and
    // the residue of 512 tells the host that nothing real came.
    EXPECT_EQ(reply.transport.number, 4) << int(sub);
    EXPECT_EQ(StatusOf(reply), 0) << int(sub);
    EXPECT_EQ(ResidueOf(reply), 512u) << int(sub);
  }
  // Both unknown sub-commands still reach the player, as requests without data.
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].direction, platform::DataDirection::None);
}

// The host's expectation against the disk's intent, with real commands: a mismatch in direction,
// or an answer longer than the host asked for, is a phase error and runs nothing; a shorter one
// is padded and its residue says so.
TEST_F(StorageCommandsTest, MismatchedCommandsAreAnsweredAsTheThirteenCasesSay) {
  const Bytes readSector = kVendorRead;
  // Two sectors make 1,024 bytes, more than the 512 the host asks for in the table: case 7.
  const Bytes read10 = {0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0};
  const Bytes write10 = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  struct Case {
    const char* name;
    Bytes cdb;
    std::uint32_t length;
    std::uint8_t flags;
    int number;
    int status;
    std::uint32_t residue;
    // How many requests reach the player. It is 0 for ordinary disk commands and also for a vendor
    // command with a phase error, since that is settled before the command runs.
    std::size_t vendorRequests;
  };
  // In a phase error the residue is the host's whole length, as nothing counts as moved:
  // WriteSector sent 256 bytes leaves 256. In case 11 the disk uses 512 of 1,024 bytes and leaves
  // 512.
  const Case cases[] = {
      {"test unit ready", kTestUnitReady, 0, 0x00, 1, 0, 0, 0},
      {"inquiry without a data phase", kInquiry, 0, 0x00, 2, 2, 0, 0},
      {"write(10) without a data phase", write10, 0, 0x00, 3, 2, 0, 0},
      {"test unit ready asked for data", kTestUnitReady, 64, 0x80, 4, 0, 64, 0},
      {"ReadSector asked with 1,024 bytes", readSector, 1024, 0x80, 5, 0, 512, 1},
      {"inquiry of 36 bytes", kInquiry, 36, 0x80, 6, 0, 0, 0},
      {"read(10) of two sectors asked with one", read10, 512, 0x80, 7, 2, 512, 0},
      {"write(10) asked as data in", write10, 512, 0x80, 8, 2, 512, 0},
      {"test unit ready sent data", kTestUnitReady, 512, 0x00, 9, 0, 512, 0},
      {"inquiry with data sent to the device", kInquiry, 36, 0x00, 10, 2, 36, 0},
      {"ReadSector sent as data out", readSector, 512, 0x00, 10, 2, 512, 0},
      {"write(10) sent 1,024 bytes", write10, 1024, 0x00, 11, 0, 512, 0},
      {"write(10) of one sector", write10, 512, 0x00, 12, 0, 0, 0},
      {"WriteSector sent 256 bytes",
       {0xC2, 0x03, 0, 0, 0, 1, 0, 0, 0, 0},
       256,
       0x00,
       13,
       2,
       256,
       0},
  };
  for (const Case& c : cases) {
    // The rows share one disk and one record. The record is cleared so that each count belongs to
    // its own row, but sectors written by a row stay written.
    seen_.clear();
    const bool hostReads = c.flags == 0x80 && c.length > 0;
    const Bytes out = hostReads ? Bytes{} : Bytes(c.length, 0x11);
    const CommandReply reply = Round(c.cdb, c.length, c.flags, out);
    EXPECT_EQ(reply.transport.number, c.number) << c.name;
    EXPECT_EQ(StatusOf(reply), c.status) << c.name;
    EXPECT_EQ(ResidueOf(reply), c.residue) << c.name;
    // On a read the host gets the full length it asked for, even after a phase error; the residue
    // tells it how much of that is real.
    EXPECT_EQ(reply.dataIn.size(), hostReads ? c.length : 0u) << c.name << ": data in, whole";
    EXPECT_EQ(seen_.size(), c.vendorRequests) << c.name;
    EXPECT_EQ(Little32Of(reply.status, 4), 0x77u) << c.name;
  }
  // The 512 bytes of padding after a ReadSector asked with 1,024 are not passed off as data.
  const CommandReply longer = Round(readSector, 1024, 0x80);
  EXPECT_EQ(Bytes(longer.dataIn.begin(), longer.dataIn.begin() + 512), Bytes(512, 0x5A));
  EXPECT_EQ(Bytes(longer.dataIn.begin() + 512, longer.dataIn.end()), Bytes(512, 0));
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.back().length, 512u) << "the player is asked for one sector";
  // A write phase error wrote nothing.
  const Bytes read0 = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  // The rows above have already written sector 0, so its present contents are read first and not
  // assumed to be zeros.
  const Bytes before = Run(read0).dataIn;
  // The command intends 512 bytes and the host sends 256, which is case 13. Had any of it been
  // stored, the 0x22 bytes would show in the next read.
  Round(write10, 256, 0x00, Bytes(256, 0x22));
  EXPECT_EQ(Run(read0).dataIn, before);
}

// ---- Descriptors --------------------------------------------------------------------------

std::uint32_t Little32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(FfsDescriptors, OneMassStorageInterfaceWithTwoBulkEndpointsPerSpeed) {
  const Bytes d = MassStorageDescriptors();
  // The header is five 32-bit numbers, 20 bytes. Each speed adds an interface of 9 bytes and two
  // endpoints of 7, so the total is 20 + 2 * 23 = 66.
  ASSERT_EQ(d.size(), 20u + 2 * (9 + 7 + 7));
  EXPECT_EQ(Little32(d, 0), 3u);        // version 2 of the layout
  EXPECT_EQ(Little32(d, 4), d.size());  // its length
  EXPECT_EQ(Little32(d, 8), 0x3u);      // full and high speed
  // The descriptor counts for full and for high speed: one interface and two endpoints each.
  EXPECT_EQ(Little32(d, 12), 3u);
  EXPECT_EQ(Little32(d, 16), 3u);
  // The full-speed set starts right after the header, the high-speed set 23 bytes later at 43.
  // They differ in packet size: 64 is stored as 40 00, and 512 as 00 02.
  for (const auto& [at, packet] : {std::pair{20u, 64u}, std::pair{43u, 512u}}) {
    // Two endpoints, then class 8, subclass 6 and protocol 0x50: mass storage with SCSI commands
    // over Bulk-Only. The final 1 is the index of the interface's name.
    EXPECT_EQ(Bytes(d.begin() + at, d.begin() + at + 9), (Bytes{9, 4, 0, 0, 2, 8, 6, 0x50, 1}));
    // Address 0x81 has the top bit set and sends to the host; 0x02 below receives from it. The 2
    // after the address marks a bulk endpoint.
    EXPECT_EQ(Bytes(d.begin() + at + 9, d.begin() + at + 16),
              (Bytes{7, 5, 0x81, 2, std::uint8_t(packet & 0xFF), std::uint8_t(packet >> 8), 0}));
    EXPECT_EQ(Bytes(d.begin() + at + 16, d.begin() + at + 23),
              (Bytes{7, 5, 0x02, 2, std::uint8_t(packet & 0xFF), std::uint8_t(packet >> 8), 0}));
  }
}

TEST(FfsDescriptors, StringsInUsEnglish) {
  const Bytes s = InterfaceStrings("KMA");
  // The length 22 is the 16-byte header, 2 bytes of language code and "KMA" with its closing zero.
  // The counts say one string in one language, 0x0409, stored lowest byte first.
  EXPECT_EQ(s,
            (Bytes{2, 0, 0, 0, 22, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x09, 0x04, 'K', 'M', 'A', 0}));
}

}  // namespace
}  // namespace kma::usb
