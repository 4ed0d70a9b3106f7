#include <gtest/gtest.h>

#include <filesystem>

#include "downloader/image/image_format.h"
#include "downloader/job/download_settings.h"
#include "downloader/job/prepare_job.h"
#include "downloader/job/run_events.h"
#include "downloader/job/texts.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/tool_dialog_fixture.h"

namespace kma::test {
namespace {

constexpr char kPlayer[] = "sim:chip=0x76";
constexpr char kUnknownChipPlayer[] = "sim:chip=0x42";
constexpr char kOpenFailedText[] = "磁盘设备创建或打开失败！";
constexpr char kStillRunningText[] = "上一次下载还没有结束，请等它结束后再开始下载！";
constexpr char kCloseWhileRunningText[] =
    "正在下载，请等下载结束后再关闭！现在关闭会使播放器的闪存只写了一半，播放器将无法使用。";

std::vector<std::uint8_t> Body(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> body(bytes);
  for (std::size_t i = 0; i < bytes; ++i) body[i] = static_cast<std::uint8_t>(seed + i * 7);
  return body;
}

// The folder the program runs from, with the image files a case asks for.
std::string ProgramFolder(const TempFolder& temp, bool uit, bool hzk, bool longPath,
                          bool uitKeyDamaged = false, std::size_t hzkBytes = 2000) {
  std::filesystem::path folder = temp.Path();
  if (longPath) folder /= std::string(kLongestJobPath, 'x');
  std::filesystem::create_directories(folder);
  auto write = [&](const char* name, std::uint8_t seed) {
    std::vector<std::uint8_t> image = PackImage(Body(seed == 2 ? hzkBytes : 2000, seed));
    if (seed == 1 && uitKeyDamaged) image[0] ^= 0x20;
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  };
  if (uit) write("menu.uit", 1);
  if (hzk) write("font.hzk", 2);
  return folder.string();
}

struct StartCase {
  const char* name;
  bool uit = true;
  bool hzk = true;
  bool longPath = false;
  // The player's drive when the window opens: G: with this device path; none when null.
  const char* player = kPlayer;
  std::vector<std::string> messages = {};
  bool startEnabled = false;
  const char* statusText = kConnectedText;
  std::size_t opened = 1;
  bool closed = false;  // the device opened was closed again
  bool uitKeyDamaged = false;
  std::size_t hzkBytes = 2000;
};

const StartCase kStartCases[] = {
    {.name = "NoUitFile",
     .uit = false,
     .messages = {kUitMissingText},
     .startEnabled = true,
     .opened = 0},
    {.name = "NoHzkFile",
     .hzk = false,
     .messages = {kFontMissingText},
     .startEnabled = true,
     .opened = 0},
    {.name = "NoPlayer", .player = nullptr, .statusText = kNotConnectedText, .opened = 0},
    {.name = "DeviceCannotBeOpened", .player = "", .messages = {kOpenFailedText}},
    {.name = "UnknownChip",
     .player = kUnknownChipPlayer,
     .messages = {texts::kUnknownChip},
     .statusText = texts::kStatusFailed,
     .closed = true},
    {.name = "PathTooLong",
     .longPath = true,
     .messages = {kPathTooLongText},
     .startEnabled = true,
     .closed = true},
    // Files that the run would fail on stop the start before the format.
    {.name = "UitKeyError",
     .messages = {texts::kFileKeyError},
     .startEnabled = true,
     .closed = true,
     .uitKeyDamaged = true},
    {.name = "FontOverItsArea",
     .messages = {texts::kFileSizeError},
     .startEnabled = true,
     .closed = true,
     .hzkBytes = 1024 * 1024 + 1},
};

void PrintTo(const StartCase& c, std::ostream* os) {
  *os << c.name;
}

class StartFailureTest : public ToolDialogTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartFailureTest, ShowsItsMessageAndLeavesStartAsTheTableSays) {
  const StartCase& c = GetParam();
  TempFolder temp;
  if (c.player) volumes.Set('G', platform::DriveType::Removable, true, c.player);
  Open(ProgramFolder(temp, c.uit, c.hzk, c.longPath, c.uitKeyDamaged, c.hzkBytes));
  dialog->OnStart();

  const std::vector<std::string> messages = window->Messages();
  ASSERT_EQ(messages.size(), c.messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // The open failure adds the system's reason on a line of its own.
    EXPECT_TRUE(messages[i].starts_with(c.messages[i])) << messages[i];
  }
  EXPECT_EQ(Start().IsEnabled(), c.startEnabled);
  EXPECT_EQ(Status().Text(), c.statusText);
  ASSERT_EQ(openings.names.size(), c.opened);
  if (!openings.players.empty()) {
    EXPECT_EQ(openings.players[0]->IsClosed(), c.closed);
  }
  EXPECT_EQ(dialog->workers[0].threadId, 0u) << "no worker was started";

  // The options are set even when a file is missing.
  EXPECT_EQ(downloadSettings.formatFlag, 1);
  EXPECT_EQ(downloadSettings.impmPath, "bin");
}

INSTANTIATE_TEST_SUITE_P(Table, StartFailureTest, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolDialogTest, AnOpenFailureNamesTheDeviceOfTheDriveLetter) {
  TempFolder temp;
  volumes.Set('G', platform::DriveType::Removable, true, "");
  Open(ProgramFolder(temp, true, true, false));
  dialog->OnStart();
  ASSERT_EQ(openings.names.size(), 1u);
  EXPECT_EQ(openings.names[0], R"(\\.\G:)");
  EXPECT_EQ(ui::VolumeDeviceName('G').size(), 6u);
}

TEST_F(ToolDialogTest, AStartRunsTheWholeDownloadOnTheWorker) {
  TempFolder temp;
  volumes.Set('G', platform::DriveType::Removable, true, kPlayer);
  Open(ProgramFolder(temp, true, true, false));
  dialog->OnStart();
  dialog->workers[0].Join();

  EXPECT_TRUE(window->Messages().empty());
  EXPECT_EQ(Status().Text(), texts::kStatusCompleted);
  EXPECT_TRUE(Start().IsEnabled());
  EXPECT_EQ(Progress().Position(), 0);
  // The reports in the order the run made them.
  std::vector<std::string> texts = Status().TextsSet();
  ASSERT_GE(texts.size(), RunStatusTexts().size());
  texts.erase(texts.begin(), texts.end() - static_cast<std::ptrdiff_t>(RunStatusTexts().size()));
  EXPECT_EQ(texts, RunStatusTexts());
  const std::vector<int> positions = Progress().PositionsSet();
  ASSERT_GE(positions.size(), 4u);
  EXPECT_EQ(positions[1], 1);  // the first report of the run; before it, the connection's 0
  EXPECT_EQ(positions[positions.size() - 2], 100);
  EXPECT_EQ(positions.back(), 0);
  // The bar is measured against the run's total: full first at the last read-back, the report
  // before the end's own 100.
  EXPECT_EQ(positions[positions.size() - 3], 100);
  EXPECT_LT(positions[positions.size() - 4], 100);
  EXPECT_TRUE(std::is_sorted(positions.begin() + 1, positions.end() - 2));

  const DownloadJob& job = dialog->jobs[0];
  EXPECT_EQ(job.imageSelection, 7);
  EXPECT_EQ(std::string(job.impmPath), downloadSettings.impmPath);
  EXPECT_EQ(std::string(job.uitPath), downloadSettings.uitPath);
  EXPECT_EQ(std::string(job.fontPath), downloadSettings.fontPath);
  EXPECT_TRUE(openings.players[0]->IsClosed());
}

// A run held at its first request on the worker, on the player at G:.
class HeldRunTest : public ToolDialogTest {
 protected:
  void SetUp() override {
    volumes.Set('G', platform::DriveType::Removable, true, kPlayer);
    openings.gated = true;
    Open(ProgramFolder(temp_, true, true, false));
    dialog->OnStart();
    ASSERT_TRUE(openings.gate);
    ASSERT_TRUE(openings.gate->WaitUntilHeld());
    ASSERT_TRUE(dialog->workers[0].IsRunning());
  }
  void FinishRun() {
    openings.gate->OpenGate();
    dialog->workers[0].Join();
  }

  TempFolder temp_;
};

TEST_F(HeldRunTest, RemovalResetsTheDisplayAndTheLaterStartDoesNothing) {
  Leave('G');
  ExpectConnected(false);
  FinishRun();
  // The run went on and enabled Start at its end; the player is not there.
  EXPECT_TRUE(Start().IsEnabled());
  EXPECT_FALSE(Status().IsEnabled());
  EXPECT_EQ(Status().Text(), texts::kStatusCompleted);
  dialog->OnStart();
  EXPECT_FALSE(Start().IsEnabled());
  EXPECT_EQ(openings.names.size(), 1u);
  EXPECT_TRUE(window->Messages().empty());
}

TEST_F(HeldRunTest, AStartWhileThePlayersWorkerRunsIsRefused) {
  Leave('G');
  Arrive('G', platform::DriveType::Removable, true, kPlayer);
  ExpectConnected(true);
  dialog->OnStart();
  EXPECT_EQ(window->Messages(), std::vector<std::string>{kStillRunningText});
  EXPECT_TRUE(Start().IsEnabled());
  EXPECT_EQ(openings.names.size(), 1u) << "the device was not opened again";
  FinishRun();
  EXPECT_EQ(Status().Text(), texts::kStatusCompleted);
}

TEST_F(HeldRunTest, ClosingWhileTheRunGoesOnIsRefused) {
  dialog->OnCancel();
  dialog->OnOK();
  EXPECT_EQ(window->Messages(),
            (std::vector<std::string>{kCloseWhileRunningText, kCloseWhileRunningText}));
  EXPECT_FALSE(window->ended);
  FinishRun();
  dialog->OnCancel();
  EXPECT_TRUE(window->ended);
  EXPECT_EQ(window->endResult, kit::kIdCancel);
}

// The second and every later Start: a close at once after it, before its worker has run a step,
// is refused as during the first run.
TEST_F(HeldRunTest, ClosingAtOnceAfterASecondStartIsRefused) {
  FinishRun();
  EXPECT_EQ(Status().Text(), texts::kStatusCompleted);
  ASSERT_TRUE(Start().IsEnabled());
  dialog->OnStart();
  dialog->OnCancel();
  EXPECT_EQ(window->Messages(), std::vector<std::string>{kCloseWhileRunningText});
  EXPECT_FALSE(window->ended);
  ASSERT_EQ(openings.names.size(), 2u);
  FinishRun();
  EXPECT_EQ(Status().Text(), texts::kStatusCompleted);
  dialog->OnCancel();
  EXPECT_TRUE(window->ended);
}

TEST_F(HeldRunTest, AWindowThatGoesAnywayLeavesTheWorkerNothingToTouch) {
  // The dialog's member keeps the control; the window goes.
  auto status = std::static_pointer_cast<FakeControl>(window->Item(ui::IDC_STATUS));
  const std::vector<std::string> textsBefore = status->TextsSet();
  kit.Close(*dialog);
  window = nullptr;
  EXPECT_FALSE(dialog->statusText.WindowExists());
  FinishRun();
  // The run ended without a window: none of its reports arrived, and it closed its device.
  EXPECT_EQ(status->TextsSet(), textsBefore);
  EXPECT_TRUE(openings.players[0]->IsClosed());
  dialog.reset();
}

// Each start gets a listener of its own (the history's) with the name of the device it opens,
// before the worker starts; it hears the start's plan and identification, then the run's end.
TEST_F(ToolDialogTest, EachRunHasAListenerFromItsStartToItsEnd) {
  TempFolder temp;
  volumes.Set('G', platform::DriveType::Removable, true, kPlayer);
  ui::ToolEnvironment environment = Environment(ProgramFolder(temp, true, true, false));
  struct Heard : RunEvents {
    void RunStarting(const RunPlan& plan) override { copies = plan.copies.size(); }
    void Identified(const ChipIdentity& identity) override {
      chips.push_back(identity.DeviceCode());
    }
    void RunEnded(const RunOutcome& outcome) override { ends.push_back(outcome.end); }
    std::size_t copies = 0;
    std::vector<std::uint8_t> chips;
    std::vector<RunEnd> ends;
  };
  struct Made {
    std::string device;
    bool workerRunning;
    std::shared_ptr<Heard> heard;
  };
  std::vector<Made> made;
  environment.listenToRun = [this, &made](const RunPlace& place) {
    made.push_back({place.device, dialog->workers[0].IsRunning(), std::make_shared<Heard>()});
    return made.back().heard;
  };
  dialog = std::make_unique<ui::CToolDlg>(kit, environment);
  window = &kit.Open(*dialog);
  for (int run = 0; run < 2; ++run) {
    dialog->OnStart();
    dialog->workers[0].Join();
    EXPECT_EQ(Status().Text(), texts::kStatusCompleted);
  }
  ASSERT_EQ(made.size(), 2u);
  for (const Made& m : made) {
    EXPECT_EQ(m.device, kPlayer);
    EXPECT_FALSE(m.workerRunning);
    EXPECT_EQ(m.heard->copies, 6u);
    // Told by the start, and again by the run after its format.
    ASSERT_EQ(m.heard->chips.size(), 2u);
    EXPECT_NE(m.heard->chips[0], 0);
    EXPECT_EQ(m.heard->chips[1], m.heard->chips[0]);
    EXPECT_EQ(m.heard->ends, std::vector<RunEnd>{RunEnd::Done});
  }
}

// A start that stops at identification is a run that failed: its listener hears of its end,
// once the device is closed.
TEST_F(ToolDialogTest, AStartThatStopsAtIdentificationIsToldAndEnds) {
  TempFolder temp;
  volumes.Set('G', platform::DriveType::Removable, true, "sim:chip=0x12");
  ui::ToolEnvironment environment = Environment(ProgramFolder(temp, true, true, false));
  struct Ends : RunEvents {
    void RunEnded(const RunOutcome& outcome) override { outcomes.push_back(outcome); }
    std::vector<RunOutcome> outcomes;
  };
  auto ends = std::make_shared<Ends>();
  int made = 0;
  environment.listenToRun = [&](const RunPlace&) {
    ++made;
    return ends;
  };
  dialog = std::make_unique<ui::CToolDlg>(kit, environment);
  window = &kit.Open(*dialog);
  dialog->OnStart();
  EXPECT_EQ(made, 1);
  ASSERT_EQ(ends->outcomes.size(), 1u);
  EXPECT_EQ(ends->outcomes[0].end, RunEnd::Failed);
  EXPECT_EQ(ends->outcomes[0].message, texts::kUnknownChip);
  EXPECT_EQ(Status().Text(), texts::kStatusFailed);
}

}  // namespace
}  // namespace kma::test
