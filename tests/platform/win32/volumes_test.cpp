// The system's drive letters through platform::Volumes: the answers must agree with what the
// system itself says about each letter.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/volumes.h"

namespace kma::platform {
namespace {

using ::testing::HasSubstr;

// The first character of the Windows directory path is taken as its drive letter. The buffer
// starts zeroed, so a failed call yields 0 instead of a stray character.
char SystemDriveLetter() {
  wchar_t folder[MAX_PATH] = {};
  GetWindowsDirectoryW(folder, MAX_PATH);
  return static_cast<char>(folder[0]);
}

// Searches downward from Z and stops at D, so A, B and C are never offered. Returns 0 when every
// letter from D to Z is taken, which callers must check before use.
char FreeLetter() {
  const DWORD present = GetLogicalDrives();
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    if ((present & UnitMaskOf(letter)) == 0) return letter;
  }
  return 0;
}

TEST(SystemVolumesTest, TheSystemDriveIsFixedAndAnswersTheFreeSpaceQuery) {
  const auto volumes = OpenSystemVolumes();
  const char letter = SystemDriveLetter();
  EXPECT_EQ(volumes->TypeOf(letter), DriveType::Fixed);
  DiskSpace space;
  std::string reason;
  ASSERT_TRUE(volumes->QueryFreeSpace(letter, space, reason)) << reason;
  EXPECT_GT(space.totalBytes, 0u);
  EXPECT_LE(space.totalFreeBytes, space.totalBytes);
  // The bytes available to the caller can be fewer than the volume's free bytes, because disk
  // quotas limit a single user.
  EXPECT_LE(space.freeBytesAvailable, space.totalFreeBytes);
  EXPECT_EQ(volumes->DevicePath(letter), std::string(R"(\\.\)") + letter + ":");
}

TEST(SystemVolumesTest, ALetterWithoutAVolumeHasNoRootAndNoDevice) {
  const char letter = FreeLetter();
  ASSERT_NE(letter, 0) << "every letter is in use";
  const auto volumes = OpenSystemVolumes();
  EXPECT_EQ(volumes->TypeOf(letter), DriveType::NoRootDir);
  DiskSpace space;
  std::string reason;
  EXPECT_FALSE(volumes->QueryFreeSpace(letter, space, reason));
  EXPECT_THAT(reason, HasSubstr(std::string(1, letter) + ": does not answer: error "));
  EXPECT_EQ(volumes->DevicePath(letter), "");
}

TEST(SystemVolumesTest, AnythingButAnUpperCaseLetterNamesNoDrive) {
  const auto volumes = OpenSystemVolumes();
  // '@' and '[' sit directly before 'A' and after 'Z' in ASCII, so they catch a range check that
  // is off by one.
  for (char c : {'c', '1', '\0', '[', '@', ':'}) {
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_EQ(volumes->TypeOf(c), DriveType::NoRootDir);
    DiskSpace space;
    std::string reason;
    EXPECT_FALSE(volumes->QueryFreeSpace(c, space, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(volumes->DevicePath(c), "");
  }
}

TEST(SystemVolumesTest, DrivesListsEveryLogicalDriveInLetterOrder) {
  const auto volumes = OpenSystemVolumes();
  const auto drives = volumes->Drives();
  UnitMask listed = 0;
  char previous = 0;
  for (const DriveInfo& drive : drives) {
    SCOPED_TRACE(drive.letter);
    // Strictly greater rules out duplicates as well as disorder; starting from 0 lets the first
    // letter pass.
    EXPECT_GT(drive.letter, previous);
    previous = drive.letter;
    listed |= UnitMaskOf(drive.letter);
    const wchar_t root[] = {static_cast<wchar_t>(drive.letter), L':', L'\\', 0};
    // The cast works only while DriveType keeps the numeric values that GetDriveTypeW returns.
    EXPECT_EQ(static_cast<UINT>(drive.type), GetDriveTypeW(root));
    EXPECT_EQ(drive.devicePath, std::string(R"(\\.\)") + drive.letter + ":");
    ULARGE_INTEGER total{};
    if (GetDiskFreeSpaceExW(root, nullptr, &total, nullptr)) {
      EXPECT_EQ(drive.sizeBytes, total.QuadPart);
    } else {
      EXPECT_EQ(drive.sizeBytes, 0u);
    }
  }
  // The mask keeps the low 26 bits, one for each letter from A to Z.
  EXPECT_EQ(listed, GetLogicalDrives() & ((1u << 26) - 1));
  EXPECT_NE(listed & UnitMaskOf(SystemDriveLetter()), 0u);
}

}  // namespace
}  // namespace kma::platform
