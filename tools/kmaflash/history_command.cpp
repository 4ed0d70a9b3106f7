// kmaflash history: the recorded runs, newest first, with a tally. Also how kmaflash's own runs
// get into the history.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/image_files.h"
#include "tools/kmaflash/run_history.h"

#if KMA_HAVE_HISTORY
#include <chrono>

#include "history/run_log.h"
#include "history/time_text.h"
#include "tools/kmaflash/json_writer.h"
#endif

namespace kma::tool {
namespace {

struct HistoryOptions {
  std::string since;
  std::string device;
  std::string location;
  bool json = false;
};

#if KMA_HAVE_HISTORY

void Warn(const std::string& text) {
  std::fprintf(stderr, "kmaflash: %s\n", text.c_str());
}

std::string HexByte(std::int32_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(code) & 0xFF);
  return text;
}

JsonObject RecordJson(const history::RunRecord& record) {
  JsonObject run;
  run.String("id", record.id)
      .String("started", history::UtcTimeText(record.startedMs))
      .String("ended", history::UtcTimeText(record.endedMs))
      .String("program", record.program)
      .String("host", record.host)
      .String("device", record.device)
      .String("serial", record.serial)
      .String("chipCode", record.chipCode ? HexByte(record.chipCode) : "")
      .Number("chipCount", record.chipCount);
  const FlashGeometry& g = record.geometry;
  JsonObject geometry;
  geometry.Number("largePage", g.largePage)
      .Number("unitCount", g.unitCount)
      .Number("rowAddressCycles", g.rowAddressCycles)
      .Number("sectorsPerPage", g.sectorsPerPage)
      .Number("blockShift", g.blockShift)
      .Number("sectorsPerBlock", g.sectorsPerBlock)
      .Number("capacityMB", g.capacityMB);
  run.Object("geometry", geometry);
  std::vector<JsonObject> images;
  for (const history::ImageRecord& image : record.images) {
    images.emplace_back()
        .String("name", image.name)
        .Number("size", image.size)
        .String("sha256", image.sha256);
  }
  std::vector<JsonObject> copies;
  for (const history::CopyRecord& copy : record.copies) {
    copies.emplace_back()
        .String("image", copy.image)
        .Bool("backup", copy.backup)
        .Number("area", copy.area)
        .Bool("written", copy.written)
        .Bool("readBack", copy.readBack);
  }
  run.Array("images", images)
      .Array("copies", copies)
      .String("end", record.end)
      .String("message", record.message)
      .Number("requests", record.requests)
      .Real("seconds", record.seconds);
  return run;
}

// One line a run: when, how it ended, where, the chip, the copies and the message.
std::string RecordLine(const history::RunRecord& record) {
  int written = 0, readBack = 0;
  for (const history::CopyRecord& copy : record.copies) {
    written += copy.written;
    readBack += copy.readBack;
  }
  std::string device = record.device;
  if (!record.serial.empty()) device += " (" + record.serial + ")";
  char line[160];
  std::snprintf(line, sizeof line,
                "  %s  %5.1f s  %6lld requests  copies %d/%zu written, %d read back",
                record.chipCode ? HexByte(record.chipCode).c_str() : "----", record.seconds,
                static_cast<long long>(record.requests), written, record.copies.size(), readBack);
  return history::LocalTimeText(record.startedMs) + "  " + record.end + "  " + record.program +
         "  " + record.host + "  " + device + line + "  " + record.message;
}

int RunHistory(const HistoryOptions& options) {
  history::HistoryQuery query;
  query.device = options.device;
  if (!options.since.empty()) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const auto since = history::ParseSince(options.since, now);
    if (!since) {
      std::fprintf(stderr,
                   "kmaflash: --since %s: expected a date (2026-12-16), a date and time "
                   "(2026-12-16 08:30, Z for UTC) or an age (90s, 30m, 12h, 7d)\n",
                   options.since.c_str());
      return kExitUsage;
    }
    query.sinceMs = *since;
  }
  std::string error;
  // Listing changes nothing: the store is opened read-only and never made.
  std::unique_ptr<history::HistoryStore> store =
      history::OpenHistoryReader(options.location, error);
  std::vector<history::RunRecord> records;
  if (!store || !store->List(query, records, error)) {
    Warn(error);
    return kExitFailed;
  }
  int done = 0;
  for (const history::RunRecord& record : records) done += record.end == history::kEndDone;
  const int failed = static_cast<int>(records.size()) - done;
  if (options.json) {
    std::vector<JsonObject> runs;
    for (const history::RunRecord& record : records) runs.push_back(RecordJson(record));
    JsonObject all;
    all.String("store", store->Describe())
        .Array("runs", runs)
        .Number("done", done)
        .Number("failed", failed);
    std::printf("%s\n", all.Text().c_str());
  } else {
    for (const history::RunRecord& record : records)
      std::printf("%s\n", RecordLine(record).c_str());
    std::printf("%zu run%s: %d done, %d failed (%s)\n", records.size(),
                records.size() == 1 ? "" : "s", done, failed, store->Describe().c_str());
  }
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

#else

int RunHistory(const HistoryOptions&) {
  std::fprintf(stderr, "kmaflash: this build keeps no history of runs (no SQLite library)\n");
  return kExitFailed;
}

#endif

}  // namespace

#if KMA_HAVE_HISTORY
std::function<void()> RecordRun(const std::string& program, const std::string& device,
                                const std::string& location, DownloadJob& job,
                                const history::RecordContext& context) {
  std::shared_ptr<history::RunLog> log = history::RunLog::Open(program, location, Warn, context);
  if (!log) return [] {};
  std::shared_ptr<history::RunRecorder> recorder = log->Watch(job, device);
  // The log goes with the recorder: the record is appended through it at the run's end.
  return [log, recorder] { recorder->Finish(); };
}

#else
std::function<void()> RecordRun(const std::string&, const std::string&, const std::string&,
                                DownloadJob&, const history::RecordContext&) {
  return [] {};
}

#endif

void AddRecordOptions(CLI::App& command, RecordOptions& options) {
  RefuseEmpty(*command
                   .add_option("--station-name", options.station,
                               "The station's name in the records (default: the host name)")
                   ->type_name("NAME"));
  RefuseEmpty(
      *command
           .add_option("--operator", options.operatorName, "Who runs it, as the records name them")
           ->type_name("NAME"));
  RefuseEmpty(
      *command.add_option("--lot", options.lot, "The lot the records are of")->type_name("LOT"));
}

void AddHistoryCommand(CLI::App& app, CommandRun& run) {
  auto* cmd = app.add_subcommand("history", "List the recorded runs, newest first, with a tally");
  auto options = std::make_shared<HistoryOptions>();
  cmd->add_option("--since", options->since,
                  "Only runs that started at or after TIME: 2026-12-16, \"2026-12-16 08:30\" "
                  "(Z for UTC), or an age: 30m, 12h, 7d")
      ->type_name("TIME");
  cmd->add_option("--device", options->device,
                  "Only runs on this device: its node, letter, string or USB serial number");
  cmd->add_option("--history", options->location, kHistoryOptionHelp)->type_name("STORE");
  cmd->add_flag("--json", options->json, "Print one JSON object with every run and the tally");
  cmd->callback([&run, options] { run = [options] { return RunHistory(*options); }; });
}

}  // namespace kma::tool
