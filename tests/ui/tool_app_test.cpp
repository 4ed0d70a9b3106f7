#include <gtest/gtest.h>

#include <cstdlib>

#include "downloader/ui/resource_ids.h"
#include "downloader/ui/station_app.h"
#include "downloader/ui/tool_app.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/tool_dialog_fixture.h"

namespace kma::test {
namespace {

// The marks of this test live in a runtime folder of its own.
class ToolAppTest : public ::testing::Test {
 protected:
  ToolAppTest() {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) oldRuntime_ = old;
    // A runtime folder counts only when it is private.
    std::filesystem::permissions(runtime_.Path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
  }
  ~ToolAppTest() override {
    if (oldRuntime_) {
      ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  ui::ToolEnvironment Environment() {
    ui::ToolEnvironment environment;
    environment.volumes = &volumes_;
    return environment;
  }

  TempFolder runtime_;
  std::optional<std::string> oldRuntime_;
  FakeVolumes volumes_;
  FakeWindowKit kit_{ui::DownloaderResources()};
};

TEST_F(ToolAppTest, RunsTheWindowWhileHoldingTheMark) {
  ui::CToolApp app(kit_, Environment());
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(kit_.modalRuns, std::vector<int>{ui::IDD_TOOL_DIALOG});
  EXPECT_TRUE(app.singleInstance);
  // A second copy finds the mark taken.
  std::unique_ptr<platform::InstanceMark> second;
  std::string error;
  EXPECT_EQ(platform::ClaimSingleInstance(ui::kInstanceName, second, error),
            platform::InstanceClaim::AlreadyRunning);
}

TEST_F(ToolAppTest, ASecondCopyEndsWithoutAWindow) {
  std::unique_ptr<platform::InstanceMark> first;
  std::string error;
  ASSERT_EQ(platform::ClaimSingleInstance(ui::kInstanceName, first, error),
            platform::InstanceClaim::Acquired)
      << error;
  ui::CToolApp app(kit_, Environment());
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(kit_.modalRuns.empty());
  EXPECT_FALSE(app.singleInstance);

  // Once the first copy has gone, the next one runs.
  first.reset();
  ui::CToolApp next(kit_, Environment());
  EXPECT_FALSE(next.InitInstance());
  EXPECT_EQ(kit_.modalRuns, std::vector<int>{ui::IDD_TOOL_DIALOG});
}

TEST_F(ToolAppTest, AMarkThatCannotBeMadeSafelyDoesNotKeepTheUserFromWorking) {
  // Something in the way of the lock file: the window opens all the same, without the mark.
  std::filesystem::create_directory_symlink("/", runtime_.Path() / "ORB_Client_V2.01.lock");
  ui::CToolApp app(kit_, Environment());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(app.InitInstance());
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(kit_.modalRuns, std::vector<int>{ui::IDD_TOOL_DIALOG});
  EXPECT_FALSE(app.singleInstance);
  EXPECT_NE(said.find("a second copy will not be noticed"), std::string::npos) << said;
}

// The station window takes the window's mark: one Downloader at a time, in either mode.
TEST_F(ToolAppTest, TheStationWindowTakesTheSameMark) {
  ui::DownloaderOptions options;
  options.station = true;
  const auto runStation = [&] {
    return ui::RunStationWindow(kit_, options, std::make_unique<FakeVolumes>(), nullptr, {}, {},
                                {});
  };
  {
    // A Downloader window runs: the station ends at once, without a window.
    std::unique_ptr<platform::InstanceMark> window;
    std::string error;
    ASSERT_EQ(platform::ClaimSingleInstance(ui::kInstanceName, window, error),
              platform::InstanceClaim::Acquired)
        << error;
    EXPECT_EQ(runStation(), 0);
    EXPECT_TRUE(kit_.modalRuns.empty());
  }
  // Alone, it opens its window.
  EXPECT_EQ(runStation(), 1);  // no image files: the window says why
  EXPECT_EQ(kit_.modalRuns, std::vector<int>{ui::IDD_STATION_DIALOG});
  // Gone, it leaves the mark to the next copy.
  ui::CToolApp app(kit_, Environment());
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(kit_.modalRuns, (std::vector<int>{ui::IDD_STATION_DIALOG, ui::IDD_TOOL_DIALOG}));
}

}  // namespace
}  // namespace kma::test
