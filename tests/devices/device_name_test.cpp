// Every device name a person may give, read by the one grammar that the open, the claim, the
// removable-disk check and both native back ends take.

#include "platform/device_name.h"

#include <gtest/gtest.h>

#include <string>

namespace kma::platform {
namespace {

using Kind = DeviceNameKind;

TEST(DeviceName, OneGrammarForEveryName) {
  const struct {
    const char* text;
    Kind kind;
    char letter;
  } cases[] = {
      // Simulated players: the options are the simulator's to read.
      {"sim", Kind::Simulated, 0},
      {"sim:", Kind::Simulated, 0},
      {"sim:chip=0x73,bad=1000", Kind::Simulated, 0},
      {"sim:nonsense", Kind::Simulated, 0},
      // Drive letters in either case, with or without the colon and the device prefix.
      {"G", Kind::DriveLetter, 'G'},
      {"g", Kind::DriveLetter, 'G'},
      {"G:", Kind::DriveLetter, 'G'},
      {"g:", Kind::DriveLetter, 'G'},
      {R"(\\.\G:)", Kind::DriveLetter, 'G'},
      {R"(\\.\z:)", Kind::DriveLetter, 'Z'},
      {R"(\\.\a)", Kind::DriveLetter, 'A'},
      // Everything else is a disk path.
      {"/dev/sdb", Kind::DiskPath, 0},
      {R"(\\.\PhysicalDrive1)", Kind::DiskPath, 0},
      {R"(\\.\G:\)", Kind::DiskPath, 0},
      {R"(\\.\)", Kind::DiskPath, 0},
      {"GH:", Kind::DiskPath, 0},
      {"1:", Kind::DiskPath, 0},
      {"G::", Kind::DiskPath, 0},
      {"simulator", Kind::DiskPath, 0},
      {"SIM:chip=0x73", Kind::DiskPath, 0},
      {"sdb", Kind::DiskPath, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto name = ParseDeviceName(c.text, error);
    ASSERT_TRUE(name) << error;
    EXPECT_EQ(name->kind, c.kind);
    EXPECT_EQ(name->letter, c.letter);
    EXPECT_EQ(name->text, c.text);
    EXPECT_TRUE(error.empty()) << error;
  }
}

TEST(DeviceName, AnEmptyNameNamesNothing) {
  std::string error;
  EXPECT_FALSE(ParseDeviceName("", error));
  EXPECT_EQ(error, "the device name is empty");
}

TEST(DeviceName, ALetterIsWrittenWithItsColon) {
  EXPECT_EQ(DriveLetterText('G'), "G:");
}

}  // namespace
}  // namespace kma::platform
