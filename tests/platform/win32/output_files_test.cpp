// Outputs on Windows: the names Windows keeps for devices, the device namespace, folders and
// links are refused; a plain file or a new name is written.

#include "platform/output_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file_store.h"

namespace kma::platform {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

class Win32OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> next{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              ("kma-out-" + std::string(info->name()) + "-" + std::to_string(next++));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
  fs::path folder_;
};

TEST_F(Win32OutputFilesTest, DevicesAndFoldersAreRefused) {
  fs::create_directory(PathOf("folder"));
  struct Case {
    std::string path;
    const char* says;
  };
  const Case cases[] = {
      {"NUL", "names a device, not a plain file"},
      {PathOf("nul.txt"), "names a device, not a plain file"},
      {PathOf("CON"), "names a device, not a plain file"},
      {"conout$", "names a device, not a plain file"},
      {PathOf("COM1.log"), "names a device, not a plain file"},
      {PathOf("lpt9"), "names a device, not a plain file"},
      {"\\\\.\\PhysicalDrive0", "names a device, not a plain file"},
      {"//./C:", "names a device, not a plain file"},
      {PathOf("folder"), "is a folder, not a plain file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    OutputPlace place;
    std::string error;
    EXPECT_FALSE(FindOutputPlace(c.path, place, error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(OpenOutputFile(c.path, error), nullptr);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(BeginFileReplacement(c.path, error), nullptr);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_directory(PathOf("folder")));
  std::string folder;
  std::string error;
  EXPECT_FALSE(FindOutputFolder("NUL", folder, error));
}

TEST_F(Win32OutputFilesTest, NamesThatOnlyLookLikeDevicesAreFiles) {
  for (const char* name : {"console.txt", "nullable", "com10", "lpt0.log", "auxiliary"}) {
    SCOPED_TRACE(name);
    std::string error;
    auto out = OpenOutputFile(PathOf(name), error);
    ASSERT_NE(out, nullptr) << error;
    ASSERT_TRUE(out->Write("x", 1, error)) << error;
    ASSERT_TRUE(out->Close(error)) << error;
    EXPECT_EQ(Contents(PathOf(name)), "x");
  }
}

TEST_F(Win32OutputFilesTest, APlainFileIsEmptiedAndWrittenAndASaveReplacesIt) {
  const std::string file = PathOf("out.txt");
  std::ofstream(file) << "an old content that is longer";
  std::string error;
  auto out = OpenOutputFile(file, error);
  ASSERT_NE(out, nullptr) << error;
  ASSERT_TRUE(out->Write("new", 3, error)) << error;
  ASSERT_TRUE(out->Close(error)) << error;
  EXPECT_EQ(Contents(file), "new");
  auto save = BeginFileReplacement(file, error);
  ASSERT_NE(save, nullptr) << error;
  ASSERT_TRUE(save->Write("saved", 5, error)) << error;
  // A folder put in its place meanwhile is not replaced.
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_FALSE(save->Commit(error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_directory(file));
}

}  // namespace
}  // namespace kma::platform
