// kmaflash history: the recorded runs, newest first, with a tally.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "platform/hex_text.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/image_files.h"
#include "tools/kmaflash/run_history.h"

#if KMA_HAVE_HISTORY
#include <chrono>
#include <cstdlib>
#include <optional>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <filesystem>

#include "history/location_text.h"
#include "history/record_text.h"
#include "history/run_log.h"
#include "history/time_text.h"
#include "platform/file_store.h"
#include "tools/kmaflash/console_out.h"
#include "tools/kmaflash/history_output.h"
#include "tools/kmaflash/json_writer.h"
#endif

namespace kma::tool {
namespace {

// Holds the command line as typed. An empty string means the option was not given, and 0 does the
// same for limit, since --limit takes positive numbers only. Times and the chip stay text here
// because the report's heading quotes them; RunHistory parses them into the query.
struct HistoryOptions {
  std::string since;
  std::string until;
  std::string end;
  std::int64_t limit = 0;
  std::string program;
  std::string chip;
  std::string station;
  std::string lot;
  std::string device;
  std::string location;
  bool json = false;
  bool longForm = false;
  bool summary = false;
  std::string by = "day";
  bool csv = false;
  std::string report;
};

#if KMA_HAVE_HISTORY

void Warn(const std::string& text) {
  std::fprintf(stderr, "kmaflash: %s\n", text.c_str());
}

constexpr char kTimeForms[] =
    "expected a date (2026-12-16), a date and time (2026-12-16 08:30, Z for UTC) or an age "
    "(90s, 30m, 12h, 7d)";

// A chip code as --chip takes it: 0x73, 73h is not one; decimal 115 is.
std::optional<std::int32_t> ParseChip(const std::string& text) {
  // Six characters at most also keeps the number small: 999999 fits a long on any platform, so
  // strtol cannot overflow before the range check.
  if (text.empty() || text.size() > 6) return std::nullopt;
  // Longer than two characters, so that a bare "0x" does not count as hex with no digits. It goes
  // to the decimal branch instead, where strtol reads the 0, stops at the x and the text is
  // refused.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  char* end = nullptr;
  const long code = std::strtol(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  // The whole text must be used up and at least one digit read. "0x73" is parsed from its third
  // character in base 16 and gives 115, as does "115" in base 10; "73h" stops at the h and is
  // refused. Zero is refused too, as records use chip code 0 for a chip that was not read.
  if (*end != '\0' || end == text.c_str() + (hex ? 2 : 0) || code < 1 || code > 0xFF) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(code);
}

// What the listing counts, in words, for the report's heading.
std::string Covers(const HistoryOptions& options) {
  // The times are quoted as the user typed them, not as the moments they came to: --since 7d with
  // --chip 0x73 gives "Runs since 7d, chip 0x73".
  std::string text = "Runs";
  if (!options.since.empty()) text += " since " + options.since;
  if (!options.until.empty()) text += " until " + options.until;
  if (options.since.empty() && options.until.empty()) text += " of all time";
  const std::pair<const char*, const std::string*> filters[] = {
      {"end", &options.end},         {"program", &options.program}, {"chip", &options.chip},
      {"station", &options.station}, {"lot", &options.lot},         {"device", &options.device}};
  for (const auto& [name, value] : filters) {
    if (!value->empty()) text += std::string(", ") + name + " " + *value;
  }
  return text;
}

// Arguments are checked before the store is opened, so a bad time or chip ends with kExitUsage and
// no store is touched. From there on a failure is reported with the text left in error and ends
// with kExitFailed. A summary or report returns early; otherwise the runs are listed in one form:
// CSV, JSON or text.
int RunHistory(const HistoryOptions& options) {
  history::HistoryQuery query;
  query.device = options.device;
  query.end = options.end;
  query.program = options.program;
  query.station = options.station;
  query.lot = options.lot;
  query.limit = options.limit;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // Pairs each option with the query field it fills, so both go through the same parsing and the
  // same message. A time not given leaves its query field at the default.
  const std::pair<const std::string*, std::int64_t*> times[] = {{&options.since, &query.sinceMs},
                                                                {&options.until, &query.untilMs}};
  for (const auto& [text, ms] : times) {
    if (text->empty()) continue;
    // Both times are measured against the one now taken above, so --since 2h --until 1h spans
    // exactly an hour.
    const auto parsed = history::ParseSince(*text, now);
    if (!parsed) {
      // The address tells which of the two options is being parsed; comparing the texts would name
      // the wrong one when both hold the same value.
      std::fprintf(stderr, "kmaflash: --%s %s: %s\n", text == &options.since ? "since" : "until",
                   text->c_str(), kTimeForms);
      return kExitUsage;
    }
    *ms = *parsed;
  }
  if (!options.chip.empty()) {
    const auto chip = ParseChip(options.chip);
    if (!chip) {
      std::fprintf(stderr, "kmaflash: --chip %s: expected a device code, 0x01 to 0xFF\n",
                   options.chip.c_str());
      return kExitUsage;
    }
    query.chipCode = *chip;
  }
  std::string error;
  // Listing changes nothing: the store is opened read-only and never made.
  std::unique_ptr<history::HistoryStore> store =
      history::OpenHistoryReader(options.location, error);
  if (!store) {
    Warn(error);
    return kExitFailed;
  }
  // The --by check lets only "day" and "hour" through, so whatever is not "hour" here is a day. A
  // plain listing does not use it.
  const history::SummaryPeriod period =
      options.by == "hour" ? history::SummaryPeriod::kHour : history::SummaryPeriod::kDay;
  // A report needs the same summary as --summary, so either option leads here and the store is
  // asked once for both.
  if (options.summary || !options.report.empty()) {
    history::HistorySummary summary;
    if (!store->Summarize(query, period, LocalUtcOffsetMs(), summary, error)) {
      Warn(error);
      return kExitFailed;
    }
    if (!options.report.empty()) {
      const std::string html =
          SummaryReportHtml(summary, period, store->Describe(), Covers(options));
      // Only a plain file of the user's or a new one, as every output (the replacement checks).
      std::unique_ptr<platform::FileReplacement> file =
          platform::BeginFileReplacement(options.report, error);
      // The order matters: begin, write, commit, each only if the one before succeeded. The first
      // step to fail leaves its reason in error, and the warning puts the file's name before it.
      if (!file || !file->Write(html.data(), html.size(), error) || !file->Commit(error)) {
        Warn(options.report + ": " + error);
        return kExitFailed;
      }
      // The note about the written file is printed only when no summary follows. With --summary
      // --json, standard output then holds a single JSON object, which a script can parse whole.
      if (!options.summary && options.json) {
        JsonObject written;
        written.String("report", options.report).Number("runs", summary.total.runs);
        std::printf("%s\n", written.Text().c_str());
      } else if (!options.summary) {
        std::printf("wrote %s: %lld runs\n", options.report.c_str(),
                    static_cast<long long>(summary.total.runs));
      }
    }
    if (options.summary) {
      if (options.json) {
        std::printf("%s\n", SummaryJson(summary, period, store->Describe()).Text().c_str());
      } else {
        std::fputs(SummaryText(summary, period, store->Describe()).c_str(), stdout);
      }
    }
    return StatusWithOutputWritten(kExitOk, kExitFailed);
  }
  std::vector<history::RunRecord> records;
  if (!store->List(query, records, error)) {
    Warn(error);
    return kExitFailed;
  }
  if (options.csv) {
    const std::string csv = RecordsCsv(records);
#ifdef _WIN32
    // The CSV's own CRLF line ends, byte for byte: the C library's text mode would double them.
    std::fflush(stdout);
    // The flush above comes first so that text already buffered leaves in the old mode. The stream
    // stays binary afterwards, which does no harm here because the CSV is the last thing this
    // command prints.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::fwrite(csv.data(), 1, csv.size(), stdout);
    return StatusWithOutputWritten(kExitOk, kExitFailed);
  }
  int done = 0;
  for (const history::RunRecord& record : records) done += record.end == history::kEndDone;
  // Whatever did not end as done counts as failed here, interrupted runs included: 10 records with
  // 7 done give 3 failed. The summary forms count interrupted runs apart, so their failed figure
  // can be lower for the same runs.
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
    for (const history::RunRecord& record : records) {
      if (options.longForm) {
        std::fputs(RecordLongText(record).c_str(), stdout);
      } else {
        std::printf("%s\n", RecordLine(record).c_str());
      }
    }
    std::printf("%zu run%s: %d done, %d failed (%s)\n", records.size(),
                records.size() == 1 ? "" : "s", done, failed, store->Describe().c_str());
  }
  return StatusWithOutputWritten(kExitOk, kExitFailed);
}

#else

// AddHistoryCommand registers the subcommand in both kinds of build, so its options parse here as
// well and the user gets this reason, not an unknown command.
int RunHistory(const HistoryOptions&) {
  std::fprintf(stderr, "kmaflash: this build keeps no history of runs (no SQLite library)\n");
  return kExitFailed;
}

#endif

}  // namespace

#if KMA_HAVE_HISTORY
// Wraps a command so that a store that cannot be used stops it before it starts. The check is made
// at once, but its outcome is only a choice of what to return: the caller's run unchanged, or a
// replacement that prints the reason and never calls run.
CommandRun CheckHistoryStore(const std::string& location, CommandRun run) {
  std::string error;
  if (history::CheckNamedStore(location, error)) return run;
  // The reason is captured by copy, because the local string is gone by the time the replacement
  // is called.
  return [error] {
    std::fprintf(stderr,
                 "kmaflash: %s. Nothing was written: the player is as it was. Make the folder, "
                 "or name another store with --history or %s.\n",
                 error.c_str(), history::kHistoryEnvironment);
    return kExitUsage;
  };
}

// Gives the closing line that tells where the run went, or an empty string when that cannot be
// said: no place was found, or records are still pending.
std::string RecordedInLine(const std::string& location) {
  history::HistoryPlace place;
  std::string error;
  if (!history::FindHistoryPlace(location, place, error)) return {};
  // A record the store did not take waits in the pending folder, and the writer has said so.
  std::error_code ec;
  // Going through u8string makes the path read as UTF-8 on each platform. A plain std::string
  // would be taken in the system's code page on Windows, and a folder with other letters in its
  // name would not be found.
  const std::filesystem::path pending(
      std::u8string(place.pendingFolder.begin(), place.pendingFolder.end()));
  // If the folder exists but cannot be read, is_empty reports false through the error code, so
  // this counts it as holding records and the line is left out.
  if (!place.pendingFolder.empty() && std::filesystem::is_directory(pending, ec) &&
      !std::filesystem::is_empty(pending, ec)) {
    return {};
  }
  // A server's password is never shown.
  const std::string store = place.server ? history::MaskLocation(place.location) : place.location;
  // The suggested command repeats --history only when the caller named a location; without one,
  // the plain command looks in the default place.
  return "kmaflash: the run is recorded in " + store + "; 'kmaflash history" +
         (location.empty() ? std::string() : " --history " + store) + "' lists it.";
}

#else
// With no store in the build there is nothing to check, and the command goes on as it came.
CommandRun CheckHistoryStore(const std::string&, CommandRun run) {
  return run;
}

std::string RecordedInLine(const std::string&) {
  return {};
}

#endif

// The values are bound by reference, so options must stay at the same address until the command
// line has been parsed.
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
  auto* cmd = app.add_subcommand(
      "history", "List the recorded runs, newest first, with a tally; or sum them up");
  // Shared ownership because the parser writes into these fields after this function has returned,
  // and the command reads them later still. The callback's copy of the pointer keeps them alive in
  // between.
  auto options = std::make_shared<HistoryOptions>();
  cmd->add_option("--since", options->since,
                  "Only runs that started at or after TIME: 2026-12-16, \"2026-12-16 08:30\" "
                  "(Z for UTC), or an age: 30m, 12h, 7d")
      ->type_name("TIME");
  cmd->add_option("--until", options->until,
                  "Only runs that started before TIME (same forms as --since)")
      ->type_name("TIME");
  cmd->add_option("--end", options->end, "Only runs that ended so")
      ->check(CLI::IsMember({"done", "failed", "interrupted"}))
      ->type_name("done|failed|interrupted");
  auto* limit = cmd->add_option("--limit", options->limit, "At most the newest N runs")
                    ->check(CLI::PositiveNumber)
                    ->type_name("N");
  cmd->add_option("--program", options->program,
                  "Only runs of this program: \"kmaflash download\", \"kmaflash station\", "
                  "Downloader, ...")
      ->type_name("NAME");
  cmd->add_option("--chip", options->chip, "Only runs on this chip: its device code, 0x73")
      ->type_name("CODE");
  cmd->add_option("--station", options->station, "Only runs at this station")->type_name("NAME");
  cmd->add_option("--lot", options->lot, "Only runs of this lot")->type_name("LOT");
  cmd->add_option("--device", options->device,
                  "Only runs on players whose node, letter, string, port path or label holds "
                  "TEXT, or whose USB serial number is TEXT")
      ->type_name("TEXT");
  cmd->add_option("--history", options->location, kHistoryOptionHelp)->type_name("STORE");
  auto* json = cmd->add_flag("--json", options->json,
                             "Print one JSON object with every run and the tally (with "
                             "--summary: the summary)");
  auto* longForm =
      cmd->add_flag("--long", options->longForm, "Print everything a run's record holds");
  auto* summary = cmd->add_flag("--summary", options->summary,
                                "Sum the runs up: runs, done, failed and yield per day (or "
                                "hour), per station and per chip; the failure causes ranked");
  cmd->add_option("--by", options->by, "The summary's periods")
      ->check(CLI::IsMember({"day", "hour"}))
      ->type_name("day|hour");
  auto* csv = cmd->add_flag("--csv", options->csv,
                            "Print the runs as CSV: a header row of the --json names, one row a "
                            "run");
  auto* report = cmd->add_option("--report", options->report,
                                 "Write the summary as one HTML page with charts to FILE")
                     ->type_name("FILE.html");
  // An exclusion works in both directions. RunHistory looks for a summary or report first, then
  // CSV, then JSON, then the long form, so without these rules the later of two forms given
  // together would be dropped without a word. --json may still go with --summary or --report.
  csv->excludes(json)->excludes(longForm)->excludes(summary)->excludes(report);
  longForm->excludes(json)->excludes(summary);
  // A summary counts every run the filters keep.
  limit->excludes(summary)->excludes(report);
  // Parsing only stores the command in run; the caller starts it afterwards. That is why run is
  // held by reference and must outlive the parse, while options is held by value.
  cmd->callback([&run, options] { run = [options] { return RunHistory(*options); }; });
}

}  // namespace kma::tool
