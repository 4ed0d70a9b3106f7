#pragma once
// A folder of its own for one test, removed with everything in it when the test ends.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>

namespace kma::test {

class TempFolder {
 public:
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("kma-") + info->test_suite_name() + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    // The test's name alone is not the folder's own: the same test may run at the same time in
    // another build tree on the machine, or twice in one test. A random tail, and a folder that
    // must be new, make it so.
    std::random_device random;
    for (;;) {
      char tail[16];
      std::snprintf(tail, sizeof tail, "-%08x", static_cast<unsigned>(random()));
      path_ = std::filesystem::temp_directory_path() / (name + tail);
      std::error_code ec;
      if (std::filesystem::create_directory(path_, ec)) break;
      EXPECT_FALSE(ec) << path_ << ": " << ec.message();
      if (ec) break;
    }
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  std::string Write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kma::test
