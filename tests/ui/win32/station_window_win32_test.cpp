// Downloader.exe --station under wine: four simulated players on their tiles, one of which fails
// and one of which is pulled out during its run, read from the window's own controls as another
// program sees them; a close refused while runs go on, taken once they have ended.

#include <windows.h>
// After windows.h.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "downloader/ui/resource_ids.h"
#include "platform/win32/utf16_text.h"
#include "tests/ui/win32/window_search.h"

namespace {

using namespace kma;
using namespace std::chrono_literals;
using platform::win32::Widen;
using test::TextOf;
using test::VisibleWindowOf;
using test::WaitUntil;

const std::string kCaption = "KMA2700 批量下载站";
const std::string kCloseWhileRunning =
    "正在下载，请等下载结束后再关闭！现在关闭会使播放器的闪存只写了一半，播放器将无法使用。";

// A path of this machine as wine's programs name it (its root is drive Z:).
std::string WinePath(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

class Program {
 public:
  explicit Program(const std::string& arguments) {
    std::wstring command = L"\"" + Widen(WinePath(KMA_DOWNLOADER)) + L"\" " + Widen(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process_) != FALSE;
    if (started_) CloseHandle(process_.hThread);
  }
  ~Program() {
    if (!started_) return;
    if (Running()) TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hProcess);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return started_; }
  bool Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  DWORD Id() const { return process_.dwProcessId; }
  // The exit code once it has ended within `limit`; -1 otherwise.
  long EndsWithin(std::chrono::milliseconds limit) const {
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) !=
        WAIT_OBJECT_0) {
      return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<long>(code);
  }
  // Its visible window with `caption`; null when none shows within `limit`.
  HWND WindowWithin(const std::string& caption, std::chrono::milliseconds limit) const {
    HWND found = nullptr;
    WaitUntil(
        [&] {
          found = VisibleWindowOf(process_.dwProcessId, caption);
          return found != nullptr || !Running();
        },
        limit);
    return found;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

// A tile as the window shows it: its controls by id.
using Tile = std::map<int, HWND>;

// The grid's tiles in reading order (top to bottom, left to right): the grid's children, grouped
// by tile as each id comes once per tile, ordered by where their name stands.
std::vector<Tile> TilesOf(HWND grid) {
  std::vector<Tile> tiles;
  std::map<int, std::size_t> seen;
  for (HWND child = GetWindow(grid, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const std::size_t tile = seen[GetDlgCtrlID(child)]++;
    if (tiles.size() <= tile) tiles.resize(tile + 1);
    tiles[tile][GetDlgCtrlID(child)] = child;
  }
  const auto place = [](const Tile& tile) {
    RECT rect{};
    const auto name = tile.find(ui::IDC_TILE_NAME);
    if (name != tile.end()) GetWindowRect(name->second, &rect);
    return std::make_pair(rect.top, rect.left);
  };
  std::sort(tiles.begin(), tiles.end(),
            [&](const Tile& a, const Tile& b) { return place(a) < place(b); });
  return tiles;
}

std::string TextIn(const Tile& tile, int id) {
  const auto found = tile.find(id);
  return found == tile.end() ? "<none>" : TextOf(found->second);
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

TEST(StationExe, EachPlayerEndsOnItsTileAndACloseWaitsForTheRuns) {
  Program station("--station --folder \"" + WinePath(KMA_SAMPLE_FOLDER) +
                  "\""
                  " --simulate=sim:chip=0x73,latency-us=200"
                  " --simulate=sim:chip=0xF1,latency-us=200,fail-after=1500"
                  " --simulate=sim:chip=0x76,latency-us=200,leave-at=40"
                  " --simulate=sim:chip=0x79,latency-us=200");
  ASSERT_TRUE(station.Started());
  const HWND window = station.WindowWithin(kCaption, 30s);
  ASSERT_TRUE(window);
  const HWND grid = GetDlgItem(window, ui::IDC_STATION_TILES);
  const HWND images = GetDlgItem(window, ui::IDC_STATION_IMAGES);
  const HWND counts = GetDlgItem(window, ui::IDC_STATION_COUNTS);
  ASSERT_TRUE(grid && images && counts);
  EXPECT_NE(TextOf(images).find("KMA2700.uit"), std::string::npos) << TextOf(images);

  // A close while runs go on is refused with the Downloader's own words.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return TextOf(counts).find("进行中 0") == std::string::npos &&
               StartsWith(TextOf(counts), "完成 ");
      },
      30s))
      << TextOf(counts);
  PostMessageW(window, WM_CLOSE, 0, 0);
  const HWND box = station.WindowWithin("Downloader", 20s);
  ASSERT_TRUE(box);
  EXPECT_TRUE(FindWindowExW(box, nullptr, L"Static", Widen(kCloseWhileRunning).c_str()));
  EXPECT_TRUE(IsWindow(window));

  ASSERT_TRUE(
      WaitUntil([&] { return StartsWith(TextOf(counts), "完成 2   失败 2   进行中 0"); }, 120s))
      << TextOf(counts);
  const std::vector<Tile> tiles = TilesOf(grid);
  ASSERT_EQ(tiles.size(), 4u);
  struct Expected {
    const char* name;
    const char* result;  // how the result begins
    const char* hint;
  };
  const Expected expected[] = {
      {"sim1  0x73", "完成", "拔下后可写下一台"},
      // A run that wrote and failed: what to do next, whether the player is still in or not.
      {"sim2  0xF1", "失败", "须完整写入才能使用：请重新插入，再写一次"},
      {"sim3  0x76", "中途拔出", "须完整写入才能使用：请重新插入，再写一次"},
      {"sim4  0x79", "完成", "拔下后可写下一台"},
  };
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(TextIn(tiles[i], ui::IDC_TILE_NAME), e.name);
    EXPECT_TRUE(StartsWith(TextIn(tiles[i], ui::IDC_TILE_RESULT), e.result))
        << TextIn(tiles[i], ui::IDC_TILE_RESULT);
    EXPECT_EQ(TextIn(tiles[i], ui::IDC_TILE_HINT), e.hint);
    EXPECT_TRUE(StartsWith(TextIn(tiles[i], ui::IDC_TILE_TIME), "用时 0:"))
        << TextIn(tiles[i], ui::IDC_TILE_TIME);
  }
  // Each tile's window carries its accessible name and is a stop of the Tab key.
  std::vector<std::string> names;
  for (HWND child = GetWindow(grid, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) names.push_back(TextOf(child));
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "sim1: done");
  EXPECT_TRUE(StartsWith(names[1], "sim2: failed: ")) << names[1];
  EXPECT_EQ(names[2], "sim3: failed: unplugged during its run");
  EXPECT_EQ(names[3], "sim4: done");
  const auto position = [&](std::size_t tile) {
    return SendMessageW(tiles[tile].at(ui::IDC_TILE_PROGRESS), PBM_GETPOS, 0, 0);
  };
  EXPECT_EQ(position(0), 100);
  EXPECT_EQ(TextIn(tiles[0], ui::IDC_TILE_STEP), "状态：已完成");
  // Pulled out at 40 percent: its bar stays where the run was.
  EXPECT_GE(position(2), 40);
  EXPECT_LT(position(2), 100);

  // With nothing running the close is taken, and not every run ended done.
  if (IsWindow(box)) PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }, 20s));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(station.EndsWithin(30s), 1);
}

TEST(StationExe, WithoutSimulatedPlayersItWatchesTheSystemsDisksAndClosesAtOnce) {
  Program station("--station --max 2 --folder \"" + WinePath(KMA_SAMPLE_FOLDER) + "\"");
  ASSERT_TRUE(station.Started());
  const HWND window = station.WindowWithin(kCaption, 30s);
  ASSERT_TRUE(window);
  // Watching has begun: no message box says why it could not.
  const HWND counts = GetDlgItem(window, ui::IDC_STATION_COUNTS);
  EXPECT_TRUE(StartsWith(TextOf(counts), "完成 0   失败 0   进行中 0")) << TextOf(counts);
  EXPECT_FALSE(VisibleWindowOf(station.Id(), "Downloader"));
  EXPECT_TRUE(TilesOf(GetDlgItem(window, ui::IDC_STATION_TILES)).empty());
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(station.EndsWithin(30s), 0);
}

}  // namespace

namespace {

// A station for a line: the window can be maximised, and its tile grid takes the room.
TEST(StationExe, TheWindowCanBeMaximisedAndItsTilesTakeTheRoom) {
  std::string players;
  for (int i = 1; i <= 12; ++i) {
    players += " --simulate=sim:chip=0x73,latency-us=200,port=1-1." + std::to_string(i);
  }
  Program station("--station --no-notify --folder \"" + WinePath(KMA_SAMPLE_FOLDER) + "\"" +
                  players);
  ASSERT_TRUE(station.Started());
  const HWND window = station.WindowWithin(kCaption, 30s);
  ASSERT_TRUE(window);
  EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_MAXIMIZEBOX);
  EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_THICKFRAME);
  const HWND grid = GetDlgItem(window, ui::IDC_STATION_TILES);
  ASSERT_TRUE(grid);
  RECT before{};
  GetClientRect(grid, &before);
  // As the maximise box does it.
  PostMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  RECT after{};
  ASSERT_TRUE(WaitUntil(
      [&] {
        GetClientRect(grid, &after);
        return after.right > before.right && after.bottom > before.bottom;
      },
      20s))
      << "the grid stays " << after.right << "x" << after.bottom << " on a screen of "
      << GetSystemMetrics(SM_CXSCREEN) << "x" << GetSystemMetrics(SM_CYSCREEN);
  const HWND counts = GetDlgItem(window, ui::IDC_STATION_COUNTS);
  ASSERT_TRUE(
      WaitUntil([&] { return StartsWith(TextOf(counts), "完成 12   失败 0   进行中 0"); }, 120s))
      << TextOf(counts);
  ASSERT_EQ(TilesOf(grid).size(), 12u);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(station.EndsWithin(30s), 0);
}

}  // namespace
