// The Win32 back ends of the Remover's system interfaces, against wine's registry, profile
// functions and SetupAPI. Everything a test makes is removed again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/utf16_text.h"
#include "platform/win32/win32_device_list.h"
#include "platform/win32/win32_profile_reader.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_windows_directory.h"
#include "remover/registry_purge.h"
#include "tests/remover/win32_test_support.h"

namespace kma::remover {
namespace {

using platform::win32::Narrow;
using platform::win32::Widen;
using namespace testing;

// Every key these tests make lies below this one, so deleting it in both views cleans up after all
// of them.
constexpr wchar_t TEST_ROOT[] = L"SOFTWARE\\KmaRemoverBackendTest";

class Win32RegistryTest : public ::testing::Test {
 protected:
  // Registry keys outlive the process, so what a broken-off run left behind is cleared before the
  // test as well as after it.
  void SetUp() override { TearDown(); }
  void TearDown() override {
    DeleteMachineTree(TEST_ROOT, VIEW_32);
    DeleteMachineTree(TEST_ROOT, VIEW_64);
  }

  platform::win32::Win32MachineRegistry registry_;
};

TEST_F(Win32RegistryTest, AMissingKeyIsNotOpenedAndNotCreated) {
  const std::wstring path = std::wstring(TEST_ROOT) + L"\\Absent\\Child";

  EXPECT_EQ(registry_.OpenKey(Narrow(path)), nullptr);
  // Deleting a tree that is not there must do nothing. The checks below look at the root rather
  // than at the child, so a parent created on the way would show up too.
  DeleteRegistryTree(registry_, Narrow(path));

  EXPECT_FALSE(MachineKeyExists(TEST_ROOT, VIEW_32));
  EXPECT_FALSE(MachineKeyExists(TEST_ROOT, VIEW_64));
}

TEST_F(Win32RegistryTest, CountsAndNamesSubKeysInUtf8) {
  const std::wstring root = std::wstring(TEST_ROOT) + L"\\Names";
  ASSERT_TRUE(CreateMachineKey(root + L"\\\u64AD\u653E\u5668", VIEW_32));
  ASSERT_TRUE(CreateMachineKey(root + L"\\Plain", VIEW_32));

  const auto key = registry_.OpenKey(Narrow(root));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->SubKeyCount(), 2u);
  // A missing name becomes "?" and fails the comparison with a readable text instead of reading an
  // empty optional. The order of enumeration is left open.
  std::vector<std::string> names{key->SubKeyName(0).value_or("?"),
                                 key->SubKeyName(1).value_or("?")};
  EXPECT_THAT(names,
              ::testing::UnorderedElementsAre("\xE6\x92\xAD\xE6\x94\xBE\xE5\x99\xA8", "Plain"));
  // Indexes run from 0, so with two sub-keys 2 is the first one past the end.
  EXPECT_EQ(key->SubKeyName(2), std::nullopt);
  EXPECT_FALSE(registry_.DeleteKey(Narrow(root)));  // it still has sub-keys
}

TEST_F(Win32RegistryTest, DeletesWideDeepAndLongTreesInThe32BitViewOnly) {
  const std::wstring root = std::wstring(TEST_ROOT) + L"\\Player";
  // Indexes move up when a key is deleted, so a loop that deletes while counting upwards would
  // skip keys. A wide level brings that out.
  constexpr int SUB_KEYS = 1100;
  for (int i = 0; i < SUB_KEYS; ++i) {
    ASSERT_TRUE(CreateMachineKey(root + L"\\Wide\\K" + std::to_wstring(i), VIEW_32));
  }
  // 255 characters is the longest name a key may have. The whole path comes to 37 + 201 + 256 +
  // 256 = 750 characters, far beyond a buffer of MAX_PATH.
  const std::wstring deepest = root + L"\\" + std::wstring(200, L'a') + L"\\" +
                               std::wstring(255, L'b') + L"\\" + std::wstring(255, L'c');
  ASSERT_GT(deepest.size(), 700u);
  ASSERT_TRUE(CreateMachineKey(deepest, VIEW_32));
  ASSERT_TRUE(CreateMachineKey(root + L"\\\u64AD\u653E\u5668\\Sub", VIEW_32));
  // Without a backslash this is the sibling key PlayerNeighbour, not a child of Player. A deletion
  // that went by the beginning of the path text would take it along.
  ASSERT_TRUE(SetMachineValue(root + L"Neighbour", VIEW_32, L"v", L"kept"));
  // The same path in the 64-bit view belongs to 64-bit programs and stays.
  ASSERT_TRUE(SetMachineValue(root + L"\\Wide", VIEW_64, L"v", L"64-bit"));

  DeleteRegistryTree(registry_, Narrow(root));

  EXPECT_FALSE(MachineKeyExists(root, VIEW_32));
  EXPECT_EQ(MachineValue(root + L"Neighbour", VIEW_32, L"v"), L"kept");
  EXPECT_EQ(MachineValue(root + L"\\Wide", VIEW_64, L"v"), L"64-bit");
}

class Win32ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // GetTempPathW ends its result with a backslash, so the file name can follow directly.
    path_ = std::wstring(folder) + L"kma_remover_profile_test.ini";
  }
  void TearDown() override { DeleteFileW(path_.c_str()); }

  // Writes the file in UTF-16 with its byte-order mark, which the profile functions read as
  // such on every system code page.
  void Write(const std::wstring& text) {
    std::string bytes = "\xFF\xFE";
    // wchar_t has two bytes on Windows, so the characters in memory already are the UTF-16 text
    // that the byte-order mark announces.
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    ASSERT_TRUE(WriteFileBytes(path_, bytes));
  }

  std::wstring path_;
  platform::win32::Win32ProfileReader profile_;
};

TEST_F(Win32ProfileTest, OpensOnlyAnExistingFileThatOthersLetItRead) {
  EXPECT_FALSE(profile_.CanOpenForReading(Narrow(path_)));
  Write(L"[CurrentDev]\r\nDevNo=KMA\r\n");
  EXPECT_TRUE(profile_.CanOpenForReading(Narrow(path_)));

  // This handle shares reading, so a second reader must still get in.
  const HANDLE reader = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(profile_.CanOpenForReading(Narrow(path_)));
  CloseHandle(reader);

  // A share mode of 0 shuts out every other open until the handle is closed. The file exists all
  // the while, so a check for mere existence would give the wrong answer here.
  const HANDLE exclusive = CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(profile_.CanOpenForReading(Narrow(path_)));
  CloseHandle(exclusive);
}

TEST_F(Win32ProfileTest, ReadsWholeValuesWithoutRegardToTheCaseOfNames) {
  // 616 characters in all, more than a first buffer of 260 can take.
  const std::wstring longPath = L"SOFTWARE\\Vendor\\" + std::wstring(600, L'x');
  Write(L"[CurrentDev]\r\nDevNo=KMA\r\n[kmaKEY]\r\nnum=7\r\nNum1=" + longPath +
        L"\r\nNum2=\u64AD\u653E\u5668\r\nNum3=\r\nNum4=many\r\n");
  const std::string path = Narrow(path_);

  EXPECT_EQ(profile_.ReadString(path, "currentdev", "DEVNO", ""), "KMA");
  EXPECT_EQ(profile_.ReadString(path, "KMAKEY", "Num1", ""), Narrow(longPath));
  EXPECT_EQ(profile_.ReadString(path, "KMAKEY", "Num2", ""),
            "\xE6\x92\xAD\xE6\x94\xBE\xE5\x99\xA8");
  EXPECT_EQ(profile_.ReadString(path, "KMAKEY", "Num3", "default"), "");
  EXPECT_EQ(profile_.ReadString(path, "KMAKEY", "Num9", ""), "");
  EXPECT_EQ(profile_.ReadString(path, "NoSection", "Num1", "default"), "default");
  EXPECT_EQ(profile_.ReadInt(path, "KMAKEY", "Num", 5), 7);
  EXPECT_EQ(profile_.ReadInt(path, "PIDVID", "Num", 5), 5);
  // A value that is there but does not begin with a number reads as 0, not as the default 5.
  EXPECT_EQ(profile_.ReadInt(path, "KMAKEY", "Num4", 5), 0);
}

// A buffer of 260 holds 259 characters and the terminator, and the profile function reports 259
// for a value it cut as well as for one that just fits. A reader that mistakes one for the other
// fails at 259 or 260; 519 and 520 are the same pair after the first doubling.
TEST_F(Win32ProfileTest, ReadsValuesWholeAroundTheSizesOfItsBuffer) {
  // The buffer starts at 260 characters and doubles: lengths on both sides of every step.
  const std::size_t kLengths[] = {258, 259, 260, 261, 518, 519, 520, 521, 1040};
  std::wstring text = L"[KMAKEY]\r\n";
  for (const std::size_t length : kLengths) {
    // Each name carries its own length, so a value returned for the wrong name has the wrong size
    // and is noticed.
    text += L"Num" + std::to_wstring(length) + L"=" + std::wstring(length, L'k') + L"\r\n";
  }
  Write(text);
  for (const std::size_t length : kLengths) {
    EXPECT_EQ(profile_.ReadString(Narrow(path_), "KMAKEY", "Num" + std::to_string(length), ""),
              std::string(length, 'k'))
        << length;
  }
}

TEST(Win32WindowsDirectoryTest, IsTheDirectoryTheSystemReports) {
  wchar_t expected[MAX_PATH] = {};
  ASSERT_NE(GetWindowsDirectoryW(expected, MAX_PATH), 0u);
  platform::win32::Win32WindowsDirectory directory;
  EXPECT_EQ(directory.Path(), Narrow(expected));
}

class Win32DeviceListTest : public ::testing::Test {
 protected:
  // A registered device stays in the system after the process ends, so leftovers are removed on
  // both sides of a test.
  void SetUp() override { RemoveTestDevices(); }
  void TearDown() override { RemoveTestDevices(); }

  // The index of the device in the list, or -1.
  static int IndexOf(const std::wstring& instanceId) {
    // The test uses this index in the list of manager_ as well. That holds as long as both lists
    // take in all devices in the same order and no device comes or goes between the two.
    const std::vector<ListedDevice> devices = ListDevices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (devices[i].instanceId == instanceId) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  platform::win32::Win32DeviceManager manager_;
};

TEST_F(Win32DeviceListTest, ReadsHardwareIdsInTwoStepsAndRemovesTheDevice) {
  const std::wstring withIds = CreateRootDevice({L"USB\\VID_0A11&PID_2700", L"USB\\Class_08"});
  const std::wstring withoutIds = CreateRootDevice({});
  ASSERT_FALSE(withIds.empty());
  ASSERT_FALSE(withoutIds.empty());
  const int index = IndexOf(withIds);
  const int bareIndex = IndexOf(withoutIds);
  ASSERT_GE(index, 0);
  ASSERT_GE(bareIndex, 0);

  {
    const auto devices = manager_.ListAllDevices();
    ASSERT_NE(devices, nullptr);
    ASSERT_TRUE(devices->HasDevice(static_cast<std::uint32_t>(index)));
    // The size of the list is the first index past its end.
    EXPECT_FALSE(devices->HasDevice(static_cast<std::uint32_t>(ListDevices().size())));

    std::size_t required = 0;
    // The first step passes no buffer and learns the size in bytes, which the second step then
    // provides.
    EXPECT_EQ(devices->ReadHardwareIds(index, {}, required),
              platform::PropertyRead::BufferTooSmall);
    // The count is given because the text contains zeros, at the first of which a plain
    // constructor would stop. It is 21 + 1 for the first ID, 12 + 1 for the second and 1 to end
    // the list: 36.
    const std::wstring expected(L"USB\\VID_0A11&PID_2700\0USB\\Class_08\0\0", 36);
    ASSERT_EQ(required, expected.size() * sizeof(wchar_t));
    std::vector<std::byte> buffer(required);
    std::size_t used = 0;
    EXPECT_EQ(devices->ReadHardwareIds(index, buffer, used), platform::PropertyRead::Read);
    EXPECT_EQ(used, required);
    EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), required), 0);

    std::size_t unused = 0;
    // A device without the property must be told apart from one whose buffer was too small, or a
    // caller would go on to the second step with nothing to read.
    EXPECT_EQ(devices->ReadHardwareIds(bareIndex, {}, unused),
              platform::PropertyRead::NoSuchProperty);

    EXPECT_TRUE(devices->Remove(static_cast<std::uint32_t>(index)));
  }
  // A new enumeration, made after the manager's list has gone out of scope, shows that the device
  // left the system and not just that list. The second device proves that nothing else was taken
  // with it.
  EXPECT_EQ(IndexOf(withIds), -1);
  EXPECT_GE(IndexOf(withoutIds), 0);
}

}  // namespace
}  // namespace kma::remover
