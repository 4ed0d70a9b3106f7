// kmaflash download: one whole download, prepared as a press of Start prepares it and run on a
// worker thread, with the window's reports shown on the console.

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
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

namespace kma::tool {
namespace {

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
  bool events = false;
  bool json = false;
  bool verbose = false;
};

JsonObject AreaPair(std::int32_t primary, std::int32_t backup) {
  JsonObject area;
  area.Number("area", primary).Number("backupArea", backup);
  return area;
}

int RunDownload(const DownloadOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  Output output = Output::Lines;
  if (options.events) {
    output = Output::Events;
  } else if (options.json) {
    output = Output::Quiet;
  } else if (platform::StandardOutputIsTerminal()) {
    output = Output::Terminal;
  }
  ConsoleWindow window(output);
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
    if (!LocateImageFiles(settings, folder, message)) return kExitFailed;
  }

  OpenedDevice opened = OpenForCommand(options.device, options.trace, options.verbose);
  if (!opened.device) return kExitFailed;
  auto watcher = std::make_shared<IdentifyWatcher>(opened.device);

  DownloadJob job;
  job.showMessage = message;
  switch (PrepareJob(job, settings, watcher)) {
    case PrepareResult::Ready:
      break;
    case PrepareResult::PathTooLong:
      window.Message(kPathTooLongText);
      watcher->Close();
      return kExitFailed;
    case PrepareResult::NotIdentified:
      window.Status(texts::kStatusFailed);
      PrintLastDiagnostics(opened);
      watcher->Close();
      return kExitFailed;
  }

  ConsoleControl startButton(window, ConsoleControl::StartButton);
  ConsoleControl status(window, ConsoleControl::StatusText);
  ConsoleControl progress(window, ConsoleControl::ProgressBar);
  ConsoleWorker worker(window);
  worker.progressControl = &progress;
  worker.statusControl = &status;
  worker.startButton = &startButton;
  worker.AttachJob(&job);
  if (!worker.Start()) {
    std::fprintf(stderr, "kmaflash: cannot start the worker thread\n");
    watcher->Close();
    return kExitFailed;
  }
  worker.Join();
  window.Finish();

  const bool done = window.startEnabled && window.lastStatus == texts::kStatusCompleted;
  if (!done) PrintLastDiagnostics(opened);
  const char* end = done ? "done" : window.workerEnded ? "ended" : "failed";
  if (options.json) {
    const int uit = job.geometry.unitCount;
    JsonObject images;
    images.Object("IMPM", AreaPair(job.areaTable[kImpmAreaEntry], job.areaTable[kImpmBackupEntry]))
        .Object("UIT", AreaPair(job.areaTable[uit], job.areaTable[kUitBackupEntry]))
        .Object("Font", AreaPair(job.areaTable[kFontAreaEntry], job.areaTable[kFontBackupEntry]));
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
    JsonObject summary;
    summary.String("deviceCode", HexCode(watcher->DeviceCode()))
        .Object("images", images)
        .Number("requests", static_cast<std::int64_t>(opened.tracing->RequestCount()))
        .Real("seconds", seconds.count())
        .String("end", end);
    std::printf("%s\n", summary.Text().c_str());
  }
  return done ? kExitOk : kExitFailed;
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
  cmd->add_flag("--events", options->events, "One line per report on standard output");
  cmd->add_option("--trace", options->trace, "Write one line per vendor request to this file");
  cmd->add_flag("--json", options->json, "Print a summary object at the end");
  cmd->add_flag("-v,--verbose", options->verbose,
                "Show every request and what the device reported for it on standard error");
  cmd->callback([&run, options] { run = [options] { return RunDownload(*options); }; });
}

}  // namespace kma::tool
