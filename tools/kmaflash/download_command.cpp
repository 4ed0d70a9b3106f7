// kmaflash download: one whole download, prepared as a press of Start prepares it and run on a
// worker thread, with the window's reports shown on the console.

#include <CLI/CLI.hpp>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "downloader/device/identify_watcher.h"
#include "downloader/image/image_format.h"
#include "downloader/job/check_copies.h"
#include "downloader/job/download_settings.h"
#include "downloader/job/job_worker.h"
#include "downloader/job/prepare_job.h"
#include "downloader/job/run_copies.h"
#include "downloader/job/run_events.h"
#include "downloader/job/stop_rule.h"
#include "downloader/job/texts.h"
#include "downloader/job/time_left.h"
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

// Shows the reports of a run: one line per report (--events), a progress line redrawn in place
// on a terminal, or plain lines. Reports and the run's events arrive on the worker thread,
// message boxes too; what the run did is learnt from its events alone.
class ConsoleWindow : public RunEvents {
 public:
  explicit ConsoleWindow(Output output) : output_(output) {}

  // What the check before the run measured: the worker's progress total and the run's steps
  // (the format and, for each copy, its transfer and its read-back).
  // The time left is measured from the first copy on, against the requests its copies send
  // (`copyRequests`), counted by `job`.
  void Begin(std::int32_t progressTotal, int steps, bool verify,
             std::array<std::string, kRunImages> paths, const DownloadJob* job,
             std::int64_t copyRequests) {
    scale_ = ProgressScale(progressTotal);
    job_ = job;
    copyRequests_ = copyRequests;
    steps_ = steps;
    verify_ = verify;
    paths_ = std::move(paths);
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
  std::shared_ptr<IdentifyWatcher> watcher;
  std::shared_ptr<TracingDevice> tracing;
  // Where each copy goes, by copy index; known once the run has read the area table.
  std::array<std::int32_t, kRunCopies> areas{};
  const ConsoleWindow* window = nullptr;
  // The copy the check before the run refused, and the copies the run skipped.
  CopyCheck refusal;
  std::uint8_t skippedCopies = 0;
  std::int64_t requests = 0;  // the job's count: identification and run

  void Print() const {
    JsonObject summary;
    if (watcher && !watcher->chipCodes.empty()) {
      summary.String("deviceCode", HexCode(watcher->DeviceCode()));
    }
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
    if (refusal.refused) {
      JsonObject refused;
      refused.String("image", CopyRowOf(*refusal.refused).imageName)
          .String("copy", refusal.refused->backup ? "backup" : "primary")
          .String("file", refusal.path)
          .String("error", refusal.message);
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

  OpenedDevice opened = OpenForCommand(options.device, options.trace, options.verbose,
                                       devices::DeviceAccess::ReadWrite, options.anyDisk);
  if (!opened.device) {
    summary.end = "open-failed";
    return kExitFailed;
  }
  auto watcher = std::make_shared<IdentifyWatcher>(opened.device);
  summary.watcher = watcher;
  summary.tracing = opened.tracing;

  // An end before the run: the device closed, and whether that went cleanly.
  auto endEarly = [&](const char* end) {
    watcher->Close();
    summary.end = end;
    summary.closedCleanly = FinishedCleanly(opened);
    return kExitFailed;
  };

  // Stop requests during the run end it at its next request to the player, through this device.
  ConsoleWorker worker(window);
  auto stoppable = std::make_shared<StoppableDevice>(watcher, [&worker] { worker.EndWorker(); });

  DownloadJob job;
  job.showMessage = message;
  job.events = &window;
  switch (PrepareJob(job, settings, stoppable)) {
    case PrepareResult::Ready:
      break;
    case PrepareResult::PathTooLong:
      window.Message(kPathTooLongText);
      return endEarly("path-too-long");
    case PrepareResult::NotIdentified: {
      window.Status(texts::kStatusFailed);
      PrintLastDiagnostics(opened);
      summary.requests = job.requestsSent;
      // A start that stopped at identification is a run that failed: it is recorded too, once
      // the device is closed.
      const std::function<void()> recordEnd =
          RecordRun("kmaflash download", options.device, options.history, job,
                    options.record.Context(recipe ? recipe->digest : std::string()));
      job.EndBeforeRun();
      recordEnd();
      return endEarly("not-identified");
    }
  }

  if (recipe && !station::AllowsChip(*recipe, watcher->DeviceCode())) {
    Err("kmaflash: chip " + HexCode(watcher->DeviceCode()) + ": the recipe " + recipe->path +
        " allows " + station::ChipListText(recipe->chips) +
        " only. Nothing was written: the player is as it was.\n");
    summary.requests = job.requestsSent;
    return endEarly("chip-not-allowed");
  }

  // Every copy is checked before the format: a file that cannot be written stops the start while
  // the player is still as it was.
  const CopyCheck check = CheckSelectedCopies(job);
  if (!check.Passes()) {
    window.Message(check.message);
    Err("kmaflash: " + CopyDescription(*check.refused, check.path) + ": " + check.message +
        ". Nothing was written: the player is as it was. Mend or replace the file and run "
        "again.\n");
    summary.refusal = check;
    summary.requests = job.requestsSent;
    return endEarly("refused");
  }
  const std::vector<ImageCopy> copies = SelectedCopies(job);
  window.Begin(
      check.progressTotal,
      (job.formatFlag ? 1 : 0) + static_cast<int>(copies.size()) * (job.verifyFlag ? 2 : 1),
      job.verifyFlag != 0, {job.impmPath, job.uitPath, job.fontPath}, &job,
      PlannedCopyRequests(job));

  worker.AttachJob(&job);
  // The run's record goes to the history at its end, also when it was stopped.
  const std::function<void()> recordEnd =
      RecordRun("kmaflash download", options.device, options.history, job,
                options.record.Context(recipe ? recipe->digest : std::string()));
  {
    // Stopping halfway leaves the player unusable: the first request is refused, a second within
    // the grace period stops the run. A closed terminal does not stop it.
    StopRule rule;
    platform::StopSignals signals([&rule, &stoppable, &job] {
      if (rule.Request(StopRule::Clock::now()) == StopRule::Verdict::Refused) {
        std::fprintf(stderr,
                     "\nkmaflash: the download goes on: stopping it now would leave the player "
                     "unusable until a whole download is written. A second stop request within "
                     "5 seconds stops it anyway.\n");
      } else {
        std::fprintf(stderr, "\nkmaflash: stopping the download at its next request.\n");
        job.stopRequested = true;
        stoppable->RequestStop();
      }
    });
    if (!worker.Start()) {
      std::fprintf(stderr, "kmaflash: cannot start the worker thread\n");
      return endEarly("thread-failed");
    }
    worker.Join();
  }
  recordEnd();
  window.Finish();
  summary.requests = job.requestsSent;
  // The run tells its end once its device is closed; a worker gone without it ended early.
  const RunOutcome outcome = window.ended.value_or(RunOutcome{});
  if (outcome.end == RunEnd::Interrupted) {
    std::fprintf(stderr,
                 "kmaflash: the download was stopped; the player is not usable until a whole "
                 "download is written.\n");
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
  summary.end = RunEndName(outcome.end);
  for (const CopyRow& row : kCopyTable) {
    summary.areas[static_cast<std::size_t>(row.copy.Index())] =
        ListedAreaBlock(row, job.geometry, job.areaTable);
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
  cmd->add_option("--history", options->history, kHistoryOptionHelp)->type_name("STORE");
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
    run = CheckDeviceName(options->device, [options] { return RunDownload(*options); });
  });
}

}  // namespace kma::tool
