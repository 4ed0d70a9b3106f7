/*
 * Runs the whole remover job against fake system parts and checks what it did to them. The
 * fixture's fakes write to one shared journal, so a test can check the order of calls across the
 * settings file, the device list and the registry as well as the end state. Tests fill the profile
 * first, call RunRemoverJob once, then compare the journal, the surviving keys, the removed
 * devices and the printed text. The last tests check the path and section name builders on their
 * own.
 */
#include "remover/remover_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "remover/remove_ini.h"
#include "tests/remover/fake_system.h"

namespace kma::remover {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MultiString;

class RemoverJobTest : public ::testing::Test {
 protected:
  // Device 0 carries the ID that the tests' prefixes match, and device 1 is a bystander that must
  // survive. Adding a key also creates its parents, so these three calls leave six keys: SOFTWARE,
  // Vendor, One, One\Sub, Two and Three.
  RemoverJobTest() {
    devices_.devices.push_back(
        testing::DeviceWithProperty(MultiString({u"USB\\VID_0A11&PID_2700&REV_0100"})));
    devices_.devices.push_back(testing::DeviceWithProperty(MultiString({u"USB\\VID_FFFF"})));
    registry_.Add("SOFTWARE\\Vendor\\One\\Sub");
    registry_.Add("SOFTWARE\\Vendor\\Two");
    registry_.Add("SOFTWARE\\Vendor\\Three");
  }

  // The journal without its key-by-key registry entries: reads, the device walk and one
  // "tree <path>" per configured key whose deletion began.
  std::vector<std::string> Steps() const {
    std::vector<std::string> steps;
    std::string lastTree;
    for (const std::string& entry : journal_) {
      if (entry.rfind("open ", 0) == 0) {
        const std::string path = entry.substr(5);
        // A key opened below the current tree belongs to the same deletion: after
        // SOFTWARE\Vendor\One, opening SOFTWARE\Vendor\One\Sub adds no step. The appended
        // backslash keeps a sibling such as SOFTWARE\Vendor\One2 from passing as a child.
        if (lastTree.empty() || path.rfind(lastTree + "\\", 0) != 0) {
          lastTree = path;
          steps.push_back("tree " + path);
        }
      } else if (entry.rfind("close ", 0) != 0 && entry.rfind("delete ", 0) != 0) {
        // Whatever is not an open, close or delete entry passes through unchanged, so an
        // unexpected kind of call makes an exact comparison fail instead of vanishing.
        steps.push_back(entry);
      }
    }
    return steps;
  }

  // Declared ahead of the fakes that are initialised with it, since members are built in
  // declaration order and destroyed in reverse. The Windows directory fake does not get it, so
  // asking for that directory leaves no entry.
  testing::Journal journal_;
  testing::FakeWindowsDirectory windowsDirectory_;
  testing::FakeProfile profile_{journal_};
  testing::FakeDeviceManager devices_{journal_};
  testing::FakeRegistry registry_{journal_};
  std::string output_;
  std::vector<std::string> messages_;
  // Last of the members, because it is built from the fakes above. Text pieces are joined exactly
  // as they arrive, so line breaks in the expected output come from the job, while each message
  // box stays a separate element.
  RemoverSystem system_{windowsDirectory_,
                        profile_,
                        devices_,
                        registry_,
                        [this](std::string_view text) { output_ += text; },
                        [this](std::string_view text) { messages_.emplace_back(text); }};
};

TEST_F(RemoverJobTest, ReadsInOrderAndFinishesEachTreeBeforeReadingTheNextKey) {
  profile_.Set("CurrentDev", "DevNo", "KMA");
  // Lower case on purpose: the prefix still has to match the upper-case ID of device 0.
  profile_.Set("KMAPIDVID", "Num1", "usb\\vid_0a11");
  profile_.Set("KMAPIDVID", "Num2", "KMA\\PLAYER");
  profile_.Set("KMAKEY", "Num", "2");
  profile_.Set("KMAKEY", "Num1", "SOFTWARE\\Vendor\\One");
  profile_.Set("KMAKEY", "Num2", "SOFTWARE\\Vendor\\Two");

  EXPECT_EQ(RunRemoverJob(system_), JobOutcome::Done);

  EXPECT_THAT(Steps(),
              ElementsAre("check C:\\WINDOWS\\SetupMP3\\Remove.ini", "read [CurrentDev] DevNo",
                          "read [KMAPIDVID] Num1", "read [KMAPIDVID] Num2", "list devices",
                          "remove device 0", "read [KMAKEY] Num", "read [KMAKEY] Num1",
                          "tree SOFTWARE\\Vendor\\One", "read [KMAKEY] Num2",
                          "tree SOFTWARE\\Vendor\\Two"));
  // Sub went with its parent One, the shared parent Vendor stays, and Three stays because no
  // setting names it.
  EXPECT_THAT(registry_.AllPaths(),
              ElementsAre("SOFTWARE", "SOFTWARE\\Vendor", "SOFTWARE\\Vendor\\Three"));
  EXPECT_EQ(output_,
            "Compare device ID: [USB\\VID_0A11&PID_2700&REV_0100]\n"
            "Compare device ID: [USB\\VID_FFFF]\n");
  EXPECT_THAT(messages_, IsEmpty());
}

TEST_F(RemoverJobTest, MissingFileReadsAndChangesNothing) {
  profile_.readablePath = "elsewhere";
  // A key that exists in the registry, so a job that read on regardless would leave further
  // entries in the journal.
  profile_.Set("KEY", "Num1", "SOFTWARE\\Vendor\\One");

  EXPECT_EQ(RunRemoverJob(system_), JobOutcome::RemoveIniMissing);

  EXPECT_THAT(journal_, ElementsAre("check C:\\WINDOWS\\SetupMP3\\Remove.ini"));
  EXPECT_THAT(messages_, IsEmpty());
  EXPECT_EQ(output_, "");
}

TEST_F(RemoverJobTest, NoWindowsDirectoryCountsAsAMissingFile) {
  windowsDirectory_.path.reset();

  EXPECT_EQ(RunRemoverJob(system_), JobOutcome::RemoveIniMissing);
  EXPECT_THAT(journal_, IsEmpty());
}

TEST_F(RemoverJobTest, WithoutCurrentDevTheSectionsAreNamedPidvidAndKey) {
  profile_.Set("PIDVID", "Num1", "USB\\VID_0A11");
  // The odd casing shows that section and entry names are found regardless of case.
  profile_.Set("key", "num", "1");
  profile_.Set("KEY", "NUM1", "SOFTWARE\\Vendor\\Two");

  RunRemoverJob(system_);

  EXPECT_THAT(devices_.removed, ElementsAre(0u));
  EXPECT_FALSE(registry_.Exists("SOFTWARE\\Vendor\\Two"));
  EXPECT_TRUE(registry_.Exists("SOFTWARE\\Vendor\\One"));
}

TEST_F(RemoverJobTest, EmptyFileListsEveryIdAndReadsFiveEmptyKeys) {
  RunRemoverJob(system_);

  EXPECT_THAT(Steps(),
              ElementsAre("check C:\\WINDOWS\\SetupMP3\\Remove.ini", "read [CurrentDev] DevNo",
                          "read [PIDVID] Num1", "read [PIDVID] Num2", "list devices",
                          "read [KEY] Num", "read [KEY] Num1", "read [KEY] Num2", "read [KEY] Num3",
                          "read [KEY] Num4", "read [KEY] Num5"));
  EXPECT_EQ(output_,
            "Compare device ID: [USB\\VID_0A11&PID_2700&REV_0100]\n"
            "Compare device ID: [USB\\VID_FFFF]\n");
  // An empty string is a prefix of every ID, so an unset prefix has to count as matching nothing,
  // or both devices would go.
  EXPECT_THAT(devices_.removed, IsEmpty());
  EXPECT_EQ(registry_.AllPaths().size(), 6u);
}

struct CountCase {
  const char* name;
  const char* count;
  // In the order of the path list in the test body, not of deletion: with count 10, Three (Num3)
  // is deleted before Two (Num7), yet Two is listed first.
  std::vector<std::string> deleted;
};

class KeyCountTest : public RemoverJobTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(KeyCountTest, NumberedKeysUpToTheCountAreDeletedAndGapsSkipped) {
  profile_.Set("KEY", "Num", GetParam().count);
  profile_.Set("KEY", "Num1", "SOFTWARE\\Vendor\\One");
  profile_.Set("KEY", "Num3", "SOFTWARE\\Vendor\\Three");
  profile_.Set("KEY", "Num7", "SOFTWARE\\Vendor\\Two");

  RunRemoverJob(system_);

  std::vector<std::string> deleted;
  for (const char* path :
       {"SOFTWARE\\Vendor\\One", "SOFTWARE\\Vendor\\Two", "SOFTWARE\\Vendor\\Three"}) {
    if (!registry_.Exists(path)) {
      deleted.push_back(path);
    }
  }
  EXPECT_EQ(deleted, GetParam().deleted);
}

// A count that is present but not a number acts as zero, unlike a missing one, which gives five
// reads. The largest case is the top of a signed 32-bit integer. GoogleTest builds test names from
// the case names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCountTest,
    ::testing::Values(
        CountCase{"Zero", "0", {}}, CountCase{"Negative", "-2", {}},
        CountCase{"NotANumber", "many", {}}, CountCase{"One", "1", {"SOFTWARE\\Vendor\\One"}},
        CountCase{"LargerThanPresent",
                  "10",
                  {"SOFTWARE\\Vendor\\One", "SOFTWARE\\Vendor\\Two", "SOFTWARE\\Vendor\\Three"}},
        CountCase{"Largest",
                  "2147483647",
                  {"SOFTWARE\\Vendor\\One", "SOFTWARE\\Vendor\\Two", "SOFTWARE\\Vendor\\Three"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoverJobTest, ADamagedKeyCountEndsAfterABoundedNumberOfReads) {
  profile_.Set("KEY", "Num", "2147483647");
  profile_.Set("KEY", "Num1024", "SOFTWARE\\Vendor\\One");
  profile_.Set("KEY", "Num1025", "SOFTWARE\\Vendor\\Two");
  RunRemoverJob(system_);
  const auto reads = std::count_if(journal_.begin(), journal_.end(), [](const std::string& entry) {
    return entry.rfind("read [KEY] Num", 0) == 0;
  });
  // The extra one is the read of Num itself, which the search text also matches. With the limit at
  // 1024, Num1024 is still deleted and Num1025 is never reached.
  EXPECT_EQ(reads, 1 + MAX_KEY_COUNT);
  EXPECT_FALSE(registry_.Exists("SOFTWARE\\Vendor\\One"));
  EXPECT_TRUE(registry_.Exists("SOFTWARE\\Vendor\\Two"));
}

// A Remove.ini aimed at the whole system: every device of a bus, a whole branch of the registry,
// a hive of Windows. Each such setting is skipped with a line, no box, and the rest is done.
TEST_F(RemoverJobTest, SettingsAimedAtTheWholeSystemAreSkippedWithALineEach) {
  registry_.Add("SYSTEM\\CurrentControlSet\\Services");
  profile_.Set("PIDVID", "Num1", "USB");
  profile_.Set("PIDVID", "Num2", "USB\\VID_0A11");
  profile_.Set("KEY", "Num", "4");
  profile_.Set("KEY", "Num1", "SOFTWARE");
  profile_.Set("KEY", "Num2", "SYSTEM\\CurrentControlSet");
  // An acceptable key between refused ones proves that a refusal skips one setting and does not
  // end the loop.
  profile_.Set("KEY", "Num3", "SOFTWARE\\Vendor\\Two");
  profile_.Set("KEY", "Num4", "SOFTWARE\\");

  EXPECT_EQ(RunRemoverJob(system_), JobOutcome::Done);

  EXPECT_THAT(devices_.removed, ElementsAre(0u));
  EXPECT_THAT(registry_.AllPaths(),
              ElementsAre("SOFTWARE", "SOFTWARE\\Vendor", "SOFTWARE\\Vendor\\One",
                          "SOFTWARE\\Vendor\\One\\Sub", "SOFTWARE\\Vendor\\Three", "SYSTEM",
                          "SYSTEM\\CurrentControlSet", "SYSTEM\\CurrentControlSet\\Services"));
  EXPECT_EQ(output_,
            "Skipped hardware-ID prefix [USB]: it names no vendor and would remove the devices "
            "of every maker\n"
            "Compare device ID: [USB\\VID_0A11&PID_2700&REV_0100]\n"
            "Compare device ID: [USB\\VID_FFFF]\n"
            "Skipped key [SOFTWARE]: a key path of fewer than two parts would delete a whole "
            "branch of the registry\n"
            "Skipped key [SYSTEM\\CurrentControlSet]: it is or holds "
            "SYSTEM\\CurrentControlSet\\Services, which Windows keeps for itself\n"
            "Skipped key [SOFTWARE\\]: a key path of fewer than two parts would delete a whole "
            "branch of the registry\n");
  EXPECT_THAT(messages_, IsEmpty());
}

TEST(RemoveIniNames, PathAndSectionsFollowTheDeviceName) {
  EXPECT_EQ(RemoveIniPath("C:\\WINNT"), "C:\\WINNT\\SetupMP3\\Remove.ini");
  EXPECT_EQ(PrefixSection("KMA2700"), "KMA2700PIDVID");
  EXPECT_EQ(KeySection("KMA2700"), "KMA2700KEY");
  EXPECT_EQ(NumberedKey(12), "Num12");
}

// The directory is longer than the 260 characters of MAX_PATH, so building these names in a fixed
// buffer of that size would cut them short and point at another file or section.
TEST(RemoveIniNames, LongDirectoryAndDeviceNamesAreKeptWhole) {
  const std::string directory = "D:\\" + std::string(300, 'w');
  const std::string device(400, 'd');
  EXPECT_EQ(RemoveIniPath(directory), directory + "\\SetupMP3\\Remove.ini");
  EXPECT_EQ(PrefixSection(device), device + "PIDVID");
  EXPECT_EQ(KeySection(device), device + "KEY");
}

}  // namespace
}  // namespace kma::remover
