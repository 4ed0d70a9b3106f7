// kmaflash dump: reads a player's flash, sector by sector with the spare bytes, into a flash file
// of the simulated player, so that `sim:chip=CODE,file=FILE` then behaves as that player. Reads
// only. The file is saved whole (a temporary file renamed over it at the end).

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "downloader/device/chip_code_text.h"
#include "downloader/job/dump_flash.h"
#include "downloader/job/time_left.h"
#include "platform/file_store.h"
#include "platform/output_files.h"
#include "platform/program_folder.h"
#include "platform/stop_signals.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/console_out.h"
#include "tools/kmaflash/device_options.h"
#include "tools/kmaflash/image_files.h"
#include "tools/kmaflash/json_writer.h"
#include "tools/kmaflash/progress_line.h"

namespace kma::tool {
namespace {

// Registers the dump command and carries it out. The parse callback checks the block range's form
// and stores an action; the dump happens when that action runs. RunDump checks the output path
// first, then opens the device, identifies the chip, compares the range with the flash's real
// size, and only then begins the replacement file and reads sectors. Failures after the device
// step fall through to one common end that builds the summary, so status, end name and error text
// are set along the way and read there.
struct DumpOptions {
  std::string device;
  std::string output;
  std::string blocks;
  std::string trace;
  bool json = false;
  bool verbose = false;
  bool anyDisk = false;
};

// "FIRST-LAST", decimal block numbers, FIRST <= LAST. Nothing when the text is not that.
std::optional<DumpBlocks> ParseBlocks(const std::string& text) {
  const std::size_t dash = text.find('-');
  // A dash must be present with text on both sides, so "-5" and "5-" are refused. Only the first
  // dash splits: "1-2-3" gives "2-3" as its second part, which fails on its dash below.
  if (dash == std::string::npos || dash == 0 || dash + 1 == text.size()) return std::nullopt;
  auto number = [](const std::string& digits) -> std::optional<std::uint32_t> {
    // Nine digits at most keep the sum within 32 bits: 999999999 is below 4294967295, while ten
    // digits could overflow.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
  };
  const auto first = number(text.substr(0, dash));
  const auto last = number(text.substr(dash + 1));
  // Equal numbers pass: "7-7" is the single block 7. RunDump relies on this order and checks only
  // the last block against the flash.
  if (!first || !last || *first > *last) return std::nullopt;
  return DumpBlocks{*first, *last};
}

// The progress line on a terminal: sectors, rate and, once steady, the time left. Redrawn at most
// a few times a second.
class DumpProgress {
 public:
  // The time measure starts at construction, so build this right before the reading begins;
  // `sectors` is the total for the chosen range, not for the whole flash.
  DumpProgress(bool shown, std::uint64_t sectors) : shown_(shown), sectors_(sectors) {
    estimator_.Begin(TimeLeftEstimator::Clock::now(), 0);
  }
  void Sector(std::uint64_t done) {
    if (!shown_) return;
    const auto now = TimeLeftEstimator::Clock::now();
    // Two requests a sector: the sector and its spare bytes.
    estimator_.Update(now, static_cast<std::int64_t>(2 * done));
    // The estimator has been fed already, so skipped redraws cost it no samples. The last sector
    // is drawn whatever the interval, so a complete dump ends its line at 100 percent.
    if (done != sectors_ && now - drawn_ < std::chrono::milliseconds(200)) return;
    drawn_ = now;
    // Multiplied in 64 bits before dividing: 1000 of 4096 sectors gives 24. A total of zero counts
    // as complete and avoids a division by zero.
    const int percent = sectors_ ? static_cast<int>(done * 100 / sectors_) : 100;
    std::string detail = std::to_string(done) + "/" + std::to_string(sectors_) + " sectors";
    // The estimator counts requests, two for each sector, so 300 requests a second show as 150/s.
    const double rate = estimator_.RequestsPerSecond() / 2;
    if (rate > 0) detail += ", " + std::to_string(static_cast<long long>(rate)) + "/s";
    if (const auto left = estimator_.Left(static_cast<std::int64_t>(2 * sectors_))) {
      detail += ", " + DurationText(*left) + " left";
    }
    // The carriage return goes back over the old line, and the escape sequence erases what a
    // longer one would leave at its end.
    Out("\r" + ProgressLine(percent, 0, 0, "", platform::StandardOutputColumns(), detail) +
        "\033[K");
    std::fflush(stdout);
  }
  void Finish() {
    if (shown_) Out("\n");
  }

 private:
  bool shown_;
  std::uint64_t sectors_;
  TimeLeftEstimator estimator_;
  TimeLeftEstimator::Clock::time_point drawn_{};
};

// `asked` holds the range from --blocks, or nothing for the whole flash.
int RunDump(const DumpOptions& options, const std::optional<DumpBlocks>& asked) {
  const auto started = std::chrono::steady_clock::now();
  JsonObject out;
  std::string error;
  std::string end = "failed";
  // Keeps the first error for the summary while printing each one; the job's own messages below
  // replace the text instead.
  auto fail = [&error](const std::string& text) {
    Err("kmaflash: " + text + "\n");
    if (error.empty()) error = text;
  };
  // The flash file is an output: refused, when it must be, before the player is opened.
  if (platform::OutputPlace place; !platform::FindOutputPlace(options.output, place, error)) {
    Err("kmaflash: " + error + "\n");
    if (options.json) Out(out.String("end", end).String("error", error).Text() + "\n");
    return kExitFailed;
  }
  OpenedDevice opened = OpenForCommand(options.device, options.trace, options.verbose,
                                       devices::DeviceAccess::ReadOnly, options.anyDisk);
  // Failure is the default: only a committed file sets the success status, and a stop sets the
  // interrupted one.
  int status = kExitFailed;
  if (!opened.device) {
    error = "cannot open the device " + options.device;
  } else {
    DownloadJob job;
    job.showMessage = [&error](const std::string& text) {
      Err(text + "\n");
      error = text;
    };
    // The chip and its geometry only: nothing on the flash is interpreted.
    job.formatFlag = 1;
    if (!job.IdentifyFlash(opened.device)) {
      PrintLastDiagnostics(opened);
    } else {
      const std::uint8_t code = job.identity.DeviceCode();
      const bool twoChips = job.identity.ChipCount() == 2;
      out.String("deviceCode", HexCode(code));
      // The end sector shifted down by the sectors-per-block shift: with a shift of 6, 65536
      // sectors make 1024 blocks, numbered 0 to 1023.
      const std::uint32_t blockCount =
          FlashEndSector(job.geometry) >> static_cast<std::uint32_t>(job.geometry.blockShift);
      const DumpBlocks blocks = asked.value_or(DumpBlocks{0, blockCount - 1});
      out.Raw("blocks",
              "[" + std::to_string(blocks.first) + ", " + std::to_string(blocks.last) + "]");
      std::string reason;
      std::unique_ptr<platform::FileReplacement> file;
      // Checked before the replacement begins, so a range beyond the flash touches no file.
      if (blocks.last >= blockCount) {
        fail("--blocks " + options.blocks + ": the flash has blocks 0-" +
             std::to_string(blockCount - 1));
      } else if (file = platform::BeginFileReplacement(options.output, reason); !file) {
        fail(options.output + ": " + reason);
      } else {
        std::atomic<bool> stop{false};
        // The handler only raises the flag that DumpFlash is given. A request arriving after
        // DumpFlash has returned changes nothing: the commit still goes ahead.
        platform::StopSignals signals([&stop] { stop = true; });
        const std::uint64_t sectors = DumpRequests(job.geometry, blocks) / 2;
        DumpProgress progress(!options.json && platform::StandardOutputIsTerminal(), sectors);
        std::string writeError;
        const DumpResult result = DumpFlash(
            job, blocks,
            [&](const std::uint8_t* bytes, std::size_t size) {
              return file->Write(bytes, size, writeError);
            },
            [&progress](std::uint64_t done) { progress.Sector(done); }, &stop);
        // Ends the progress line first, so the sector messages start on a line of their own.
        progress.Finish();
        for (const std::uint32_t sector : result.failedSectors) {
          Err("kmaflash: sector " + std::to_string(sector) +
              " could not be read: written as erased\n");
        }
        out.Number("sectorsRead", static_cast<std::int64_t>(result.sectorsRead))
            .Number("failedSectors", static_cast<std::int64_t>(result.failedSectors.size()));
        // A write error is reported ahead of a stop, and the commit is tried only when neither
        // happened. Unreadable sectors do not fail the dump: they are listed and counted, and the
        // file is still committed.
        if (!result.written) {
          fail(options.output + ": " + writeError);
        } else if (result.stopped) {
          end = "interrupted";
          fail("the dump was stopped; " + options.output + " was left as it was");
          status = kExitInterrupted;
        } else if (!file->Commit(reason)) {
          fail(options.output + ": " + reason);
        } else {
          end = "done";
          status = kExitOk;
          // The simulated player that behaves as this one.
          const std::string simulated = "sim:chip=" + HexCode(code) + (twoChips ? ",chips=2" : "") +
                                        ",file=" + options.output;
          out.String("file", options.output).String("simulated", simulated);
          if (!options.json) {
            Out("dumped blocks " + std::to_string(blocks.first) + "-" +
                std::to_string(blocks.last) + " (" + std::to_string(result.sectorsRead) +
                " sectors read, " + std::to_string(result.failedSectors.size()) +
                " unreadable) to " + options.output + "\nas a simulated player: --device " +
                simulated + "\n");
          }
        }
      }
    }
    // Closed before FinishedCleanly is asked, so that its answer covers the close too; a bad one
    // turns even a finished dump into a failure exit.
    opened.device->Close();
    if (!FinishedCleanly(opened)) status = kExitFailed;
    out.Number("requests", static_cast<std::int64_t>(opened.tracing->RequestCount()));
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
  out.Real("seconds", seconds.count()).String("end", end);
  if (!error.empty()) out.String("error", error);
  if (options.json) Out(out.Text() + "\n");
  // Comes after the last output, so that a failed write to standard output can still change the
  // exit status.
  return StatusWithOutputWritten(status, kExitFailed);
}

}  // namespace

void AddDumpCommand(CLI::App& app, CommandRun& run) {
  auto* cmd = app.add_subcommand(
      "dump", "Read a player's flash into a flash file of the simulated player, without writing");
  // Shared with the callback and the stored action, because the parser fills these fields after
  // this function has returned.
  auto options = std::make_shared<DumpOptions>();
  cmd->add_option("--device", options->device, "Player: sim:chip=0x73,... or a disk")->required();
  auto* output =
      cmd->add_option("-o,--output", options->output, "The flash file to write")->required();
  cmd->add_option("--blocks", options->blocks,
                  "Read only blocks FIRST-LAST (the others are written as erased)")
      ->type_name("FIRST-LAST");
  auto* trace =
      cmd->add_option("--trace", options->trace, "Write one line per vendor request to this file");
  for (CLI::Option* option : {output, trace}) RefuseEmpty(*option);
  cmd->add_flag("--json", options->json, "Print a summary object at the end");
  cmd->add_flag("--any-disk", options->anyDisk,
                "Send the vendor commands also to a disk that is not removable");
  cmd->add_flag("-v,--verbose", options->verbose,
                "Show every request and what the device reported for it on standard error");
  cmd->callback([&run, options] {
    std::optional<DumpBlocks> blocks;
    if (!options->blocks.empty()) {
      blocks = ParseBlocks(options->blocks);
      if (!blocks) {
        // A malformed range replaces the whole action with one that prints the usage error, so the
        // device name is not checked and no device is opened.
        run = [options] {
          std::fprintf(stderr,
                       "kmaflash: --blocks %s: give two block numbers, FIRST-LAST, with FIRST "
                       "not above LAST\n",
                       options->blocks.c_str());
          return kExitUsage;
        };
        return;
      }
    }
    // The range is captured by value: it is local to the callback, and the action runs later.
    run = CheckDeviceName(options->device, [options, blocks] { return RunDump(*options, blocks); });
  });
}

}  // namespace kma::tool
