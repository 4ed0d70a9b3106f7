// The station window's logic over the test kit: four simulated players on their tiles, one that
// fails and one pulled out during its run; a close refused while runs go on.

#include "downloader/ui/station_dlg.h"

#include <gtest/gtest.h>

#include "devices/open_device.h"
#include "downloader/image/image_format.h"
#include "downloader/ui/downloader_resources.h"
#include "downloader/ui/resource_ids.h"
#include "station/player_sources.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/fake_window_kit.h"

namespace kma::test {
namespace {

// Compared whole with what the window said, so any change to the dialog's wording must be made
// here too.
constexpr char kCloseWhileRunning[] =
    "正在下载，请等下载结束后再关闭！现在关闭会使播放器的闪存只写了一半，播放器将无法使用。";

// Builds the setup for four simulated players and hands the players back through `players`. The
// folder belongs to the caller because the settings refer to the image files written into it.
ui::StationSetup FourPlayers(TempFolder& folder,
                             std::shared_ptr<station::SimulatedPlayers>& players) {
  // The pattern fills 8,192 bytes; i * 7 is cut to a byte, so i = 37 gives 259 - 256 = 3.
  // PackImage makes 8,704 bytes of it, the size the window is later expected to show.
  std::vector<std::uint8_t> body(8 * 1024);
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
  const auto image = PackImage(body);
  ui::StationSetup setup;
  DownloadSettings& settings = setup.options.settings;
  settings.formatFlag = settings.backupFlag = settings.verifyFlag = 1;
  settings.impmPath = kBuiltInImagePath;
  settings.uitPath = folder.Write("test.uit", image);
  settings.fontPath = folder.Write("test.hzk", image);
  setup.options.endPauseMilliseconds = 0;
  setup.options.openDevice = devices::OpenDeviceOrTellInUse;

  std::vector<station::SimulatedPlayers::Entry> entries;
  std::string error;
  // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a function
  // that returns a setup. The order of these specs is the order of the tiles, sim1 to sim4.
  EXPECT_TRUE(station::SimulatedPlayers::Parse(
      {"sim:chip=0x73,latency-us=100", "sim:chip=0xF1,latency-us=100,fail-after=1500",
       "sim:chip=0x76,latency-us=100,leave-at=40", "sim:chip=0x79,latency-us=100"},
      entries, error))
      << error;
  players = std::make_shared<station::SimulatedPlayers>(std::move(entries));
  // Both callbacks hold the shared pointer by value, so the players live as long as either
  // callback does, even after this function has returned.
  setup.startPlayers = [players](station::Station& station, std::string&) {
    players->Start(station);
    return true;
  };
  setup.stopPlayers = [players] { players->Stop(); };
  return setup;
}

TEST(StationWindow, EachPlayerEndsOnItsTileAndACloseWaitsForTheRuns) {
  TempFolder folder;
  std::shared_ptr<station::SimulatedPlayers> players;
  FakeWindowKit kit(ui::DownloaderResources());
  ui::StationDlg dialog(kit, FourPlayers(folder, players));
  FakeWindow& window = kit.Open(dialog);
  ASSERT_EQ(window.templateId, ui::IDD_STATION_DIALOG);
  EXPECT_NE(window.Control(ui::IDC_STATION_IMAGES).Text().find("UIT   test.uit   8,704 字节"),
            std::string::npos)
      << window.Control(ui::IDC_STATION_IMAGES).Text();

  // A close while runs go on is refused with the Downloader's own words.
  ASSERT_TRUE(window.RunPostedUntil([&] { return dialog.Totals().running > 0; }));
  dialog.OnCancel();
  EXPECT_EQ(window.Messages(), std::vector<std::string>{kCloseWhileRunning});
  EXPECT_FALSE(window.ended);

  ASSERT_TRUE(window.RunPostedUntil([&] {
    const station::Tally& tally = dialog.Totals();
    return tally.done + tally.failed == 4 && tally.running == 0;
  }));
  window.RunPosted();
  FakeControl& grid = window.Control(ui::IDC_STATION_TILES);
  ASSERT_EQ(grid.TileCount(), 4);
  struct Expected {
    const char* name;
    const char* result;  // how the result begins
    ui::ResultColours colours;
    const char* hint;
  };
  const Expected expected[] = {
      {"sim1  0x73", "完成", ui::kDoneColours, "拔下后可写下一台"},
      // A run that wrote and failed: what to do next, whether the player is still in or not.
      {"sim2  0xF1", "失败", ui::kFailedColours, "须完整写入才能使用：请重新插入，再写一次"},
      {"sim3  0x76", "中途拔出", ui::kPulledOutColours, "须完整写入才能使用：请重新插入，再写一次"},
      {"sim4  0x79", "完成", ui::kDoneColours, "拔下后可写下一台"},
  };
  for (int tile = 0; tile < 4; ++tile) {
    const Expected& e = expected[tile];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(grid.TileText(tile, ui::IDC_TILE_NAME), e.name);
    EXPECT_EQ(grid.TileText(tile, ui::IDC_TILE_RESULT).rfind(e.result, 0), 0u)
        << grid.TileText(tile, ui::IDC_TILE_RESULT);
    EXPECT_EQ(grid.TileColours(tile, ui::IDC_TILE_RESULT),
              (FakeControl::Colours{{e.colours.text, e.colours.background}}));
    EXPECT_EQ(grid.TileText(tile, ui::IDC_TILE_HINT), e.hint);
    EXPECT_EQ(grid.TileText(tile, ui::IDC_TILE_TIME).rfind("用时 0:", 0), 0u);
  }
  EXPECT_EQ(grid.TilePosition(0, ui::IDC_TILE_PROGRESS), 100);
  EXPECT_EQ(grid.TileText(0, ui::IDC_TILE_STEP), "状态：已完成");
  // Pulled out at 40 percent: its bar stays where the run was.
  EXPECT_GE(grid.TilePosition(2, ui::IDC_TILE_PROGRESS), 40);
  EXPECT_LT(grid.TilePosition(2, ui::IDC_TILE_PROGRESS), 100);
  EXPECT_EQ(window.Control(ui::IDC_STATION_COUNTS)
                .Text()
                .rfind("完成 2   失败 2   进行中 0   每小时 ", 0),
            0u)
      << window.Control(ui::IDC_STATION_COUNTS).Text();

  // With nothing running the close is taken: the station ends, then the window.
  dialog.OnCancel();
  ASSERT_TRUE(window.RunPostedUntil([&] { return window.ended; }));
  // Read while the window is there: closing it frees it.
  EXPECT_EQ(window.Messages().size(), 1u);
  kit.Close(dialog);
  EXPECT_EQ(dialog.Status(), 1);  // not every run ended done
}

TEST(StationWindow, ImageFilesThatEveryRunWouldRefuseAreSaidAndTheWindowEnds) {
  FakeWindowKit kit(ui::DownloaderResources());
  ui::StationSetup setup;
  setup.problem = "KMA2700.uit: not an image file (its key is wrong); the station does not start";
  bool started = false;
  setup.startPlayers = [&](station::Station&, std::string&) { return started = true; };
  ui::StationDlg dialog(kit, std::move(setup));
  FakeWindow& window = kit.Open(dialog);
  EXPECT_TRUE(window.ended);
  EXPECT_FALSE(started);
  EXPECT_EQ(window.Messages(),
            std::vector<std::string>{
                "KMA2700.uit: not an image file (its key is wrong); the station does not start"});
  kit.Close(dialog);
  EXPECT_EQ(dialog.Status(), 1);
}

}  // namespace
}  // namespace kma::test
