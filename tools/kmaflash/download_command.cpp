// kmaflash download: one whole download, prepared as a press of Start prepares it and run on a
// worker thread, with the window's reports shown on the console.

#include <CLI/CLI.hpp>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "downloader/image/image_format.h"
#include "downloader/job/check_copies.h"
#include "downloader/job/download_settings.h"
#include "downloader/job/image_folders.h"
#include "downloader/job/prepare_job.h"
#include "downloader/job/stop_rule.h"
#include "downloader/job/texts.h"
#include "downloader/job/worker_thread.h"
#include "platform/program_folder.h"
#include "platform/stop_signals.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/console_out.h"
#include "tools/kmaflash/device_options.h"
#include "tools/kmaflash/identify_watcher.h"
#include "tools/kmaflash/json_writer.h"
#include "tools/kmaflash/progress_line.h"
#include "tools/kmaflash/run_history.h"

namespace kma::tool {
namespace {

// Which copies the run wrote and read back whole, told from its status texts: a copy's own text,
// then the verification's, then any text but the failure's.
class CopyTracker {
 public:
  void Status(const std::string& text) {
    if (verifying_ && text != texts::kStatusFailed) written_[current_] = true;
    verifying_ = text == texts::kStatusVerifying && current_ >= 0;
    if (text == texts::kStatusVerifying) return;
    current_ = -1;
    for (int i = 0; i < kCopies; ++i) {
      if (text == kCopyTexts[i]) current_ = i;
    }
  }
  // Copy 2 * image + (backup ? 1 : 0), images in the order IMPM, UIT, Font.
  bool Written(int image, bool backup) const { return written_[2 * image + (backup ? 1 : 0)]; }
  // The copy being written now, or -1 between copies.
  int Current() const { return current_; }

 private:
  static constexpr int kCopies = 6;
  static constexpr const char* kCopyTexts[kCopies] = {
      texts::kStatusTransferImpm, texts::kStatusBackupImpm,   texts::kStatusTransferUit,
      texts::kStatusBackupUit,    texts::kStatusTransferFont, texts::kStatusBackupFont};
  int current_ = -1;
  bool verifying_ = false;
  bool written_[kCopies] = {};
};

enum class Output { Events, Terminal, Lines, Quiet };

// How a message of the run names what it concerns: the copy being written, and its file.
std::string CopyDescription(int copy, const std::string& path) {
  const auto image = static_cast<RunImage>(copy / 2);
  std::string text = std::string(ImageName(image)) + (copy % 2 ? " backup copy" : " copy");
  if (path != kBuiltInImagePath) text += " from " + path;
  return text;
}

// Shows the reports of a run: one line per report (--events), a progress line redrawn in place
// on a terminal, or plain lines. Reports arrive on the worker thread, message boxes too.
class ConsoleWindow {
 public:
  explicit ConsoleWindow(Output output) : output_(output) {}

  // What the check before the run measured: the worker's progress total and the run's steps
  // (the format and, for each copy, its transfer and its read-back).
  void Begin(std::int32_t progressTotal, int steps, std::array<std::string, kRunImages> paths) {
    scale_ = ProgressScale(progressTotal);
    steps_ = steps;
    paths_ = std::move(paths);
  }

  void Event(const std::string& line) {
    if (output_ == Output::Events) Out(line + "\n");
    std::fflush(stdout);
  }
  void Status(const std::string& text) {
    lastStatus = text;
    copies.Status(text);
    Event("status " + text);
    ended_ = text == texts::kStatusCompleted || text == texts::kStatusFailed;
    if (!ended_) ++step_;
    if (output_ == Output::Lines) Out(text + "\n");
    DrawLine();
  }
  void Progress(std::int32_t position) {
    Event("progress " + std::to_string(position));
    // The end's last report empties the window's bar; the line keeps showing how far it got.
    if (ended_ && position == 0) return;
    shown_ = scale_.Map(position);
    DrawLine();
  }
  void StartEnabled() {
    startEnabled = true;
    Event("enable-start");
  }
  void WorkerEnded() {
    workerEnded = true;
    Event("end-worker");
  }
  // A message box, answered at once. Outside --events it names the copy it concerns.
  void Message(const std::string& text) {
    Event("message " + text);
    if (output_ == Output::Terminal) Out("\n");
    if (output_ == Output::Events) return;
    const int copy = copies.Current();
    if (copy >= 0) {
      Err("kmaflash: " + CopyDescription(copy, paths_[static_cast<std::size_t>(copy / 2)]) + ": " +
          text + "\n");
    } else {
      Err(text + "\n");
    }
  }
  void Finish() {
    if (output_ == Output::Terminal) Out("\n");
  }

  CopyTracker copies;
  std::string lastStatus;
  bool startEnabled = false;
  bool workerEnded = false;

 private:
  void DrawLine() {
    if (output_ != Output::Terminal) return;
    const std::string line =
        ProgressLine(shown_, step_, steps_, lastStatus, platform::StandardOutputColumns());
    Out("\r" + line + "\033[K");
    std::fflush(stdout);
  }

  Output output_;
  ProgressScale scale_;
  int shown_ = 0;
  int step_ = 0;
  int steps_ = 0;
  bool ended_ = false;
  std::array<std::string, kRunImages> paths_;
};

// The three controls the worker reaches, shown on the console.
class ConsoleControl : public platform::ControlLink {
 public:
  enum Kind { StartButton, StatusText, ProgressBar };
  ConsoleControl(ConsoleWindow& window, Kind kind) : window_(window), kind_(kind) {}

  bool WindowExists() const override { return true; }
  void Enable(bool enabled) override {
    if (kind_ == StartButton && enabled) window_.StartEnabled();
  }
  void SetText(const std::string& text) override {
    if (kind_ == StatusText) window_.Status(text);
  }
  std::intptr_t Send(std::uint32_t message, std::uintptr_t first, std::intptr_t) override {
    if (kind_ == ProgressBar && message == platform::kProgressSetPosition) {
      window_.Progress(static_cast<std::int32_t>(first));
    }
    return 0;
  }

 private:
  ConsoleWindow& window_;
  Kind kind_;
};

class ConsoleWorker : public WorkerThread {
 public:
  explicit ConsoleWorker(ConsoleWindow& window) : window_(window) {}
  [[noreturn]] void EndWorker() override {
    window_.WorkerEnded();
    WorkerThread::EndWorker();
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
};

// The --json summary: printed at every end the command reaches once its arguments are read.
struct Summary {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  const char* end = "failed";
  bool closedCleanly = true;  // the flash file saved, the trace written whole
  std::shared_ptr<IdentifyWatcher> watcher;
  std::shared_ptr<TracingDevice> tracing;
  // Where each copy goes, in the order of CopyTracker's copies; known once the run has read the
  // area table.
  std::array<std::int32_t, 6> areas{};
  const CopyTracker* copies = nullptr;
  // The copy the check before the run refused, and the copies the run skipped.
  CopyCheck refusal;
  std::uint8_t skippedCopies = 0;

  void Print() const {
    JsonObject summary;
    if (watcher && !watcher->chipCodes.empty()) {
      summary.String("deviceCode", HexCode(watcher->DeviceCode()));
    }
    JsonObject images;
    if (copies) {
      const char* names[3] = {"IMPM", "UIT", "Font"};
      for (int image = 0; image < 3; ++image) {
        JsonObject written;
        if (copies->Written(image, false)) written.Number("area", areas[2 * image]);
        if (copies->Written(image, true)) written.Number("backupArea", areas[2 * image + 1]);
        if (copies->Written(image, false) || copies->Written(image, true)) {
          images.Object(names[image], written);
        }
      }
    }
    if (refusal.refused) {
      JsonObject refused;
      refused.String("image", ImageName(refusal.refused->image))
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
        skipped.String("image", ImageName(static_cast<RunImage>(copy / 2)))
            .String("copy", copy % 2 ? "backup" : "primary");
        list += (list.empty() ? "" : ", ") + skipped.Text();
      }
      summary.Raw("skipped", "[" + list + "]");
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    summary.Object("images", images)
        .Number("requests", static_cast<std::int64_t>(tracing ? tracing->RequestCount() : 0))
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
  if (!options.uit.empty()) {
    settings.verifyFlag = settings.backupFlag = settings.formatFlag = 1;
    settings.impmPath = "bin";
    settings.uitPath = options.uit;
    settings.fontPath = options.hzk;
  } else {
    const std::vector<std::string> folders = ImageFolders(options.folder, platform::ProgramFolder(),
                                                          platform::ReadDataFolderVariables());
    auto tellFolders = [](const std::string& text) {
      std::fprintf(stderr, "kmaflash: %s\n", text.c_str());
    };
    if (!LocateImageFiles(settings, folders, message, tellFolders)) {
      summary.end = "no-image-files";
      return kExitFailed;
    }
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
  bool interrupted = false;
  auto stoppable = std::make_shared<StoppableDevice>(watcher, [&worker, &interrupted] {
    interrupted = true;
    worker.EndWorker();
  });

  DownloadJob job;
  job.showMessage = message;
  switch (PrepareJob(job, settings, stoppable)) {
    case PrepareResult::Ready:
      break;
    case PrepareResult::PathTooLong:
      window.Message(kPathTooLongText);
      return endEarly("path-too-long");
    case PrepareResult::NotIdentified:
      window.Status(texts::kStatusFailed);
      PrintLastDiagnostics(opened);
      return endEarly("not-identified");
  }

  // Every copy is checked before the format: a file that cannot be written stops the start while
  // the player is still as it was.
  const CopyCheck check = CheckSelectedCopies(job);
  if (!check.Passes()) {
    window.Message(check.message);
    const ImageCopy refused = *check.refused;
    Err("kmaflash: " + CopyDescription(refused.Index(), check.path) + ": " + check.message +
        ". Nothing was written: the player is as it was. Mend or replace the file and run "
        "again.\n");
    summary.refusal = check;
    return endEarly("refused");
  }
  const std::vector<ImageCopy> copies = SelectedCopies(job);
  window.Begin(
      check.progressTotal,
      (job.formatFlag ? 1 : 0) + static_cast<int>(copies.size()) * (job.verifyFlag ? 2 : 1),
      {job.impmPath, job.uitPath, job.fontPath});

  ConsoleControl startButton(window, ConsoleControl::StartButton);
  ConsoleControl status(window, ConsoleControl::StatusText);
  ConsoleControl progress(window, ConsoleControl::ProgressBar);
  worker.progressControl = &progress;
  worker.statusControl = &status;
  worker.startButton = &startButton;
  worker.AttachJob(&job);
  // The run's record goes to the history at its end, also when it was stopped.
  const std::function<void()> recordEnd =
      RecordRun("kmaflash download", options.device, options.history, job);
  {
    // Stopping halfway leaves the player unusable: the first request is refused, a second within
    // the grace period stops the run. A closed terminal does not stop it.
    StopRule rule;
    platform::StopSignals signals([&rule, &stoppable] {
      if (rule.Request(StopRule::Clock::now()) == StopRule::Verdict::Refused) {
        std::fprintf(stderr,
                     "\nkmaflash: the download goes on: stopping it now would leave the player "
                     "unusable until a whole download is written. A second stop request within "
                     "5 seconds stops it anyway.\n");
      } else {
        std::fprintf(stderr, "\nkmaflash: stopping the download at its next request.\n");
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
  if (interrupted) {
    std::fprintf(stderr,
                 "kmaflash: the download was stopped; the player is not usable until a whole "
                 "download is written.\n");
    summary.end = "interrupted";
    summary.closedCleanly = FinishedCleanly(opened);
    return kExitInterrupted;
  }

  const bool done = window.startEnabled && window.lastStatus == texts::kStatusCompleted;
  summary.skippedCopies = job.skippedCopies;
  for (int copy = 0; copy < kRunCopies; ++copy) {
    if (!(job.skippedCopies & (1 << copy))) continue;
    Err("kmaflash: " + CopyDescription(copy, job.ImagePath(static_cast<RunImage>(copy / 2))) +
        " was not written: the file changed during the run.\n");
  }
  if (!done && !job.skippedCopies) PrintLastDiagnostics(opened);
  summary.end = done ? "done" : window.workerEnded ? "ended" : "failed";
  summary.areas = {job.areaTable[kImpmAreaEntry],         job.areaTable[kImpmBackupEntry],
                   job.areaTable[job.geometry.unitCount], job.areaTable[kUitBackupEntry],
                   job.areaTable[kFontAreaEntry],         job.areaTable[kFontBackupEntry]};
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
  summary.copies = &window.copies;
  int status = Download(options, window, summary);
  if (options.json) summary.Print();
  // A closed pipe or a full disk on standard output loses reports: not a clean end.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kmaflash: standard output could not be written\n");
    status = kExitFailed;
  }
  return status;
}

}  // namespace

void AddDownloadCommand(CLI::App& app, CommandRun& run) {
  auto* cmd = app.add_subcommand("download", "Format a player and write all three images");
  auto options = std::make_shared<DownloadOptions>();
  cmd->add_option("--device", options->device, "Player: sim:chip=0x73,... or a disk")->required();
  auto* folder = cmd->add_option("--folder", options->folder,
                                 "Where to find the .uit and .hzk files (default: beside kmaflash, "
                                 "then the kma2700 data folders)");
  auto* uit = cmd->add_option("--uit", options->uit, "The UI file");
  auto* hzk = cmd->add_option("--hzk", options->hzk, "The font file");
  uit->needs(hzk);
  hzk->needs(uit);
  folder->excludes(uit)->excludes(hzk);
  auto* events =
      cmd->add_flag("--events", options->events, "One line per report on standard output");
  auto* trace =
      cmd->add_option("--trace", options->trace, "Write one line per vendor request to this file");
  auto* json = cmd->add_flag("--json", options->json, "Print a summary object at the end");
  // Standard output carries either the reports or the summary, never both.
  events->excludes(json);
  // An empty name would quietly mean the program's own folder, or no trace at all.
  const CLI::Validator notEmpty(
      [](std::string& value) { return value.empty() ? std::string("empty") : std::string(); },
      "NOT EMPTY");
  for (CLI::Option* option : {folder, uit, hzk, trace}) option->check(notEmpty);
  cmd->add_option("--history", options->history, kHistoryOptionHelp)->type_name("STORE");
  cmd->add_flag("--any-disk", options->anyDisk,
                "Send the vendor commands also to a disk that is not removable");
  cmd->add_flag("-v,--verbose", options->verbose,
                "Show every request and what the device reported for it on standard error");
  cmd->callback([&run, options] {
    run = CheckDeviceName(options->device, [options] { return RunDownload(*options); });
  });
}

}  // namespace kma::tool
