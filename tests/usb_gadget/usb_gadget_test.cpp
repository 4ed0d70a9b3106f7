// The player's USB side without USB: the Bulk-Only wrappers, the disk's SCSI answers and the
// FunctionFS descriptors, byte for byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "simulator/usb_gadget/bulk_only.h"
#include "simulator/usb_gadget/ffs_descriptors.h"
#include "simulator/usb_gadget/storage_commands.h"

namespace kma::usb {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A command wrapper as usb-storage sends it.
Bytes Wrapper(std::uint32_t tag, std::uint32_t length, std::uint8_t flags, const Bytes& cdb) {
  Bytes b = {'U', 'S', 'B', 'C'};
  for (const std::uint32_t v : {tag, length}) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  b.push_back(flags);
  b.push_back(0);
  b.push_back(static_cast<std::uint8_t>(cdb.size()));
  b.insert(b.end(), cdb.begin(), cdb.end());
  b.resize(kCbwBytes, 0);
  return b;
}

const Bytes kVendorRead = {0xC2, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x00};

TEST(BulkOnly, ReadsACommandWrapper) {
  const auto block = ParseCommandBlock(Wrapper(0xA1B2C3D4, 512, 0x80, kVendorRead));
  ASSERT_TRUE(block);
  EXPECT_EQ(block->tag, 0xA1B2C3D4u);
  EXPECT_EQ(block->transferLength, 512u);
  EXPECT_TRUE(block->dataIn);
  EXPECT_EQ(block->cdbLength, 10);
  EXPECT_EQ(Bytes(block->cdb.begin(), block->cdb.begin() + 10), kVendorRead);
  const auto out = ParseCommandBlock(Wrapper(7, 512, 0x00, kVendorRead));
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->dataIn);
}

TEST(BulkOnly, RefusesWhatIsNoCommandWrapper) {
  const Bytes good = Wrapper(1, 0, 0, {0x00, 0, 0, 0, 0, 0});
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases = {{"short", Bytes(good.begin(), good.end() - 1)},
                             {"long", good},
                             {"signature", good},
                             {"reserved flag bits", good},
                             {"lun above 15", good},
                             {"no command block", good},
                             {"command block of 17 bytes", good}};
  cases[1].bytes.push_back(0);
  cases[2].bytes[3] = 'S';
  cases[3].bytes[12] = 0x40;
  cases[4].bytes[13] = 0x10;
  cases[5].bytes[14] = 0;
  cases[6].bytes[14] = 17;
  for (const Case& c : cases) EXPECT_FALSE(ParseCommandBlock(c.bytes)) << c.name;
  EXPECT_TRUE(ParseCommandBlock(good));
}

TEST(BulkOnly, StatusWrapperCarriesTagResidueAndStatus) {
  EXPECT_EQ(MakeCommandStatus(0x01020304, 0x200, CommandStatus::Failed),
            (std::array<std::uint8_t, kCswBytes>{'U', 'S', 'B', 'S', 0x04, 0x03, 0x02, 0x01, 0x00,
                                                 0x02, 0x00, 0x00, 0x01}));
}

// ---- The disk's answers -------------------------------------------------------------------

struct SeenVendor {
  Bytes cdb;
  platform::DataDirection direction;
  std::uint32_t length;
  Bytes data;
};

class StorageCommandsTest : public ::testing::Test {
 protected:
  CommandResult Run(const Bytes& cdb, std::uint32_t length = 0, bool in = true,
                    const Bytes& out = {}) {
    return commands_.Execute(cdb, length, in, out);
  }

  Bytes SenseAfter() {
    const CommandResult sense = Run({0x03, 0, 0, 0, 18, 0}, 18);
    EXPECT_TRUE(sense.passed);
    return sense.dataIn;
  }

  std::vector<SeenVendor> seen_;
  bool vendorCompletes_ = true;
  StorageCommands commands_{
      64, {"KMA", "KMA2700 Player", "1.00"}, [this](const platform::ScsiRequest& r) {
        SeenVendor s{Bytes(r.cdb.begin(), r.cdb.end()), r.direction, r.length,
                     Bytes(r.buffer, r.buffer + r.length)};
        seen_.push_back(s);
        if (r.direction == platform::DataDirection::In) {
          std::memset(r.buffer, 0x5A, r.length);
        }
        return vendorCompletes_;
      }};
};

TEST_F(StorageCommandsTest, InquiryShowsARemovableDiskWithItsNames) {
  const CommandResult r = Run({0x12, 0, 0, 0, 36, 0}, 36);
  ASSERT_TRUE(r.passed);
  ASSERT_EQ(r.dataIn.size(), 36u);
  EXPECT_EQ(r.dataIn[0], 0x00);  // direct access
  EXPECT_EQ(r.dataIn[1], 0x80);  // removable
  EXPECT_EQ(std::string(r.dataIn.begin() + 8, r.dataIn.begin() + 36),
            "KMA     KMA2700 Player  1.00");
  EXPECT_EQ(Run({0x12, 0, 0, 0, 5, 0}, 5).dataIn.size(), 5u);  // the allocation length cuts
}

TEST_F(StorageCommandsTest, FailedCommandsLeaveTheirSenseForRequestSense) {
  struct Case {
    const char* name;
    Bytes cdb;
    Sense sense;
  };
  for (const Case& c :
       {Case{"unknown opcode", {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}, kInvalidOpcode},
        Case{"vital product data", {0x12, 0x01, 0x80, 0, 36, 0}, kInvalidFieldInCdb},
        Case{"read past the end", {0x28, 0, 0, 0, 0, 63, 0, 0, 2, 0}, kLbaOutOfRange}}) {
    EXPECT_FALSE(Run(c.cdb, 512).passed) << c.name;
    const Bytes sense = SenseAfter();
    EXPECT_EQ(sense[0], 0x70) << c.name;
    EXPECT_EQ(sense[2], c.sense.key) << c.name;
    EXPECT_EQ(sense[12], c.sense.asc) << c.name;
    EXPECT_EQ(sense[13], c.sense.ascq) << c.name;
    EXPECT_EQ(SenseAfter()[2], 0) << c.name << ": the sense is reported once";
  }
}

TEST_F(StorageCommandsTest, CapacityAndModeSenseDescribeAWritableDisk) {
  const CommandResult capacity = Run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
  EXPECT_EQ(capacity.dataIn, (Bytes{0, 0, 0, 63, 0, 0, 2, 0}));
  EXPECT_EQ(Run({0x1A, 0, 0x3F, 0, 192, 0}, 192).dataIn, (Bytes{3, 0, 0, 0}));
  EXPECT_EQ(Run({0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 192, 0}, 192).dataIn,
            (Bytes{0, 6, 0, 0, 0, 0, 0, 0}));
  for (const Bytes& cdb : {Bytes{0x00, 0, 0, 0, 0, 0}, Bytes{0x1E, 0, 0, 0, 1, 0},
                           Bytes{0x1B, 0, 0, 0, 1, 0}, Bytes{0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}}) {
    EXPECT_TRUE(Run(cdb).passed) << int(cdb[0]);
  }
}

TEST_F(StorageCommandsTest, WrittenSectorsReadBack) {
  Bytes data(1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3);
  EXPECT_TRUE(Run({0x2A, 0, 0, 0, 0, 62, 0, 0, 2, 0}, 1024, false, data).passed);
  EXPECT_EQ(Run({0x28, 0, 0, 0, 0, 62, 0, 0, 2, 0}, 1024).dataIn, data);
  EXPECT_EQ(Run({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512).dataIn, Bytes(512, 0));
}

TEST_F(StorageCommandsTest, VendorRequestsGoToThePlayerAsSent) {
  const CommandResult in = Run(kVendorRead, 512, true);
  ASSERT_TRUE(in.passed);
  EXPECT_EQ(in.dataIn, Bytes(512, 0x5A));

  Bytes sector(512, 0x33);
  Bytes write = {0xC2, 0x03, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0};
  const CommandResult out = Run(write, 512, false, sector);
  EXPECT_TRUE(out.passed);
  EXPECT_TRUE(out.dataIn.empty());

  const CommandResult none = Run({0xC2, 0x05, 0, 0, 0, 0x40, 0, 0, 0, 0}, 0, false);
  EXPECT_TRUE(none.passed);

  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_EQ(seen_[0].cdb, kVendorRead);
  EXPECT_EQ(seen_[0].direction, platform::DataDirection::In);
  EXPECT_EQ(seen_[0].length, 512u);
  EXPECT_EQ(seen_[1].direction, platform::DataDirection::Out);
  EXPECT_EQ(seen_[1].data, sector);
  EXPECT_EQ(seen_[2].direction, platform::DataDirection::None);
  EXPECT_EQ(seen_[2].length, 0u);
}

TEST_F(StorageCommandsTest, VendorRequestThePlayerFailsIsAFailedCommand) {
  vendorCompletes_ = false;
  const CommandResult r = Run(kVendorRead, 512, true);
  EXPECT_FALSE(r.passed);
  EXPECT_TRUE(r.dataIn.empty());
  const Bytes sense = SenseAfter();
  EXPECT_EQ(sense[2], kVendorRequestFailed.key);
  EXPECT_EQ(sense[12], kVendorRequestFailed.asc);
}

// ---- Descriptors --------------------------------------------------------------------------

std::uint32_t Little32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(FfsDescriptors, OneMassStorageInterfaceWithTwoBulkEndpointsPerSpeed) {
  const Bytes d = MassStorageDescriptors();
  ASSERT_EQ(d.size(), 20u + 2 * (9 + 7 + 7));
  EXPECT_EQ(Little32(d, 0), 3u);        // version 2 of the layout
  EXPECT_EQ(Little32(d, 4), d.size());  // its length
  EXPECT_EQ(Little32(d, 8), 0x3u);      // full and high speed
  EXPECT_EQ(Little32(d, 12), 3u);
  EXPECT_EQ(Little32(d, 16), 3u);
  for (const auto& [at, packet] : {std::pair{20u, 64u}, std::pair{43u, 512u}}) {
    EXPECT_EQ(Bytes(d.begin() + at, d.begin() + at + 9), (Bytes{9, 4, 0, 0, 2, 8, 6, 0x50, 1}));
    EXPECT_EQ(Bytes(d.begin() + at + 9, d.begin() + at + 16),
              (Bytes{7, 5, 0x81, 2, std::uint8_t(packet & 0xFF), std::uint8_t(packet >> 8), 0}));
    EXPECT_EQ(Bytes(d.begin() + at + 16, d.begin() + at + 23),
              (Bytes{7, 5, 0x02, 2, std::uint8_t(packet & 0xFF), std::uint8_t(packet >> 8), 0}));
  }
}

TEST(FfsDescriptors, StringsInUsEnglish) {
  const Bytes s = InterfaceStrings("KMA");
  EXPECT_EQ(s,
            (Bytes{2, 0, 0, 0, 22, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x09, 0x04, 'K', 'M', 'A', 0}));
}

}  // namespace
}  // namespace kma::usb
