// kmaflash verify: checks a player against the image files without writing to it. Each of the
// six copies is read back where the player looks for it, along the walk a download's read-back
// takes, and reported whole, differing (where and how much) or not found.

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "downloader/device/chip_code_text.h"
#include "downloader/job/download_session.h"
#include "downloader/job/player_check.h"
#include "downloader/job/prepare_job.h"
#include "downloader/job/run_copies.h"
#include "downloader/job/run_events.h"
#include "history/run_log.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/console_out.h"
#include "tools/kmaflash/device_options.h"
#include "tools/kmaflash/image_files.h"
#include "tools/kmaflash/json_writer.h"
#include "tools/kmaflash/run_history.h"

namespace kma::tool {
namespace {

// Registers the verify subcommand and runs it, collecting the outcome as text lines, a JSON object
// and a history record. AddVerifyCommand binds the command line to a VerifyOptions and leaves a
// runnable in the caller's CommandRun; RunVerify does the work when that is run. It finds the
// image files first, then opens the device read-only, identifies the player and compares the
// copies. Each resulting CopyVerdict goes through VerdictLine for people and VerdictJson for
// scripts. The exit status starts as failed and turns to success only when the check says that all
// copies are whole.
struct VerifyOptions {
  std::string device;
  std::string folder;
  std::string uit;
  std::string hzk;
  std::string trace;
  bool json = false;
  bool verbose = false;
  bool anyDisk = false;
  std::string history;
  RecordOptions record;
};

// "not found" for people; scripts read CopyStateName.
std::string StateText(CopyState state) {
  return state == CopyState::NotFound ? "not found" : CopyStateName(state);
}

// Builds one output line from fixed-width columns: the name is padded or cut to 18 characters and
// the state to 11, so "not found", 9 characters long, is followed by two spaces. A differing copy
// with 3 of 512 sectors changed ends in ": 3 of 512 sectors differ, the first at sector 17" when
// firstDiffering is 17. A copy that is not found ends after its block number.
std::string VerdictLine(const CopyVerdict& v) {
  std::string name = CopyName(v.copy);
  name.resize(18, ' ');
  std::string state = StateText(v.state);
  state.resize(11, ' ');
  std::string line = name + state + "block " + std::to_string(v.areaBlock);
  if (v.state == CopyState::Differs) {
    line += ": " + std::to_string(v.found.differing) + " of " + std::to_string(v.found.sectors) +
            " sectors differ";
    // A negative value means there is no first sector to name; sector 0 is a valid position, hence
    // >= 0.
    if (v.found.firstDiffering >= 0) {
      line += ", the first at sector " + std::to_string(v.found.firstDiffering);
    }
  } else if (v.state == CopyState::Whole) {
    line += ", " + std::to_string(v.found.sectors) + " sectors";
  }
  return line + "\n";
}

// Takes the job for the path of the image file the copy was compared with. The firstDiffering key
// is left out when its value is negative, so a reader must treat it as optional.
JsonObject VerdictJson(const CopyVerdict& v, const DownloadJob& job) {
  JsonObject copy;
  copy.String("image", CopyRowOf(v.copy).imageName)
      .String("copy", v.copy.backup ? "backup" : "primary")
      .String("file", job.ImagePath(v.copy.image))
      .Number("area", v.areaBlock)
      .String("state", CopyStateName(v.state))
      .Number("sectors", v.found.sectors)
      .Number("differing", v.found.differing);
  if (v.found.firstDiffering >= 0) copy.Number("firstDiffering", v.found.firstDiffering);
  return copy;
}

int RunVerify(const VerifyOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  std::string error;
  // Prints each message at once and also gathers it for the JSON "error" field: "a" and then "b"
  // become "a; b". It holds a reference to error, so error must outlive the job that keeps this
  // callback.
  auto message = [&error](const std::string& text) {
    Err(text + "\n");
    error += (error.empty() ? "" : "; ") + text;
  };
  JsonObject out;
  int status = kExitFailed;
  DownloadSettings settings;
  DownloadJob job;
  job.showMessage = message;
  OpenedDevice opened;
  // The store is open until the command's end, which waits a bounded time for the record.
  const RunListenerMaker record = history::RecordRuns(
      options.record.Context("kmaflash verify"), options.history,
      [](const std::string& text) { std::fprintf(stderr, "kmaflash: %s\n", text.c_str()); });
  // The files are looked for before the device is opened, so a missing image ends the command
  // without touching the player.
  if (!FindImageFiles(options.folder, options.uit, options.hzk, settings, message)) {
    // The message names the missing file.
  } else if (opened = OpenForCommand(options.device, options.trace, options.verbose,
                                     devices::DeviceAccess::ReadOnly, options.anyDisk);
             !opened.device) {
    error = "cannot open the device " + options.device;
  } else {
    PlayerCheck check = IdentifyForCheck(job, settings, opened.device);
    // A check of an identified player against loadable files is recorded as a verification:
    // its copies read back, none written.
    std::shared_ptr<RunEvents> recorder;
    // The recorder stays null for a run that is not recorded, and the later recording steps test
    // for that.
    if (record && check.identified && !check.fileFailed) {
      recorder = record(RunPlace{options.device, {}, {}, {}});
      recorder->RunStarting(PlanOf(settings));
      recorder->Identified(job.identity);
    }
    CompareCopies(job, check);
    // Written before the outcome is examined, so a failed identification still reports the chip if
    // its codes were read.
    if (!job.identity.codes.empty()) out.String("deviceCode", HexCode(job.identity.DeviceCode()));
    if (!check.identified) {
      if (check.prepared == PrepareResult::PathTooLong) Err(check.message + "\n");
      PrintLastDiagnostics(opened);
      error = check.message.empty() ? "the player could not be identified" : check.message;
    } else if (check.fileFailed) {
      error = CopyName(*check.fileFailed) + " from " + check.path + ": " +
              ImageFileMessage(check.message, check.path);
      Err("kmaflash: " + error + "\n");
    } else {
      std::vector<JsonObject> copies;
      int whole = 0;
      for (const CopyVerdict& v : check.copies) {
        copies.push_back(VerdictJson(v, job));
        if (v.state == CopyState::Whole) ++whole;
        if (!options.json) Out(VerdictLine(v));
      }
      if (!options.json) {
        // Counts down from the full number of copies, not from the verdicts received: with 4 whole
        // the line reads "2 of six copies are not whole".
        Out(whole == kRunCopies
                ? "all six copies are whole\n"
                : std::to_string(kRunCopies - whole) + " of six copies are not whole\n");
      }
      out.Array("copies", copies).Bool("whole", check.AllWhole());
      if (check.AllWhole()) status = kExitOk;
    }
    // The device is closed before its run is judged and before the record's outcome is made, so a
    // run that did not finish cleanly is recorded as failed too. The JSON "whole" field is already
    // set by then and can be true beside a failing exit status.
    opened.device->Close();
    if (!FinishedCleanly(opened)) status = kExitFailed;
    if (recorder) {
      RunOutcome outcome;
      outcome.end = status == kExitOk ? RunEnd::Done : RunEnd::Failed;
      outcome.message = CheckSummary(check);
      outcome.requests = job.requestsSent;
      for (const CopyRow& row : kCopyTable) {
        outcome.areas[static_cast<std::size_t>(row.copy.Index())] =
            ListedAreaBlock(row, job.geometry, job.areaTable);
      }
      for (const CopyVerdict& verdict : check.copies) {
        // Only whole copies are reported as read back; a differing or missing one shows in the
        // record through the outcome. These calls come before RunEnded, which closes the sequence
        // begun by RunStarting.
        if (verdict.state == CopyState::Whole) recorder->CopyReadBack(verdict.copy);
      }
      recorder->RunEnded(outcome);
    }
  }
  if (!error.empty()) out.String("error", error);
  // tracing is null when no device was opened, and the request count is then left out.
  if (opened.tracing)
    out.Number("requests", static_cast<std::int64_t>(opened.tracing->RequestCount()));
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
  out.Real("seconds", seconds.count());
  // Reached on success and on the failures handled above, so a script gets one object either way,
  // with "error" telling what went wrong.
  if (options.json) Out(out.Text() + "\n");
  return StatusWithOutputWritten(status, kExitFailed);
}

}  // namespace

void AddVerifyCommand(CLI::App& app, CommandRun& run) {
  auto* cmd = app.add_subcommand(
      "verify", "Check a player's six copies against the image files, without writing to it");
  // Shared because CLI11 writes into these fields during parsing, after this function has
  // returned; the callback's copy of the pointer keeps them alive until then and for the run
  // itself.
  auto options = std::make_shared<VerifyOptions>();
  cmd->add_option("--device", options->device, "Player: sim:chip=0x73,... or a disk")->required();
  AddImageFileOptions(*cmd, options->folder, options->uit, options->hzk,
                      "beside kmaflash, then the kma2700 data folders");
  auto* trace =
      cmd->add_option("--trace", options->trace, "Write one line per vendor request to this file");
  RefuseEmpty(*trace);
  cmd->add_flag("--json", options->json, "Print one JSON object");
  RefuseEmpty(
      *cmd->add_option("--history", options->history, kHistoryOptionHelp)->type_name("STORE"));
  AddRecordOptions(*cmd, options->record);
  cmd->add_flag("--any-disk", options->anyDisk,
                "Send the vendor commands also to a disk that is not removable");
  cmd->add_flag("-v,--verbose", options->verbose,
                "Show every request and what the device reported for it on standard error");
  // Parsing only stores the command in run, which is held by reference and must therefore outlive
  // the parse. The options are read when the inner function is called.
  cmd->callback([&run, options] {
    run = CheckDeviceName(options->device, [options] { return RunVerify(*options); });
  });
}

}  // namespace kma::tool
