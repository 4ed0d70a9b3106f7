/*
 * Turns run records and history summaries into text, JSON, CSV and an HTML page; the functions
 * return what they build and leave printing and file writing to the caller. A single record goes
 * through RecordJson, and the CSV is made by flattening that same JSON, so the two keep the same
 * names and order. Summaries share YieldPercent and the naming helpers across their text, JSON and
 * page forms, so a day, chip or percentage reads alike in them. Stored text is kept raw until the
 * last step, where each form applies its own escaping: for the terminal, for a CSV field or for
 * HTML.
 */
#include "tools/kmaflash/history_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "history/record_text.h"
#include "history/time_text.h"
#include "platform/hex_text.h"
#include "tools/kmaflash/station_display.h"

namespace kma::tool {
namespace {

using station::CutToWidth;
using station::DisplayWidth;

std::string HexByte(std::int32_t code) {
  return platform::HexByteText(static_cast<std::uint8_t>(code & 0xFF));
}

// Texts come from other programs and stations (a shared server): a control sequence in one
// would act on this terminal. The text forms show them escaped; --json and --csv keep them as
// they are stored. A line end or tab is a space in the one-line form.
std::string Shown(const std::string& text) {
  return history::TerminalText(text);
}
// The parameter is a copy, so the record itself keeps its line ends. They are replaced before
// TerminalText runs, which therefore gets none of the three characters from here.
std::string ShownOnOneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return history::TerminalText(text);
}

// The text padded with spaces to `columns` terminal columns (cut when longer).
std::string Pad(const std::string& text, std::size_t columns) {
  // Widths are counted in terminal columns, not bytes, so names with wide or multi-byte characters
  // still line up. A text 10 columns wide padded to 24 gets 14 spaces. The min keeps the unsigned
  // subtraction from wrapping round to a huge count should the cut text measure wider than asked.
  std::string cut = CutToWidth(text, columns);
  cut.append(columns - std::min(columns, DisplayWidth(cut)), ' ');
  return cut;
}

// One decimal, rounded: 2 of 3 runs, 66.666..., reads 66.7%.
std::string Percent(double value) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", value);
  return text;
}

// A CSV field: quoted when it holds a comma, a quote or a line end; quotes doubled.
std::string CsvField(const std::string& text) {
  // For example, a,b becomes "a,b" and 5" disk becomes "5"" disk". A field without any of these
  // characters goes out bare.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// True when `text` is well-formed UTF-8.
bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The leading bits of the first byte give the sequence's length: 0xC3 shifted right by 5 is 6,
    // so two bytes. A byte that can only continue a sequence, such as 0xA9, matches no case and
    // gets 0.
    const std::size_t length = c < 0x80         ? 1
                               : (c >> 5) == 6  ? 2
                               : (c >> 4) == 14 ? 3
                               : (c >> 3) == 30 ? 4
                                                : 0;
    // Checked before the inner loop, which would otherwise read past the end when the text stops
    // in the middle of a character.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      // Each following byte must have 10 as its top two bits: 0xA9 shifted right by 6 is 2.
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
    }
    i += length;
  }
  return true;
}

// A JSON value as one CSV field's text: a string as --json shows it (bytes that are not UTF-8
// replaced by U+FFFD, as there), anything else as its JSON text.
std::string FieldText(const nlohmann::ordered_json& value) {
  // Arrays come this way too. A record's images and copies therefore each fill a single column as
  // JSON text, and the number of columns does not depend on how many there are.
  if (!value.is_string()) return JsonText(value);
  const std::string& text = value.get_ref<const std::string&>();
  if (IsUtf8(text)) return text;
  // A strict dump throws on bytes that are not UTF-8, so this one replaces them. Its result is a
  // quoted and escaped JSON string; parsing it back takes the quotes and escapes off again and
  // leaves plain text for CsvField.
  return nlohmann::ordered_json::parse(
             value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
      .get<std::string>();
}

// The record's fields in --json order and names, an object's members one by one.
void Flatten(const nlohmann::ordered_json& object, const std::string& prefix,
             std::vector<std::pair<std::string, std::string>>& fields) {
  // Entries are appended, so the caller clears the list between records. A nested object passes
  // its name down as a prefix: the member largePage of geometry becomes geometry.largePage.
  for (const auto& [key, value] : object.items()) {
    if (value.is_object()) {
      Flatten(value, prefix + key + ".", fields);
    } else {
      fields.emplace_back(prefix + key, FieldText(value));
    }
  }
}

// Covers both quote characters as well, so the result fits in attribute values and in element
// text. Each character is looked at once, so the ampersand of an entity just added is not escaped
// again; escaping a text twice would show the entities to the reader.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Coordinates and lengths in the charts need no more than a tenth of a pixel.
std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Gives the name a person reads for a tally's key, which means something different for each kind:
// a start time, a chip code, a station or a failure message. Any kind but the first three is
// treated as a cause.
std::string TallyName(const history::RunTally& tally, const char* kind,
                      history::SummaryPeriod period) {
  // Held as a std::string so that == compares the letters; between two const char pointers it
  // would compare addresses.
  const std::string k = kind;
  if (k == "period") return PeriodName(tally.key, period);
  if (k == "chip") return ChipName(tally.key);
  // An empty key is a real group, the runs recorded without a station, so it gets a name and not a
  // blank cell. SummaryJson keeps it empty.
  if (k == "station") return tally.key.empty() ? "(unnamed)" : tally.key;
  return tally.key.empty() ? "(no message)" : tally.key;
}

}  // namespace

// Writes the full set of fields for any record, with empty texts and zeros where nothing is known.
// RecordsCsv depends on this: it takes its header from an empty record, so a field left out for
// some records would shift their columns. Times are in UTC here, while the text forms show local
// time.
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
      .Number("chipCount", record.chipCount)
      .String("station", record.station)
      .String("operator", record.operatorName)
      .String("lot", record.lot)
      .String("programVersion", record.programVersion)
      .String("portPath", record.portPath)
      .String("portLabel", record.portLabel)
      .String("recipeDigest", record.recipeDigest);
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
    // emplace_back returns a reference to the new element, so the chained calls fill the object
    // inside the vector.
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

// Puts a record on one line: start in local time, how it ended, chip, place and message. The
// message comes last because it has no fixed width and is the part to lose when the line is cut.
std::string RecordLine(const history::RunRecord& record) {
  std::string place =
      record.portLabel.empty() ? record.device : record.portLabel + " " + record.device;
  // Eleven columns is the length of "interrupted", the longest of the three endings --end accepts.
  // A chip code of 0 means none was read and shows as dashes.
  std::string line = history::LocalTimeText(record.startedMs) + "  " +
                     Pad(ShownOnOneLine(record.end), 11) + "  " +
                     (record.chipCode ? HexByte(record.chipCode) : "----") + "  " +
                     Pad(ShownOnOneLine(place), 24) + "  ";
  line += ShownOnOneLine(record.message);
  // Cutting the joined line gives the message whatever room the fixed columns leave. The spaces
  // taken off next are the padding that stays behind when the message is empty.
  line = CutToWidth(line, kRecordLineColumns);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Begins with the same line as the short listing, then adds indented details. The message appears
// again at the end because RecordLine may have cut it and has turned its line ends into spaces.
std::string RecordLongText(const history::RunRecord& record) {
  int written = 0, readBack = 0;
  for (const history::CopyRecord& copy : record.copies) {
    // The flags add as 0 or 1, so the figures read like "copies 3/4 written, 2 read back".
    written += copy.written;
    readBack += copy.readBack;
  }
  // Leaves out the label along with the value when the value is empty. The callers pass text that
  // Shown has already escaped.
  auto named = [](const char* name, const std::string& value) {
    return value.empty() ? std::string() : std::string(", ") + name + " " + value;
  };
  // Only numbers are formatted into this fixed buffer; texts, which may be of any length, are
  // joined as strings below.
  char figures[160];
  std::snprintf(figures, sizeof figures,
                "    %.1f s, %lld requests, copies %d/%zu written, %d read back", record.seconds,
                static_cast<long long>(record.requests), written, record.copies.size(), readBack);
  std::string text =
      RecordLine(record) + "\n    id " + Shown(record.id) + ", " + Shown(record.program) +
      (record.programVersion.empty() ? "" : " " + Shown(record.programVersion)) + " on " +
      Shown(record.host) + named("station", Shown(record.station)) +
      named("operator", Shown(record.operatorName)) + named("lot", Shown(record.lot)) + "\n";
  text += "    device " + Shown(record.device) + named("serial", Shown(record.serial)) +
          named("port", Shown(record.portPath)) + named("label", Shown(record.portLabel)) +
          ", chip " + (record.chipCode ? HexByte(record.chipCode) : "unread") + " x" +
          std::to_string(record.chipCount) + "\n";
  text += figures + std::string("\n");
  if (!record.recipeDigest.empty()) text += "    recipe " + Shown(record.recipeDigest) + "\n";
  for (const history::ImageRecord& image : record.images) {
    text += "    image " + Shown(image.name) + ", " + std::to_string(image.size) +
            " bytes, sha256 " + Shown(image.sha256) + "\n";
  }
  text +=
      "    ended " + history::LocalTimeText(record.endedMs) + ": " + Shown(record.message) + "\n";
  return text;
}

// One header row and one row a record, comma separated with CRLF line ends. On Windows RunHistory
// has to print it in binary mode to keep those as they are.
std::string RecordsCsv(const std::vector<history::RunRecord>& records) {
  std::string csv;
  // The header comes from the fields themselves: an empty listing still has it.
  std::vector<std::pair<std::string, std::string>> fields;
  // Flatten copies names and values into strings, so it does not matter that the temporary JSON
  // object is gone after this statement.
  Flatten(RecordJson(history::RunRecord{}).Value(), "", fields);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    csv += (i ? "," : "") + CsvField(fields[i].first);
  }
  csv += "\r\n";
  for (const history::RunRecord& record : records) {
    // Flatten only appends; without this, each row would repeat the fields of the rows before it.
    fields.clear();
    Flatten(RecordJson(record).Value(), "", fields);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      csv += (i ? "," : "") + CsvField(fields[i].second);
    }
    csv += "\r\n";
  }
  return csv;
}

// The share of all runs that ended done, so an interrupted run lowers it just as a failed one
// does: 8 done of 10 runs is 80.0, whatever became of the other two. No runs gives 0.0 and avoids
// dividing by zero.
double YieldPercent(const history::RunTally& tally) {
  return tally.runs > 0 ? 100.0 * static_cast<double>(tally.done) / static_cast<double>(tally.runs)
                        : 0.0;
}

// The key is the period's start as decimal text, in milliseconds since 1970. The cuts rely on
// LocalTimeText beginning with a ten-character date, a separator and the two-digit hour.
std::string PeriodName(const std::string& key, history::SummaryPeriod period) {
  const std::int64_t start = std::strtoll(key.c_str(), nullptr, 10);
  // Halfway into the period, so that a period whose edge moved with daylight saving time is
  // still named by its own day and hour.
  if (period == history::SummaryPeriod::kDay) {
    // A day that starts at 23:00 the evening before, because the clocks changed since, is looked
    // up at 11:00 and so gets its own date.
    return history::LocalTimeText(start + 12 * 3'600'000).substr(0, 10);
  }
  // An hour starting at 08:00 is looked up at 08:30; the first 13 characters end after the 08, and
  // the minutes are written as 00.
  return history::LocalTimeText(start + 1'800'000).substr(0, 13) + ":00";
}

// The key is the code in decimal, so "115" is shown as the byte 0x73. An empty key or 0 stands for
// runs whose chip was not read.
std::string ChipName(const std::string& key) {
  const long code = std::strtol(key.c_str(), nullptr, 10);
  return code ? HexByte(static_cast<std::int32_t>(code)) : "none";
}

// The local time zone's distance from UTC in milliseconds, positive to the east. When local clocks
// show 09:30 at 08:30 UTC, reading 09:30 as UTC and taking away the true time leaves 3,600,000. It
// holds for this moment only, yet RunHistory passes it for the whole summary; that is why
// PeriodName looks at the middle of a period and not at its edge.
std::int64_t LocalUtcOffsetMs() {
  // The division and multiplication drop the milliseconds, so they do not end up in the
  // difference.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count() /
                           1000 * 1000;
  // The local wall clock read as if it were UTC, less the time itself.
  std::string local = history::LocalTimeText(now);
  // The T replaces the space between date and time, and the Z added below makes ParseSince read
  // the result as UTC and not as local time.
  if (local.size() > 10) local[10] = 'T';
  const auto asUtc = history::ParseSince(local + "Z", now);
  // If the text cannot be parsed the offset is 0, which makes the periods follow UTC.
  return asUtc ? *asUtc - now : 0;
}

std::string SummaryText(const history::HistorySummary& summary, history::SummaryPeriod period,
                        const std::string& store) {
  const history::RunTally& t = summary.total;
  std::string text = std::to_string(t.runs) + " run" + (t.runs == 1 ? "" : "s") + ": " +
                     std::to_string(t.done) + " done, " + std::to_string(t.failed) + " failed, " +
                     std::to_string(t.interrupted) + " interrupted; yield " +
                     Percent(YieldPercent(t)) + " (" + store + ")\n";
  // Adds one table to text. The name column is 32 terminal columns wide and the figures have fixed
  // widths, the same in the title row and the rows below it, so a change to one format string
  // needs the same change in the other.
  auto table = [&](const char* title, const char* kind,
                   const std::vector<history::RunTally>& rows) {
    // A group with no rows leaves out its title as well.
    if (rows.empty()) return;
    char line[200];
    std::snprintf(line, sizeof line, "\n%s%9s%9s%9s%13s%9s\n", Pad(title, 32).c_str(), "runs",
                  "done", "failed", "interrupted", "yield");
    text += line;
    for (const history::RunTally& row : rows) {
      std::snprintf(line, sizeof line, "%9lld%9lld%9lld%13lld%9s\n",
                    static_cast<long long>(row.runs), static_cast<long long>(row.done),
                    static_cast<long long>(row.failed), static_cast<long long>(row.interrupted),
                    Percent(YieldPercent(row)).c_str());
      // The name is joined as a string and not formatted into line: 32 columns can take many more
      // bytes than that, and the buffer has a fixed size.
      text += Pad(ShownOnOneLine(TallyName(row, kind, period)), 32) + line;
    }
  };
  table(period == history::SummaryPeriod::kHour ? "hour" : "day", "period", summary.periods);
  table("station", "station", summary.stations);
  table("chip", "chip", summary.chips);
  if (!summary.causes.empty()) {
    text += "\nfailure causes\n";
    for (const history::RunTally& cause : summary.causes) {
      char count[24];
      std::snprintf(count, sizeof count, "%9lld  ", static_cast<long long>(cause.runs));
      // In a cause's tally, runs is the number of failures with that message. The count takes 11
      // columns with its two spaces, and the message gets what is left of the line.
      text += CutToWidth(count + ShownOnOneLine(TallyName(cause, "cause", period)),
                         kRecordLineColumns) +
              "\n";
    }
  }
  return text;
}

// Gives the same groups as SummaryText in a form for scripts: the total's figures sit at the top
// level, the groups in arrays that are present even when empty.
JsonObject SummaryJson(const history::HistorySummary& summary, history::SummaryPeriod period,
                       const std::string& store) {
  // The object is taken by value and handed back with the figures added, so they follow whatever
  // names the caller has already put in. The yield is a number here, not rounded text.
  auto tally = [](JsonObject object, const history::RunTally& t) {
    object.Number("runs", t.runs)
        .Number("done", t.done)
        .Number("failed", t.failed)
        .Number("interrupted", t.interrupted)
        .Real("yield", YieldPercent(t));
    return object;
  };
  auto rows = [&](const char* key, const char* kind, const std::vector<history::RunTally>& from) {
    std::vector<JsonObject> list;
    for (const history::RunTally& t : from) {
      JsonObject row;
      const std::string k = kind;
      if (k == "period") {
        // A period carries its exact start in UTC beside the local name, since a local hour can
        // occur twice when the clocks go back.
        row.String("start", history::UtcTimeText(std::strtoll(t.key.c_str(), nullptr, 10)))
            .String(key, PeriodName(t.key, period));
      } else if (k == "chip") {
        // A chip that was not read is an empty string, as in RecordJson; the word "none" is for
        // the text and HTML forms.
        row.String(key, std::strtol(t.key.c_str(), nullptr, 10) ? ChipName(t.key) : "");
      } else {
        row.String(key, t.key);
      }
      // A cause has only failures to count, so it gets a single count in place of the five
      // figures.
      list.push_back(k == "cause" ? row.Number("count", t.runs) : tally(row, t));
    }
    return list;
  };
  JsonObject all;
  all.String("store", store).String("by", period == history::SummaryPeriod::kHour ? "hour" : "day");
  all = tally(all, summary.total);
  all.Array("periods", rows("period", "period", summary.periods))
      .Array("stations", rows("station", "station", summary.stations))
      .Array("chips", rows("chipCode", "chip", summary.chips))
      .Array("causes", rows("message", "cause", summary.causes));
  return all;
}

namespace {

// The charts' size and colours.
constexpr int kChartWidth = 860;
// The runs chart and the key above it both take their colours from these constants, so the key
// cannot drift from the bars.
constexpr char kDoneColour[] = "#2e7d32";
constexpr char kFailedColour[] = "#c62828";
constexpr char kInterruptedColour[] = "#f9a825";
constexpr char kYieldColour[] = "#1565c0";

// The anchor says which part of the text sits at x: its start, middle or end. The text is escaped
// here, so callers pass it raw.
std::string SvgText(double x, double y, const std::string& text, const char* anchor = "start",
                    const char* extra = "") {
  return "<text x=\"" + Fixed(x) + "\" y=\"" + Fixed(y) + "\" text-anchor=\"" + anchor + "\"" +
         extra + ">" + HtmlEscape(text) + "</text>";
}

// The bar class is what the page's script looks for when it decides whether a chart was drawn. The
// title element is what a browser shows when the pointer rests on the bar, so it can carry a name
// in full.
std::string Rect(double x, double y, double w, double h, const char* colour,
                 const std::string& title) {
  return "<rect class=\"bar\" x=\"" + Fixed(x) + "\" y=\"" + Fixed(y) + "\" width=\"" + Fixed(w) +
         "\" height=\"" + Fixed(h) + "\" fill=\"" + colour + "\"><title>" + HtmlEscape(title) +
         "</title></rect>";
}

// Takes the place of a chart without rows. It keeps the chart class, and its text has the empty
// class, so the script counts it as a chart that was drawn.
std::string EmptyChart(const char* id, const std::string& title) {
  return "<svg class=\"chart\" id=\"" + std::string(id) + "\" width=\"" +
         std::to_string(kChartWidth) + "\" height=\"60\" role=\"img\" aria-label=\"" +
         HtmlEscape(title) + "\">" + "<text class=\"empty\" x=\"10\" y=\"35\">no runs</text></svg>";
}

// Runs per period as stacked columns (done, failed, interrupted), or yield per period as
// columns of 0..100 %.
std::string PeriodChart(const char* id, const std::string& title,
                        const std::vector<history::RunTally>& rows, history::SummaryPeriod period,
                        bool yield) {
  if (rows.empty()) return EmptyChart(id, title);
  // The margins hold the scale on the left and the period names below. With a width of 860 they
  // leave a plot of 800 by 206.
  const int height = 260, left = 50, bottom = 40, top = 14;
  const double plotWidth = kChartWidth - left - 10, plotHeight = height - bottom - top;
  // Starts at 1, not 0, because the column heights are divided by it.
  std::int64_t most = 1;
  for (const auto& row : rows) most = std::max(most, row.runs);
  const double top_value = yield ? 100.0 : static_cast<double>(most);
  // Each period gets an equal slot, of which its column fills four fifths: 10 periods give slots
  // of 80 and columns of 64 with 8 free on each side. With 1000 periods the column would be 0.64
  // wide and is raised to 1, so that it can still be seen.
  const double slot = plotWidth / static_cast<double>(rows.size());
  const double barWidth = std::max(1.0, slot * 0.8);
  std::string svg = "<svg class=\"chart\" id=\"" + std::string(id) + "\" width=\"" +
                    std::to_string(kChartWidth) + "\" height=\"" + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"" + HtmlEscape(title) + "\">";
  // The axis and its scale: the bottom, half and top.
  for (double part : {0.0, 0.5, 1.0}) {
    // In SVG, y grows downwards, so the bottom line is at 220, the half at 117 and the top at 14.
    const double y = top + plotHeight * (1 - part);
    svg += "<line x1=\"" + std::to_string(left) + "\" x2=\"" + std::to_string(kChartWidth - 10) +
           "\" y1=\"" + Fixed(y) + "\" y2=\"" + Fixed(y) + "\" stroke=\"#ccc\"/>";
    const double value = top_value * part;
    // For yields the scale is 0, 50 and 100, and dropping the last two characters turns "50.0"
    // into "50%".
    svg += SvgText(left - 6, y + 4,
                   yield ? Fixed(value).substr(0, Fixed(value).size() - 2) + "%"
                         : std::to_string(static_cast<long long>(value + 0.5)),
                   "end");
  }
  // Keeps the names from running into each other: 80 periods label every tenth, and fewer than 16
  // label each one.
  const std::size_t labelEvery = std::max<std::size_t>(1, rows.size() / 8);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const history::RunTally& row = rows[i];
    const double x = left + slot * static_cast<double>(i) + (slot - barWidth) / 2;
    const std::string name = PeriodName(row.key, period);
    if (yield) {
      const double h = plotHeight * YieldPercent(row) / 100.0;
      svg += Rect(x, top + plotHeight - h, barWidth, h, kYieldColour,
                  name + ": " + Percent(YieldPercent(row)) + " of " + std::to_string(row.runs));
    } else {
      // The stack grows from the bottom. A rectangle is placed by its top edge, so y moves up by
      // the height before the part is drawn. With a top value of 10, 8 done take 164.8 and start
      // at 55.2, and 2 failed take 41.2 above them and reach the top line at 14.
      double y = top + plotHeight;
      const std::pair<std::int64_t, const char*> parts[] = {{row.done, kDoneColour},
                                                            {row.failed, kFailedColour},
                                                            {row.interrupted, kInterruptedColour}};
      for (const auto& [count, colour] : parts) {
        // Skips the part so that no rectangle of zero height is written.
        if (count == 0) continue;
        const double h = plotHeight * static_cast<double>(count) / top_value;
        y -= h;
        svg += Rect(x, y, barWidth, h, colour,
                    name + ": " + std::to_string(count) + " of " + std::to_string(row.runs));
      }
    }
    if (i % labelEvery == 0) {
      // For hours the first five characters, the year and its dash, are dropped to save room:
      // 12-16 08:00. The tooltip keeps the full name.
      svg += SvgText(x + barWidth / 2, height - bottom + 16,
                     period == history::SummaryPeriod::kHour ? name.substr(5) : name, "middle");
    }
  }
  return svg + "</svg>";
}

// One horizontal bar a row: the yield of each (or, for causes, the count).
std::string BarChart(const char* id, const std::string& title,
                     const std::vector<history::RunTally>& rows, const char* kind,
                     history::SummaryPeriod period) {
  if (rows.empty()) return EmptyChart(id, title);
  // Causes have no yield, so they are drawn by count, in the failure colour and against the
  // largest count. The other kinds are drawn against 100 %.
  const bool causes = std::string(kind) == "cause";
  const int rowHeight = 24, left = 260, right = 90;
  const int height = rowHeight * static_cast<int>(rows.size()) + 10;
  // Begins at 1 so that the division for a share cannot be by zero.
  std::int64_t most = 1;
  for (const auto& row : rows) most = std::max(most, row.runs);
  const double plotWidth = kChartWidth - left - right;
  std::string svg = "<svg class=\"chart\" id=\"" + std::string(id) + "\" width=\"" +
                    std::to_string(kChartWidth) + "\" height=\"" + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"" + HtmlEscape(title) + "\">";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const history::RunTally& row = rows[i];
    const double y = 5 + rowHeight * static_cast<double>(i);
    std::string name = TallyName(row, kind, period);
    // The label is cut to fit the 260 pixels left of the bars; the tooltip below gets the whole
    // name.
    svg += SvgText(left - 8, y + 16, CutToWidth(name, 36), "end");
    // With causes of 20 and 5 the shares are 1 and 0.25, which on a plot 510 wide gives bars of
    // 510 and 127.5.
    const double share = causes ? static_cast<double>(row.runs) / static_cast<double>(most)
                                : YieldPercent(row) / 100.0;
    const std::string value = causes ? std::to_string(row.runs) : Percent(YieldPercent(row));
    // The grey track behind the bar shows the full scale. It is written by hand and not with Rect,
    // so it has no tooltip and no bar class.
    svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + Fixed(y + 3) + "\" width=\"" +
           Fixed(plotWidth) + "\" height=\"16\" fill=\"#eee\"/>";
    // At least one pixel wide, so a yield of 0 still leaves a mark.
    svg += Rect(left, y + 3, std::max(1.0, plotWidth * share), 16,
                causes ? kFailedColour : kYieldColour,
                name + ": " + value + (causes ? "" : " of " + std::to_string(row.runs)));
    svg += SvgText(left + plotWidth + 8, y + 16,
                   value + (causes ? "" : " (" + std::to_string(row.runs) + ")"));
  }
  return svg + "</svg>";
}

// The charts' figures as text, with names uncut. Without rows the header still stands, unlike
// SummaryText, which leaves the table out.
std::string HtmlTable(const char* title, const char* kind,
                      const std::vector<history::RunTally>& rows, history::SummaryPeriod period) {
  std::string html = "<table><thead><tr><th>" + HtmlEscape(title) +
                     "</th><th>runs</th><th>done</th><th>failed</th><th>interrupted</th>"
                     "<th>yield</th></tr></thead><tbody>";
  for (const history::RunTally& row : rows) {
    html += "<tr><td>" + HtmlEscape(TallyName(row, kind, period)) + "</td><td>" +
            std::to_string(row.runs) + "</td><td>" + std::to_string(row.done) + "</td><td>" +
            std::to_string(row.failed) + "</td><td>" + std::to_string(row.interrupted) +
            "</td><td>" + Percent(YieldPercent(row)) + "</td></tr>";
  }
  return html + "</tbody></table>";
}

}  // namespace

// Builds the whole page as one string, with its styles, charts and script inline, so the file can
// be copied or mailed by itself. The store's description and the heading come in as plain text and
// are escaped here. Each group appears twice, as a chart and as a table, from the same tallies.
std::string SummaryReportHtml(const history::HistorySummary& summary, history::SummaryPeriod period,
                              const std::string& store, const std::string& covers) {
  const bool hours = period == history::SummaryPeriod::kHour;
  const char* per = hours ? "hour" : "day";
  const history::RunTally& t = summary.total;
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      // Nothing is fetched: no script, style, image or font from anywhere but this page.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">"
      "<title>KMA2700 run history</title><style>"
      "body{font-family:sans-serif;margin:24px;color:#222;max-width:900px}"
      "h1{font-size:22px}h2{font-size:17px;margin-top:28px}"
      "table{border-collapse:collapse;margin:8px 0}"
      "th,td{border:1px solid #ccc;padding:3px 10px;text-align:right}"
      "th:first-child,td:first-child{text-align:left}"
      ".chart text{font-size:12px;fill:#333}.key span{display:inline-block;width:12px;"
      "height:12px;margin:0 4px 0 14px;vertical-align:middle}"
      ".totals{font-size:18px}</style></head><body>\n"
      "<h1>KMA2700 run history</h1>\n<p>" +
      HtmlEscape(covers) + "<br>Store: " + HtmlEscape(store) + "<br>Made: " +
      HtmlEscape(history::LocalTimeText(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count())) +
      "</p>\n<p class=\"totals\">" + std::to_string(t.runs) + " runs: " + std::to_string(t.done) +
      " done, " + std::to_string(t.failed) + " failed, " + std::to_string(t.interrupted) +
      " interrupted; yield <b>" + Percent(YieldPercent(t)) + "</b></p>\n";
  // The key is laid out by hand in the order the columns are stacked, done at the bottom; the five
  // class and style names it uses are defined in the head above.
  html +=
      std::string("<h2>Runs per ") + per +
      "</h2><p class=\"key\"><span style=\"background:" + kDoneColour +
      "\"></span>done<span style=\"background:" + kFailedColour +
      "\"></span>failed<span style=\"background:" + kInterruptedColour +
      "\"></span>interrupted</p>\n" +
      PeriodChart("runs-chart", std::string("Runs per ") + per, summary.periods, period, false) +
      "\n";
  // The same periods as the chart before, this time as a share of each period's runs, so a day
  // with few runs can be compared with a busy one.
  html +=
      std::string("<h2>Yield per ") + per + "</h2>\n" +
      PeriodChart("yield-chart", std::string("Yield per ") + per, summary.periods, period, true) +
      "\n";
  html += "<h2>Failures by cause</h2>\n" +
          BarChart("causes-chart", "Failures by cause", summary.causes, "cause", period) + "\n";
  html += "<h2>Yield per station</h2>\n" +
          BarChart("stations-chart", "Yield per station", summary.stations, "station", period) +
          "\n";
  html += "<h2>Yield per chip</h2>\n" +
          BarChart("chips-chart", "Yield per chip", summary.chips, "chip", period) + "\n";
  html += "<h2>Tables</h2>\n" + HtmlTable(per, "period", summary.periods, period) +
          HtmlTable("station", "station", summary.stations, period) +
          HtmlTable("chip", "chip", summary.chips, period);
  // Causes get their own table because only their count means anything; HtmlTable would add done,
  // interrupted and yield columns.
  html += "<table><thead><tr><th>failure cause</th><th>failed runs</th></tr></thead><tbody>";
  for (const history::RunTally& cause : summary.causes) {
    html += "<tr><td>" + HtmlEscape(TallyName(cause, "cause", period)) + "</td><td>" +
            std::to_string(cause.runs) + "</td></tr>";
  }
  html += "</tbody></table>\n";
  // The page says whether every chart drew, for whoever checks it: data-charts is the number
  // of charts, data-drawn those with something drawn in them, data-error a script error.
  html +=
      "<script>\n"
      "window.addEventListener('error', function (e) {\n"
      "  document.documentElement.setAttribute('data-error', String(e.message));\n"
      "});\n"
      "window.addEventListener('load', function () {\n"
      "  var charts = document.querySelectorAll('svg.chart'), drawn = 0;\n"
      "  for (var i = 0; i < charts.length; ++i) {\n"
      "    var box = charts[i].getBBox();\n"
      "    if (charts[i].querySelector('.bar, .empty') && box.width > 0 && box.height > 0) "
      "++drawn;\n"
      "  }\n"
      "  document.documentElement.setAttribute('data-charts', String(charts.length));\n"
      "  document.documentElement.setAttribute('data-drawn', String(drawn));\n"
      "});\n"
      "</script>\n</body></html>\n";
  return html;
}

}  // namespace kma::tool
