// The front ends held against each other: one table of scenarios, each run through kmaflash
// download (the program itself), the station (the engine as kmaflash station sets it up) and the
// window (over the test double of the window kit), each recording into a history of its own. Their
// ends and records must agree, except where a front end's policy differs on purpose: the table
// says where, and so does the README.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

#include "devices/open_device.h"
#include "downloader/image/image_format.h"
#include "downloader/job/run_events.h"
#include "downloader/job/texts.h"
#include "downloader/ui/downloader_resources.h"
#include "downloader/ui/resource_ids.h"
#include "downloader/ui/tool_dlg.h"
#include "history/history_store.h"
#include "history/run_log.h"
#include "simulator/simulated_player.h"
#include "station/player_sources.h"
#include "station/station.h"
#include "station/station_images.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/fake_volumes.h"
#include "tests/ui/fake_window_kit.h"

namespace kma::test {
namespace {

namespace fs = std::filesystem;

// What a front end's run left: its end as that front end shows it, and its record, if any.
struct Seen {
  std::string end;  // "done", "failed", "refused", "ignored", "interrupted"
  std::optional<history::RunRecord> record;
};

// What one front end is expected to leave in a scenario; `policy` says why it differs from the
// others on purpose (empty: it agrees).
struct Expected {
  const char* end;
  const char* recordEnd;  // null: no record
  std::string message;    // the record's message
  const char* policy = "";
};

struct Scenario {
  const char* name;
  std::string device;    // the simulated player
  bool bigFont = false;  // a font file no font area holds: refused before the format
  int pullOutAt = 0;     // the player goes away at this request (0: never)
  bool interrupt = false;
  bool storeAway = false;  // the history cannot be kept where it is asked for
  Expected download;
  Expected station;
  Expected window;
};

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The image files of a scenario in a folder of their own.
std::string ImageFolder(const fs::path& root, bool bigFont) {
  const fs::path folder = root / "img";
  fs::create_directories(folder);
  auto write = [&](const char* name, std::size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> body(bytes);
    for (std::size_t i = 0; i < bytes; ++i) body[i] = static_cast<std::uint8_t>(seed * 31 + i);
    const std::vector<std::uint8_t> image = PackImage(body);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  };
  write("menu.uit", 3000, 1);
  write("font.hzk", bigFont ? 1024 * 1024 + 1 : 20000, 2);
  return Utf8(folder);
}

std::string HistoryAt(const fs::path& root, const char* frontEnd, bool away) {
  fs::create_directories(root);
  if (!away) return Utf8(root / (std::string(frontEnd) + ".db"));
  // A file that is no history: the store cannot be opened when the run's record comes. (A store
  // in a folder that is not there is a typo, which kmaflash refuses before its run.)
  std::ofstream(root / (std::string(frontEnd) + "-junk.db")) << "not a history";
  return Utf8(root / (std::string(frontEnd) + "-junk.db"));
}

std::optional<history::RunRecord> OnlyRecord(const std::string& location) {
  std::string error;
  std::unique_ptr<history::HistoryStore> store = history::OpenHistoryReader(location, error);
  if (!store) return std::nullopt;
  std::vector<history::RunRecord> records;
  EXPECT_TRUE(store->List({}, records, error)) << error;
  EXPECT_LE(records.size(), 1u) << location;
  if (records.empty()) return std::nullopt;
  return records[0];
}

// A device that fails every request from the `at`th on, as a pulled cable does; `left` is told
// once, on the thread that sends, before the first failing request.
class PulledOut final : public platform::ScsiDevice {
 public:
  PulledOut(platform::DeviceHandle inner, int at, std::function<void()> left)
      : inner_(std::move(inner)), at_(at), left_(std::move(left)) {}
  int Send(const platform::ScsiRequest& request) override {
    if (++sent_ == at_ && left_) left_();
    return sent_ >= at_ ? 0 : inner_->Send(request);
  }
  void Close() override { inner_->Close(); }

 private:
  platform::DeviceHandle inner_;
  const int at_;
  std::function<void()> left_;
  int sent_ = 0;
};

// kmaflash download, the program itself: its exit status and its record.
Seen RunDownload(const Scenario& s, const fs::path& root) {
  const std::string history = HistoryAt(root, "download", s.storeAway);
  std::string device = s.device;
  // It hears of no removal: a pulled cable is requests that fail.
  if (s.pullOutAt) device += ",fail-after=" + std::to_string(s.pullOutAt);
  std::string program = KMA_KMAFLASH;
#ifdef _WIN32
  // The build tree's path as this side of wine sees it.
  if (!program.empty() && program[0] == '/') {
    for (char& c : program) c = c == '/' ? '\\' : c;
    program = "Z:" + program;
  }
#endif
  std::string command = "\"" + program + "\" download --device " + device + " --folder \"" +
                        ImageFolder(root, s.bigFont) + "\" --history \"" + history + "\" > \"" +
                        Utf8(root / "download.out") + "\" 2>&1";
#ifdef _WIN32
  command = "\"" + command + "\"";  // cmd /c takes the outer quotes off
#endif
  int status = std::system(command.c_str());
#ifndef _WIN32
  status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  Seen seen;
  seen.end = status == 0 ? "done" : status == 130 ? "interrupted" : "failed";
  std::ifstream out(root / "download.out");
  const std::string said((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  if (said.find("Nothing was written") != std::string::npos) seen.end = "refused";
  seen.record = OnlyRecord(history);
  return seen;
}

#ifndef _WIN32
// kmaflash download stopped as a person stops it: a stop request once the first copy is being
// written, which it refuses, and a second once it has said so.
Seen InterruptDownload(const Scenario& s, const fs::path& root) {
  const std::string history = HistoryAt(root, "download", false);
  // The shell gives its process to the program: the first line is the program's process id.
  const std::string command = "echo $$; exec \"" + std::string(KMA_KMAFLASH) +
                              "\" download --events --device " + s.device + " --folder \"" +
                              ImageFolder(root, false) + "\" --history \"" + history + "\" 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  EXPECT_TRUE(out);
  Seen seen;
  if (!out) return seen;
  char line[4096];
  pid_t pid = 0;
  int statuses = 0;
  bool refused = false;
  while (std::fgets(line, sizeof line, out)) {
    const std::string text = line;
    if (pid == 0) {
      pid = static_cast<pid_t>(std::stol(text));
    } else if (text.starts_with("status ") && ++statuses == 2) {
      ::kill(pid, SIGINT);  // the format is done, the first copy goes
    } else if (!refused && text.find("A second stop request") != std::string::npos) {
      refused = true;
      ::kill(pid, SIGINT);
    }
  }
  const int status = ::pclose(out);
  const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  seen.end = exit == 130 ? "interrupted" : exit == 0 ? "done" : "failed";
  seen.record = OnlyRecord(history);
  return seen;
}
#endif

// The station as kmaflash station sets it up: settings from the folder, the history's listener,
// one simulated player; an interrupt, when the scenario asks, twice once the run has started.
Seen RunStation(const Scenario& s, const fs::path& root) {
  const std::string history = HistoryAt(root, "station", s.storeAway);
  station::StationOptions options;
  EXPECT_TRUE(station::PrepareStationSettings({ImageFolder(root, s.bigFont)}, "", "",
                                              options.settings, [](const std::string&) {}));
  options.count = 1;
  options.endPauseMilliseconds = 0;
  options.openDevice = devices::OpenDeviceOrTellInUse;
  options.listenToRun =
      history::RecordRuns({"kmaflash station", {}}, history, [](const std::string&) {});
  // Interrupts when asked to and when a player it was given is ignored (it would wait for a
  // player to come otherwise).
  struct Display : station::StationDisplay {
    void Show(const station::StationEvent& event, const std::vector<station::PlayerRow>&,
              const station::Tally&) override {
      if (event.kind == station::StationEvent::Ignored) {
        ignored = true;
        station->Interrupt();
      }
      if (event.kind == station::StationEvent::Started && interrupt) {
        station->Interrupt();
        station->Interrupt();
      }
    }
    station::Station* station = nullptr;
    bool interrupt = false;
    bool ignored = false;
  } display;
  display.interrupt = s.interrupt;
  Seen seen;
  {
    station::Station station(options, display);
    display.station = &station;
    station.PlayerArrived(station::SimulatedArrival(s.device, 1, false, s.pullOutAt ? 50 : 0));
    const int status = station.Run();
    const station::PlayerRow& row = station.Rows().at(0);
    seen.end = display.ignored                           ? "ignored"
               : row.state == station::PlayerState::Done ? "done"
               : row.note == kPulledOutText              ? "pulled-out"
                                                         : "failed";
    if (s.interrupt && row.state != station::PlayerState::Done) seen.end = "interrupted";
    EXPECT_EQ(status, row.state == station::PlayerState::Done ? 0 : 1);
  }
  options.listenToRun = nullptr;  // the store's end: the record is written by now
  seen.record = OnlyRecord(history);
  return seen;
}

// The window over the test double of the kit: Start, and what the status line and the message
// boxes showed.
Seen RunWindow(const Scenario& s, const fs::path& root) {
  const std::string history = HistoryAt(root, "window", s.storeAway);
  FakeWindowKit kit{ui::DownloaderResources()};
  FakeVolumes volumes;
  volumes.Set('G', platform::DriveType::Removable, true, s.device);
  std::mutex mutex;
  std::condition_variable changed;
  bool left = false, removed = false;
  ui::ToolEnvironment environment;
  environment.volumes = &volumes;
  environment.imageFolders = {ImageFolder(root, s.bigFont)};
  environment.listenToRun =
      history::RecordRuns({"Downloader", {}}, history, [](const std::string&) {});
  environment.openDevice = [&](const std::string& name,
                               std::string& error) -> platform::DeviceHandle {
    std::shared_ptr<sim::SimulatedPlayer> player = sim::OpenSimulatedPlayer(name, error);
    if (!player || !s.pullOutAt) return player;
    // Pulled out at that request: the worker waits there until the window has had the
    // removal notice, then every request fails.
    return std::make_shared<PulledOut>(player, s.pullOutAt, [&] {
      std::unique_lock lock(mutex);
      left = true;
      changed.notify_all();
      changed.wait(lock, [&] { return removed; });
    });
  };
  Seen seen;
  {
    auto dialog = std::make_unique<ui::CToolDlg>(kit, environment);
    FakeWindow& window = kit.Open(*dialog);
    dialog->OnStart();
    if (s.pullOutAt) {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return left; });
      }
      volumes.Remove('G');
      kit::DeviceBroadcastVolume notice = kit::VolumeBroadcast(platform::UnitMaskOf('G'));
      dialog->OnDeviceChange(kit::kDeviceRemoveComplete, &notice);
      std::lock_guard lock(mutex);
      removed = true;
      changed.notify_all();
    }
    dialog->workers[0].Join();
    const std::string status = window.Control(ui::IDC_STATUS).Text();
    seen.end = status == texts::kStatusCompleted ? "done"
               : status == texts::kStatusFailed  ? "failed"
                                                 : "refused";
    kit.Close(*dialog);
  }
  environment.listenToRun = nullptr;  // the store's end: the record is written by now
  seen.record = OnlyRecord(history);
  return seen;
}

void ExpectSeen(const char* frontEnd, const Seen& seen, const Expected& expected) {
  SCOPED_TRACE(frontEnd);
  EXPECT_EQ(seen.end, expected.end) << expected.policy;
  if (!expected.recordEnd) {
    EXPECT_FALSE(seen.record) << seen.record->end << ": " << seen.record->message;
    return;
  }
  ASSERT_TRUE(seen.record);
  EXPECT_EQ(seen.record->end, expected.recordEnd);
  EXPECT_EQ(seen.record->message, expected.message);
}

// The fields every program records alike: all but who made it, when, and how long it took.
// A run stopped by a person stops where the stop found it: how far its copies got is its own.
void ExpectSameRecord(const history::RunRecord& a, const history::RunRecord& b, bool stopped) {
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.message, b.message);
  EXPECT_EQ(a.chipCode, b.chipCode);
  EXPECT_EQ(a.chipCount, b.chipCount);
  EXPECT_EQ(a.geometry, b.geometry);
  ASSERT_EQ(a.images.size(), b.images.size());
  ASSERT_EQ(a.copies.size(), b.copies.size());
  for (std::size_t i = 0; i < a.images.size(); ++i) {
    EXPECT_EQ(a.images[i].name, b.images[i].name);
    if (!stopped) {
      EXPECT_TRUE(a.images[i] == b.images[i]) << a.images[i].name;
    }
  }
  for (std::size_t i = 0; i < a.copies.size(); ++i) {
    EXPECT_EQ(a.copies[i].image, b.copies[i].image);
    EXPECT_EQ(a.copies[i].backup, b.copies[i].backup);
    if (!stopped) {
      EXPECT_TRUE(a.copies[i] == b.copies[i]) << a.copies[i].image;
    }
  }
}

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

class Frontends : public ::testing::TestWithParam<Scenario> {};

TEST_P(Frontends, AgreeOnEndsAndRecords) {
  const Scenario& s = GetParam();
  TempFolder temp;
  const fs::path root = temp.Path();
  std::optional<Seen> download;
  if (!s.interrupt) {
    download = RunDownload(s, root / "d");
  } else {
#ifndef _WIN32
    // Stop requests are console signals; under wine they are not driven from here.
    download = InterruptDownload(s, root / "d");
#endif
  }
  const Seen station = RunStation(s, root / "s");
  std::optional<Seen> window;
  if (!s.interrupt) window = RunWindow(s, root / "w");

  if (download) ExpectSeen("kmaflash download", *download, s.download);
  ExpectSeen("station", station, s.station);
  if (window) ExpectSeen("window", *window, s.window);
  // Where no policy differs, the records are the same but for who made them and when.
  const std::vector<std::pair<const Seen*, const Expected*>> all = {
      {download ? &*download : nullptr, &s.download},
      {&station, &s.station},
      {window ? &*window : nullptr, &s.window}};
  const history::RunRecord* first = nullptr;
  for (const auto& [seen, expected] : all) {
    if (!seen || !seen->record || *expected->policy) continue;
    if (!first) {
      first = &*seen->record;
    } else {
      ExpectSameRecord(*first, *seen->record, s.interrupt);
    }
  }
}

constexpr char kNoRemovalNotice[] =
    "kmaflash download hears of no removal: the requests' failure is its cause";
constexpr char kIgnoresNonPlayers[] =
    "the station ignores a disk that is not a player it can write, and records no run for it";

const Scenario kScenarios[] = {
    {.name = "Done",
     .device = "sim:chip=0x73",
     .download = {"done", history::kEndDone, texts::kStatusCompleted},
     .station = {"done", history::kEndDone, texts::kStatusCompleted},
     .window = {"done", history::kEndDone, texts::kStatusCompleted}},
    {.name = "RefusedBeforeTheFormat",
     .device = "sim:chip=0x73",
     .bigFont = true,
     .download = {"refused", nullptr, ""},
     .station = {"ignored", nullptr, "", kIgnoresNonPlayers},
     .window = {"refused", nullptr, ""}},
    {.name = "NotIdentified",
     .device = "sim:chip=0x12",
     .download = {"failed", history::kEndFailed, texts::kUnknownChip},
     .station = {"ignored", nullptr, "", kIgnoresNonPlayers},
     .window = {"failed", history::kEndFailed, texts::kUnknownChip}},
    // Sector 165 lies in the IMPM image's primary copy.
    {.name = "ReadBackFails",
     .device = "sim:chip=0x73,flip=165",
     .download = {"failed", history::kEndFailed, texts::kReadBackError},
     .station = {"failed", history::kEndFailed, texts::kReadBackError},
     .window = {"failed", history::kEndFailed, texts::kReadBackError}},
    {.name = "PulledOutMidRun",
     .device = "sim:chip=0x73",
     .pullOutAt = 1200,
     .download = {"failed", history::kEndFailed, texts::kBlockMarkReadError, kNoRemovalNotice},
     .station = {"pulled-out", history::kEndFailed, kPulledOutText},
     .window = {"failed", history::kEndFailed, kPulledOutText}},
    {.name = "Interrupted",
     .device = "sim:chip=0x73,latency-us=200",
     .interrupt = true,
     .download = {"interrupted", history::kEndInterrupted, history::kStoppedMessage},
     .station = {"interrupted", history::kEndInterrupted, history::kStoppedMessage},
     .window = {"", nullptr, ""}},
    {.name = "StoreAway",
     .device = "sim:chip=0x73",
     .storeAway = true,
     .download = {"done", nullptr, ""},
     .station = {"done", nullptr, ""},
     .window = {"done", nullptr, ""}},
};

INSTANTIATE_TEST_SUITE_P(Table, Frontends, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kma::test
