#include "simulator/flash_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "simulator/simulated_player.h"
#include "tests/simulator/player_requests.h"

namespace kma::sim {
namespace {

using testing::Filled;
using testing::Sector;

// A folder of the test's own under the system's temporary folder, removed afterwards.
class FlashFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A random tail too: the same test may run at the same time in another build tree.
    folder_ = std::filesystem::temp_directory_path() /
              (std::string("kma-sim-") + info->name() + "-" +
               std::to_string(std::hash<std::string>{}(info->test_suite_name())) + "-" +
               std::to_string(std::random_device{}()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

TEST_F(FlashFileTest, KeepsThePlayerBetweenRuns) {
  const std::string path = PathOf("player.flash");
  const std::string device = "sim:chip=0x73,bad=900,file=" + path;
  std::string error;
  Sector pattern;
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i);
  const std::uint32_t sector = 600 * 32 + 5;
  {
    auto player = OpenSimulatedPlayer(device, error);
    ASSERT_NE(player, nullptr) << error;
    ASSERT_EQ(testing::WriteSector(*player, sector, pattern), 1);
    player->Flash().MarkBlockBad(601);  // a grown bad block is kept as well
    player->Close();
    EXPECT_EQ(player->SaveError(), "");
  }
  ASSERT_EQ(std::filesystem::file_size(path), 32768u * 528u);

  // The file is the raw dump: data then spare, 528 bytes a sector, in address order.
  std::ifstream raw(path, std::ios::binary);
  std::array<char, 528> bytes{};
  raw.seekg(std::streamoff{sector} * 528);
  ASSERT_TRUE(raw.read(bytes.data(), bytes.size()));
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[200]), pattern[200]);
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[512 + 5]), 0xFF);
  raw.seekg(std::streamoff{900 * 32 + 1} * 528);
  ASSERT_TRUE(raw.read(bytes.data(), bytes.size()));
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[512 + 5]), 0x00);

  // A second run finds the flash as the first left it, without formatting it.
  auto again = OpenSimulatedPlayer(device, error);
  ASSERT_NE(again, nullptr) << error;
  Sector read{};
  ASSERT_EQ(testing::ReadSector(*again, sector, read), 1);
  EXPECT_EQ(read, pattern);
  EXPECT_TRUE(again->Flash().IsBlockBad(900));
  EXPECT_TRUE(again->Flash().IsBlockBad(601));
  const auto decoded = testing::DecodeSystemArea(*again, again->Flash().Geometry());
  EXPECT_EQ(decoded.kernelBlock, 1u);
  EXPECT_EQ(decoded.storedChecksum, decoded.computedChecksum);
  EXPECT_FALSE(again->Firmware().LastLayout().has_value());  // no format ran
}

// A player that was only identified (a station that leaves it alone) keeps its file as it was;
// one that was written saves it.
TEST_F(FlashFileTest, OnlyAPlayerWhoseFlashChangedIsSaved) {
  const std::string path = PathOf("player.flash");
  const std::string device = "sim:chip=0x73,file=" + path;
  std::string error;
  OpenSimulatedPlayer(device, error)->Close();  // a new player is saved
  ASSERT_TRUE(std::filesystem::exists(path)) << error;
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
  // As the file system keeps it (Windows keeps times in steps of 100 ns).
  const auto before = std::filesystem::last_write_time(path);
  {
    auto player = OpenSimulatedPlayer(device, error);
    ASSERT_NE(player, nullptr) << error;
    testing::Spare spare{};
    Sector data{};
    EXPECT_EQ(testing::ReadSpare(*player, 0, spare), 1);
    EXPECT_EQ(testing::ReadSector(*player, 32, data), 1);
    player->Close();
  }
  EXPECT_EQ(std::filesystem::last_write_time(path), before) << "a look rewrote the file";
  {
    auto player = OpenSimulatedPlayer(device, error);
    ASSERT_NE(player, nullptr) << error;
    EXPECT_EQ(testing::EraseBlock(*player, 600 * 32), 1);
    player->Close();
  }
  EXPECT_NE(std::filesystem::last_write_time(path), before);
}

TEST_F(FlashFileTest, FileOfTheWrongSizeIsAClearError) {
  const std::string path = PathOf("short.flash");
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(1000, '\xFF');
  }
  std::string error;
  EXPECT_EQ(OpenSimulatedPlayer("sim:file=" + path, error), nullptr);
  EXPECT_NE(error.find("1000 bytes"), std::string::npos) << error;
  EXPECT_NE(error.find("17301504"), std::string::npos) << error;
  EXPECT_EQ(std::filesystem::file_size(path), 1000u);  // left as it was
}

TEST_F(FlashFileTest, FileOfAnotherChipIsRefused) {
  const std::string path = PathOf("small.flash");
  std::string error;
  auto small = OpenSimulatedPlayer("sim:chip=0x73,file=" + path, error);
  ASSERT_NE(small, nullptr) << error;
  small->Close();
  EXPECT_EQ(OpenSimulatedPlayer("sim:chip=0x73,chips=2,file=" + path, error), nullptr);
  EXPECT_NE(error.find("bytes"), std::string::npos) << error;
}

TEST_F(FlashFileTest, FailedSaveIsReported) {
  NandFlash flash(0x73);
  std::string error;
  EXPECT_FALSE(SaveFlashFile(PathOf("missing-folder/player.flash"), flash, error));
  EXPECT_NE(error.find("missing-folder"), std::string::npos) << error;
  // A player is not opened on a file it could never save: the lock beside it cannot be made.
  EXPECT_EQ(OpenSimulatedPlayer("sim:file=" + PathOf("missing-folder/p.flash"), error), nullptr);
  EXPECT_NE(error.find("missing-folder/p.flash"), std::string::npos) << error;
}

TEST_F(FlashFileTest, SaveThatFailsLeavesTheOldFileAsItWas) {
  const std::string path = PathOf("kept.flash");
  NandFlash old(0x73);
  ASSERT_TRUE(old.ProgramSector(100, Filled(0x11)));
  std::string error;
  ASSERT_TRUE(SaveFlashFile(path, old, error)) << error;
  // The new contents cannot be written beside the file.
  std::filesystem::create_directory(path + ".partial");
  NandFlash changed(0x73);
  ASSERT_TRUE(changed.ProgramSector(100, Filled(0x22)));
  EXPECT_FALSE(SaveFlashFile(path, changed, error));
  EXPECT_NE(error.find("kept.flash"), std::string::npos) << error;
  NandFlash loaded(0x73);
  ASSERT_TRUE(LoadFlashFile(path, loaded, error)) << error;
  Sector data{};
  ASSERT_TRUE(loaded.ReadSector(100, data));
  EXPECT_EQ(data, Filled(0x11));
  std::filesystem::remove(path + ".partial");
  EXPECT_TRUE(SaveFlashFile(path, changed, error)) << error;
  EXPECT_FALSE(std::filesystem::exists(path + ".partial"));
}

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST_F(FlashFileTest, AFileOfAnotherChipOfTheSameSizeIsRefusedAndKept) {
  // Pairs of players whose flash files have the same size.
  struct Case {
    const char* made;
    const char* opened;
    const char* mentions;
  };
  for (const Case c : {Case{"chip=0x73,chips=2", "chip=0x75", "chip 0x73, not 0x75"},
                       Case{"chip=0x75", "chip=0x73,chips=2", "chip 0x75, not 0x73"}}) {
    SCOPED_TRACE(c.made);
    const std::string path = PathOf("other-chip.flash");
    std::filesystem::remove(path);
    std::string error;
    auto made = OpenSimulatedPlayer(std::string("sim:") + c.made + ",file=" + path, error);
    ASSERT_NE(made, nullptr) << error;
    made->Close();
    ASSERT_EQ(made->SaveError(), "");
    const std::string bytes = Contents(path);

    EXPECT_EQ(OpenSimulatedPlayer(std::string("sim:") + c.opened + ",file=" + path, error),
              nullptr);
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_TRUE(Contents(path) == bytes);
    // The same chip opens it.
    EXPECT_NE(OpenSimulatedPlayer(std::string("sim:") + c.made + ",file=" + path, error), nullptr)
        << error;
  }
}

TEST_F(FlashFileTest, ErasedBlocksStayUnallocatedAfterLoading) {
  const std::string path = PathOf("sparse.flash");
  NandFlash flash(0xF1);
  ASSERT_TRUE(flash.ProgramSector(70000, Filled(0x42)));
  std::string error;
  ASSERT_TRUE(SaveFlashFile(path, flash, error)) << error;
  NandFlash loaded(0xF1);
  ASSERT_TRUE(LoadFlashFile(path, loaded, error)) << error;
  EXPECT_EQ(loaded.AllocatedBlockCount(), 1u);
  Sector data{};
  ASSERT_TRUE(loaded.ReadSector(70000, data));
  EXPECT_EQ(data, Filled(0x42));
}

}  // namespace
}  // namespace kma::sim
