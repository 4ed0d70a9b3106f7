// kmaflash download: one whole download, prepared as a press of Start prepares it and run on a
// worker thread, with the window's reports shown on the console.

#include <CLI/CLI.hpp>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "downloader/job/download_settings.h"
#include "downloader/job/prepare_job.h"
#include "downloader/job/texts.h"
#include "downloader/job/worker_thread.h"
#include "platform/program_folder.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/device_options.h"
#include "tools/kmaflash/identify_watcher.h"
#include "tools/kmaflash/json_writer.h"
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

// Shows the reports of a run: one line per report (--events), a progress bar on a terminal, or
// plain lines. Reports arrive on the worker thread, message boxes too.
class ConsoleWindow {
 public:
  explicit ConsoleWindow(Output output) : output_(output) {}

  void Event(const std::string& line) {
    if (output_ == Output::Events) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  void Status(const std::string& text) {
    lastStatus = text;
    copies.Status(text);
    Event("status " + text);
    if (output_ == Output::Lines) std::printf("%s\n", text.c_str());
    DrawBar();
  }
  void Progress(std::int32_t position) {
    progress_ = position;
    Event("progress " + std::to_string(position));
    DrawBar();
  }
  void StartEnabled() {
    startEnabled = true;
    Event("enable-start");
  }
  void WorkerEnded() {
    workerEnded = true;
    Event("end-worker");
  }
  // A message box, answered at once.
  void Message(const std::string& text) {
    Event("message " + text);
    if (output_ == Output::Terminal) std::printf("\n");
    if (output_ != Output::Events) std::fprintf(stderr, "%s\n", text.c_str());
  }
  void Finish() {
    if (output_ == Output::Terminal) std::printf("\n");
  }

  CopyTracker copies;
  std::string lastStatus;
  bool startEnabled = false;
  bool workerEnded = false;

 private:
  void DrawBar() {
    if (output_ != Output::Terminal) return;
    constexpr int kWidth = 40;
    const int filled = std::clamp(progress_, 0, 100) * kWidth / 100;
    std::printf("\r[%s%s] %3d%%  %s\033[K", std::string(filled, '#').c_str(),
                std::string(kWidth - filled, ' ').c_str(), std::clamp(progress_, 0, 100),
                lastStatus.c_str());
    std::fflush(stdout);
  }

  Output output_;
  std::int32_t progress_ = 0;
};

// The three controls the worker reaches, shown on the console.
class ConsoleControl : public ControlLink {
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
    if (kind_ == ProgressBar && message == kProgressSetPosition) {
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
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    summary.Object("images", images)
        .Number("requests", static_cast<std::int64_t>(tracing ? tracing->RequestCount() : 0))
        .Real("seconds", seconds.count())
        .String("end", end)
        .Bool("closedCleanly", closedCleanly);
    std::printf("%s\n", summary.Text().c_str());
  }
};

// The run itself; `summary` learns how far it got.
int Download(const DownloadOptions& options, ConsoleWindow& window, Summary& summary) {
  auto message = [&window](const std::string& text) { window.Message(text); };

  // What a press of Start finds: the files beside the program, or the two given.
  DownloadSettings& settings = downloadSettings;
  if (!options.uit.empty()) {
    settings.verifyFlag = settings.backupFlag = settings.formatFlag = 1;
    settings.impmPath = "bin";
    settings.uitPath = options.uit;
    settings.fontPath = options.hzk;
  } else {
    const std::string folder = options.folder.empty() ? platform::ProgramFolder() : options.folder;
    if (!LocateImageFiles(settings, folder, message)) {
      summary.end = "no-image-files";
      return kExitFailed;
    }
  }

  OpenedDevice opened = OpenForCommand(options.device, options.trace, options.verbose);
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

  DownloadJob job;
  job.showMessage = message;
  switch (PrepareJob(job, settings, watcher)) {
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

  ConsoleControl startButton(window, ConsoleControl::StartButton);
  ConsoleControl status(window, ConsoleControl::StatusText);
  ConsoleControl progress(window, ConsoleControl::ProgressBar);
  ConsoleWorker worker(window);
  worker.progressControl = &progress;
  worker.statusControl = &status;
  worker.startButton = &startButton;
  worker.AttachJob(&job);
  // The run's record goes to the history at its end.
  const std::function<void()> recordEnd =
      RecordRun("kmaflash download", options.device, options.history, job);
  if (!worker.Start()) {
    std::fprintf(stderr, "kmaflash: cannot start the worker thread\n");
    return endEarly("thread-failed");
  }
  worker.Join();
  recordEnd();
  window.Finish();

  const bool done = window.startEnabled && window.lastStatus == texts::kStatusCompleted;
  if (!done) PrintLastDiagnostics(opened);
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
  auto* folder =
      cmd->add_option("--folder", options->folder,
                      "Where to find the .uit and .hzk files (default: beside kmaflash)");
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
  cmd->add_flag("-v,--verbose", options->verbose,
                "Show every request and what the device reported for it on standard error");
  cmd->callback([&run, options] { run = [options] { return RunDownload(*options); }; });
}

}  // namespace kma::tool
