// kmaflash download: one whole download, prepared as a press of Start prepares it and run on a
// worker thread, with the window's reports shown on the console.

#include <CLI/CLI.hpp>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "downloader/device/chip_code_text.h"
#include "downloader/image/image_format.h"
#include "downloader/job/download_session.h"
#include "downloader/job/download_settings.h"
#include "downloader/job/job_worker.h"
#include "downloader/job/run_copies.h"
#include "downloader/job/run_events.h"
#include "downloader/job/start_check.h"
#include "downloader/job/stop_rule.h"
#include "downloader/job/texts.h"
#include "downloader/job/time_left.h"
#include "history/run_log.h"
#include "platform/program_folder.h"
#include "platform/stop_signals.h"
#include "station/recipe.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/console_out.h"
#include "tools/kmaflash/device_options.h"
#include "tools/kmaflash/image_files.h"
#include "tools/kmaflash/json_writer.h"
#include "tools/kmaflash/progress_line.h"
#include "tools/kmaflash/run_history.h"

namespace kma::tool {
namespace {

enum class Output { Events, Terminal, Lines, Quiet };

// How a message of the run names what it concerns: the copy being written, and its file.
std::string CopyDescription(ImageCopy copy, const std::string& path) {
  std::string text = CopyName(copy);
  if (path != kBuiltInImagePath) text += " from " + path;
  return text;
}

// What a run that began and did not end done leaves, and what the operator does next.
constexpr char kUnusableText[] =
    "The player is unusable until a whole download is written to it: plug it in again and run "
    "the download once more.";

// Shows the reports of a run: one line per report (--events), a progress line redrawn in place
// on a terminal, or plain lines. Reports and the run's events arrive on the worker thread,
// message boxes too; what the run did is learnt from its events alone.
class ConsoleWindow : public RunEvents {
 public:
  explicit ConsoleWindow(Output output) : output_(output) {}

  // What the start measured: the worker's progress total and the run's steps (the format and,
  // for each copy, its transfer and its read-back). The time left is measured from the first
  // copy on, against the requests its copies send, counted by `job`.
  void Begin(const StartResult& start, const DownloadJob* job) {
    scale_ = ProgressScale(start.progressTotal);
    job_ = job;
    copyRequests_ = start.copyRequests;
    steps_ = (start.plan.format ? 1 : 0) +
             static_cast<int>(start.plan.copies.size()) * (start.plan.verify ? 2 : 1);
    verify_ = start.plan.verify;
    paths_ = start.plan.paths;
  }

  void Event(const std::string& line) {
    if (output_ == Output::Events) Out(line + "\n");
    std::fflush(stdout);
  }
  void Status(const std::string& text) {
    lastStatus_ = text;
    Event("status " + text);
    if (output_ == Output::Lines) Out(text + "\n");
    DrawLine();
  }
  void Progress(std::int32_t position) {
    Event("progress " + std::to_string(position));
    // The end's last report empties the window's bar; the line keeps showing how far it got.
    if (position <= 0) return;
    shown_ = scale_.Map(position);
    DrawLine();
  }
  void StartEnabled() { Event("enable-start"); }
  void WorkerEnded() { Event("end-worker"); }
  // A message box, answered at once. Outside --events it names the copy it concerns.
  void Message(const std::string& text) {
    Event("message " + text);
    if (output_ == Output::Terminal) Out("\n");
    if (output_ == Output::Events) return;
    if (current_) {
      Err("kmaflash: " +
          CopyDescription(*current_, paths_[static_cast<std::size_t>(current_->image)]) + ": " +
          text + "\n");
    } else {
      Err(text + "\n");
    }
  }
  void Finish() {
    if (output_ == Output::Terminal) Out("\n");
  }

  // The run's events.
  void Identified(const ChipIdentity& chip) override { identity = chip; }
  void FormatStarted() override { ++step_; }
  void CopyStarted(ImageCopy copy) override {
    current_ = copy;
    ++step_;
    // The format erased the whole flash in one request: the measure starts after it.
    if (job_ && !atFirstCopy_) {
      atFirstCopy_ = job_->requestsSent;
      estimator_.Begin(TimeLeftEstimator::Clock::now(), job_->requestsSent);
    }
  }
  void CopyWritten(ImageCopy copy) override {
    if (verify_) {
      ++step_;  // its read-back
    } else {
      current_.reset();
    }
    readBack_[static_cast<std::size_t>(copy.Index())] = !verify_;
  }
  void CopyReadBack(ImageCopy copy) override {
    current_.reset();
    readBack_[static_cast<std::size_t>(copy.Index())] = true;
  }
  void RunEnded(const RunOutcome& outcome) override {
    current_.reset();
    ended = outcome;
  }

  // Whether a copy was written and read back whole.
  bool ReadBack(int copy) const { return readBack_[static_cast<std::size_t>(copy)]; }
  // How the run ended; nothing until it has.
  std::optional<RunOutcome> ended;
  // What the player identified as, last.
  ChipIdentity identity;

 private:
  void DrawLine() {
    if (output_ != Output::Terminal) return;
    std::string left;
    if (job_ && atFirstCopy_) {
      estimator_.Update(TimeLeftEstimator::Clock::now(), job_->requestsSent);
      if (const auto seconds = estimator_.Left(*atFirstCopy_ + copyRequests_)) {
        left = DurationText(*seconds) + " left";
      }
    }
    const std::string line =
        ProgressLine(shown_, step_, steps_, lastStatus_, platform::StandardOutputColumns(), left);
    Out("\r" + line + "\033[K");
    std::fflush(stdout);
  }

  Output output_;
  ProgressScale scale_;
  int shown_ = 0;
  int step_ = 0;
  int steps_ = 0;
  bool verify_ = true;
  std::string lastStatus_;
  std::optional<ImageCopy> current_;  // the copy being written or read back
  std::array<bool, kRunCopies> readBack_{};
  std::array<std::string, kRunImages> paths_;
  const DownloadJob* job_ = nullptr;
  std::int64_t copyRequests_ = 0;
  std::optional<std::int64_t> atFirstCopy_;
  TimeLeftEstimator estimator_;
};

// The command line's worker: the job's reports go to the console, progress as a number.
class ConsoleWorker : public JobWorker {
 public:
  explicit ConsoleWorker(ConsoleWindow& window) : window_(window) {}
  void EnableStart() override { window_.StartEnabled(); }
  void SetStatusText(const std::string& text) override { window_.Status(text); }
  void SetProgress(std::int32_t position) override { window_.Progress(position); }
  [[noreturn]] void EndWorker() override {
    window_.WorkerEnded();
    JobWorker::EndWorker();
  }

 private:
  ConsoleWindow& window_;
};

struct DownloadOptions {
  std::string device;
  std::string folder;
  std::string uit;
  std::string hzk;
  std::string trace;
  std::string history;
  bool events = false;
  bool json = false;
  bool verbose = false;
  bool anyDisk = false;
  std::string recipe;
  RecordOptions record;
};

// The --json summary: printed at every end the command reaches once its arguments are read.
struct Summary {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  const char* end = "failed";
  bool closedCleanly = true;  // the flash file saved, the trace written whole
  ChipIdentity identity;      // what identification read
  // Where each copy goes, by copy index; known once the run has read the area table.
  std::array<std::int32_t, kRunCopies> areas{};
  const ConsoleWindow* window = nullptr;
  // The start that refused a copy, and the copies the run skipped.
  std::optional<StartResult> refusal;
  std::uint8_t skippedCopies = 0;
  std::int64_t requests = 0;  // the job's count: identification and run
  bool recorded = false;      // the run went to the history

  void Print() const {
    JsonObject summary;
    if (!identity.codes.empty()) summary.String("deviceCode", HexCode(identity.DeviceCode()));
    JsonObject images;
    if (window) {
      for (int image = 0; image < kRunImages; ++image) {
        const bool primary = window->ReadBack(2 * image);
        const bool backup = window->ReadBack(2 * image + 1);
        JsonObject written;
        if (primary) written.Number("area", areas[static_cast<std::size_t>(2 * image)]);
        if (backup) written.Number("backupArea", areas[static_cast<std::size_t>(2 * image + 1)]);
        if (primary || backup) images.Object(kCopyTable[2 * image].imageName, written);
      }
    }
    if (refusal) {
      JsonObject refused;
      refused.String("image", CopyRowOf(*refusal->copy).imageName)
          .String("copy", refusal->copy->backup ? "backup" : "primary")
          .String("file", refusal->path)
          .String("error", refusal->reason);
      summary.Object("refused", refused);
    }
    if (skippedCopies) {
      std::string list;
      for (int copy = 0; copy < kRunCopies; ++copy) {
        if (!(skippedCopies & (1 << copy))) continue;
        JsonObject skipped;
        const CopyRow& row = kCopyTable[copy];
        skipped.String("image", row.imageName)
            .String("copy", row.copy.backup ? "backup" : "primary");
        list += (list.empty() ? "" : ", ") + skipped.Text();
      }
      summary.Raw("skipped", "[" + list + "]");
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    summary.Object("images", images)
        .Number("requests", requests)
        .Real("seconds", seconds.count())
        .String("end", end)
        .Bool("closedCleanly", closedCleanly);
    Out(summary.Text() + "\n");
  }
};

// The run itself; `summary` learns how far it got.
int Download(const DownloadOptions& options, ConsoleWindow& window, Summary& summary) {
  auto message = [&window](const std::string& text) { window.Message(text); };

  // What a press of Start finds: the files in --folder, beside the program or in the data
  // folders, or the two given.
  DownloadSettings& settings = downloadSettings;
  if (!FindImageFiles(options.folder, options.uit, options.hzk, settings, message)) {
    summary.end = "no-image-files";
    return kExitFailed;
  }

  // A recipe locks the files by their digests: one that differs is refused before the player is
  // even opened.
  std::optional<station::Recipe> recipe;
  if (!options.recipe.empty()) {
    station::Recipe read;
    std::string problem;
    if (!station::ReadRecipe(options.recipe, read, problem) ||
        !station::MatchesRecipe(read, settings.uitPath, settings.fontPath, problem)) {
      Err("kmaflash: " + problem + ". Nothing was written.\n");
      summary.end = "recipe-refused";
      return kExitFailed;
    }
    recipe = std::move(read);
  }

  // Stop requests during the run end it at its next request to the player, through this device.
  ConsoleWorker worker(window);
  OpenedDevice opened;
  std::shared_ptr<StoppableDevice> stoppable;
  const OpenPlayer open = [&](std::string&) -> platform::DeviceHandle {
    opened = OpenForCommand(options.device, options.trace, options.verbose,
                            devices::DeviceAccess::ReadWrite, options.anyDisk);
    if (!opened.device) return nullptr;
    stoppable = std::make_shared<StoppableDevice>(opened.device, [&worker] { worker.EndWorker(); });
    return stoppable;
  };

  DownloadJob job;
  job.showMessage = message;
  DownloadSession session(job);
  session.Listen(window);
  // Every start that reaches the player is recorded, also one that stops at identification.
  // The store stays open until the command's end, which waits a bounded time for the record.
  std::function<void()> endHistoryWait;
  RunListenerMaker record = history::RecordRuns(
      options.record.Context("kmaflash download", recipe ? recipe->digest : std::string()),
      options.history,
      [](const std::string& text) { std::fprintf(stderr, "kmaflash: %s\n", text.c_str()); },
      &endHistoryWait);
  if (record) session.Record(record(RunPlace{options.device, {}, {}, {}}));
  if (recipe) session.AllowOnly(recipe->chips);
  const StartResult start = session.Prepare(settings, open);
  summary.identity = start.identity;
  summary.requests = job.requestsSent;
  // An end before the run: the device closed, and whether that went cleanly.
  auto endEarly = [&](StartEnd end) {
    summary.end = StartEndName(end);
    if (opened.device) summary.closedCleanly = FinishedCleanly(opened);
    return kExitFailed;
  };
  switch (start.end) {
    case StartEnd::Ready:
    case StartEnd::NoThread:
      break;
    case StartEnd::OpenFailed:
      summary.end = "open-failed";
      return kExitFailed;
    case StartEnd::PathTooLong:
      window.Message(start.reason);
      return endEarly(start.end);
    case StartEnd::NotIdentified:
      window.Status(texts::kStatusFailed);
      PrintLastDiagnostics(opened);
      // A start that stopped at identification is a run that failed: it is recorded too.
      summary.recorded = static_cast<bool>(record);
      return endEarly(start.end);
    case StartEnd::ChipRefused:
      Err("kmaflash: chip " + HexCode(start.identity.DeviceCode()) + ": the recipe " +
          recipe->path + " allows " + station::ChipListText(recipe->chips) +
          " only. Nothing was written: the player is as it was.\n");
      return endEarly(start.end);
    case StartEnd::CopyRefused:
      window.Message(start.reason);
      Err("kmaflash: " + CopyDescription(*start.copy, start.path) + ": " +
          ImageFileMessage(start.reason, start.path) +
          ". Nothing was written: the player is as it was. Mend or replace the file and run "
          "again.\n");
      summary.refusal = start;
      return endEarly(start.end);
  }
  window.Begin(start, &job);
  // The run's record goes to the history at its end, also when it was stopped.
  summary.recorded = static_cast<bool>(record);
  {
    // Stopping halfway leaves the player unusable: the first request is refused, a second within
    // the grace period stops the run. A closed terminal does not stop it. The handlers stay
    // through the final wait for the history: once the run is over, a stop request ends it.
    StopRule rule;
    std::atomic<bool> runOver{false};
    platform::StopSignals signals([&rule, &stoppable, &session, &runOver, &endHistoryWait] {
      if (runOver) {
        if (endHistoryWait) endHistoryWait();
        return;
      }
      if (rule.Request(StopRule::Clock::now()) == StopRule::Verdict::Refused) {
        std::fprintf(stderr,
                     "\nkmaflash: the download goes on: stopping it now would leave the player "
                     "unusable until a whole download is written. A second stop request within "
                     "5 seconds stops it anyway.\n");
      } else {
        std::fprintf(stderr, "\nkmaflash: stopping the download at its next request.\n");
        session.StopRequested();
        stoppable->RequestStop();
      }
    });
    if (session.Start(worker) != StartEnd::Ready) {
      std::fprintf(stderr, "kmaflash: cannot start the worker thread\n");
      return endEarly(StartEnd::NoThread);
    }
    worker.Join();
    runOver = true;
    // The record is on disk already; the store gets it now, the handlers still installed.
    record = nullptr;
  }
  window.Finish();
  summary.requests = job.requestsSent;
  summary.identity = window.identity;
  // The run tells its end once its device is closed; a worker gone without it ended early.
  const RunOutcome outcome = window.ended.value_or(RunOutcome{});
  if (outcome.end == RunEnd::Interrupted) {
    Err(std::string("kmaflash: the download was stopped. ") + kUnusableText + "\n");
    summary.end = "interrupted";
    summary.closedCleanly = FinishedCleanly(opened);
    return kExitInterrupted;
  }

  const bool done = outcome.end == RunEnd::Done;
  summary.skippedCopies = outcome.skippedCopies;
  for (const CopyRow& row : kCopyTable) {
    if (!(outcome.skippedCopies & (1 << row.copy.Index()))) continue;
    Err("kmaflash: " + CopyDescription(row.copy, job.ImagePath(row.copy.image)) +
        " was not written: the file changed during the run.\n");
  }
  if (!done && !outcome.skippedCopies) PrintLastDiagnostics(opened);
  // The format has run: whatever ended the run, the player now holds no whole download.
  if (!done) Err(std::string("kmaflash: ") + kUnusableText + "\n");
  summary.end = RunEndName(outcome.end);
  for (std::size_t copy = 0; copy < summary.areas.size(); ++copy) {
    summary.areas[copy] = outcome.areas[copy];
  }
  // The run has closed the device: a simulated player has saved its flash file by now.
  summary.closedCleanly = FinishedCleanly(opened);
  return done && summary.closedCleanly ? kExitOk : kExitFailed;
}

int RunDownload(const DownloadOptions& options) {
  Output output = Output::Lines;
  if (options.events) {
    output = Output::Events;
  } else if (options.json) {
    output = Output::Quiet;
  } else if (platform::StandardOutputIsTerminal()) {
    output = Output::Terminal;
  }
  ConsoleWindow window(output);
  Summary summary;
  summary.window = &window;
  int status = Download(options, window, summary);
  if (options.json) summary.Print();
  // Last, once the record has been handed over: where it is. Standard output stays the
  // reports' or the summary's.
  if (summary.recorded && !options.json && !options.events) {
    if (const std::string line = RecordedInLine(options.history); !line.empty()) Err(line + "\n");
  }
  // A closed pipe or a full disk on standard output loses reports: not a clean end.
  return StatusWithOutputWritten(status, kExitFailed);
}

}  // namespace

void AddDownloadCommand(CLI::App& app, CommandRun& run) {
  auto* cmd = app.add_subcommand("download", "Format a player and write all three images");
  auto options = std::make_shared<DownloadOptions>();
  cmd->add_option("--device", options->device, "Player: sim:chip=0x73,... or a disk")->required();
  AddImageFileOptions(*cmd, options->folder, options->uit, options->hzk,
                      "beside kmaflash, then the kma2700 data folders");
  auto* events =
      cmd->add_flag("--events", options->events, "One line per report on standard output");
  auto* trace =
      cmd->add_option("--trace", options->trace, "Write one line per vendor request to this file");
  auto* json = cmd->add_flag("--json", options->json, "Print a summary object at the end");
  // Standard output carries either the reports or the summary, never both.
  events->excludes(json);
  // An empty name would quietly mean the program's own folder, or no trace at all.
  RefuseEmpty(*trace);
  // Refused empty as by the station: an empty store would quietly mean the default one.
  RefuseEmpty(
      *cmd->add_option("--history", options->history, kHistoryOptionHelp)->type_name("STORE"));
  cmd->add_flag("--any-disk", options->anyDisk,
                "Send the vendor commands also to a disk that is not removable");
  AddRecordOptions(*cmd, options->record);
  RefuseEmpty(*cmd->add_option("--recipe", options->recipe,
                               "Write only the files this recipe names, by their SHA-256, and "
                               "only a player with a chip it allows (kmaflash recipe make)")
                   ->type_name("FILE"));
  cmd->add_flag("-v,--verbose", options->verbose,
                "Show every request and what the device reported for it on standard error");
  cmd->callback([&run, options] {
    run = CheckDeviceName(options->device,
                          CheckImageFileSlots(options->uit, options->hzk,
                                              CheckHistoryStore(options->history, [options] {
                                                return RunDownload(*options);
                                              })));
  });
}

}  // namespace kma::tool
