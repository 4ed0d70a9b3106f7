/*
 * Turns a run's record into one line of JSON and back, and keeps that text as files in a pending
 * folder or a set-aside folder. KeepPending writes a file, PendingFiles lists the paths, and
 * ReadPending takes such a path through RecordFromJson and then CheckRecord. A file then ends in
 * RemovePending, or in SetAside, which moves it next to a written reason. The functions share no
 * state: each works from the paths it is given, and most failures come back as false with the
 * reason in `error`.
 */
#include "history/pending_records.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

#include "history/record_text.h"
#include "history/run_columns.h"
#include "platform/output_files.h"
#include "platform/user_files.h"

namespace kma::history {
namespace {

using Json = nlohmann::ordered_json;

// KeepPending adds this ending and PendingFiles lists only names that have it, so both must change
// together. A ".json.reason" file does not match.
constexpr char kSuffix[] = ".json";

// Exactly 32 lowercase hex digits. An id must pass before it becomes a file name: no separator or
// dot gets through, so the path stays inside its folder.
bool IsRecordId(const std::string& id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Paths of UTF-8 text, on every system.
std::filesystem::path PathOf(const std::string& text) {
  // Built from char8_t because a plain std::string would be read in the system's narrow encoding,
  // which on Windows need not be UTF-8.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string TextOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::string RecordToJson(const RunRecord& record) {
  Json run = Json::object();
  for (const RunColumn& column : RunColumns()) {
    // The visit stores whichever type the column holds, so text becomes a JSON string and numbers
    // stay numbers.
    std::visit([&](const auto& value) { run[column.fileName] = value; }, column.get(record));
  }
  Json images = Json::array();
  for (const ImageRecord& image : record.images) {
    images.push_back({{"name", image.name}, {"size", image.size}, {"sha256", image.sha256}});
  }
  Json copies = Json::array();
  for (const CopyRecord& copy : record.copies) {
    copies.push_back({{"image", copy.image},
                      {"backup", copy.backup},
                      {"area", copy.area},
                      {"written", copy.written},
                      {"read_back", copy.readBack}});
  }
  run["images"] = std::move(images);
  run["copies"] = std::move(copies);
  // Invalid UTF-8 (a device string, say) is kept as it was read: replaced, never a throw.
  return run.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool RecordFromJson(const std::string& text, RunRecord& record, std::string& error) {
  // With exceptions off, broken text gives a discarded value, tested below.
  const Json run = Json::parse(text, nullptr, false);
  // Emptied before any check: after a false return the record may be empty or partly filled, so
  // use it only on true.
  record = {};
  if (run.is_discarded() || !run.is_object()) {
    error = "not a JSON object";
    return false;
  }
  for (const RunColumn& column : RunColumns()) {
    const auto found = run.find(column.fileName);
    // A record set aside by an older version lacks the later fields: they stay empty.
    if (found == run.end() && column.sinceFileVersion > 2) continue;
    // A field from file version 2 or before is required; one from version 3 that is missing was
    // skipped above.
    if (found == run.end()) {
      error = std::string("no ") + column.fileName;
      return false;
    }
    // Stays at its default when the JSON type fits no branch; column.set then decides. A real
    // column takes any number, so a whole 3 is read as 3.0.
    ColumnValue value;
    if (column.type == ColumnType::kText && found->is_string()) {
      value = found->get<std::string>();
    } else if (column.type == ColumnType::kReal && found->is_number()) {
      value = found->get<double>();
    } else if (found->is_number_integer()) {
      value = found->get<std::int64_t>();
    }
    if (!column.set(record, value)) {
      error = std::string("no readable ") + column.fileName;
      return false;
    }
  }
  const auto images = run.find("images");
  const auto copies = run.find("copies");
  // Both lists must be present even when they have no entries: [] passes, a missing key does not.
  if (images == run.end() || !images->is_array() || copies == run.end() || !copies->is_array()) {
    error = "no images or copies";
    return false;
  }
  for (const Json& image : *images) {
    // The object test comes first because value() throws on anything else. A missing key yields
    // null, so one type test covers both missing and wrong, and the plain [] lookups below find
    // their keys.
    if (!image.is_object() || !image.value("name", Json()).is_string() ||
        !image.value("size", Json()).is_number_integer() ||
        !image.value("sha256", Json()).is_string()) {
      error = "an image that cannot be read";
      return false;
    }
    record.images.push_back({image["name"].get<std::string>(), image["size"].get<std::int64_t>(),
                             image["sha256"].get<std::string>()});
  }
  for (const Json& copy : *copies) {
    if (!copy.is_object() || !copy.value("image", Json()).is_string() ||
        !copy.value("backup", Json()).is_boolean() ||
        !copy.value("area", Json()).is_number_integer() ||
        !copy.value("written", Json()).is_boolean() ||
        !copy.value("read_back", Json()).is_boolean()) {
      error = "a copy that cannot be read";
      return false;
    }
    record.copies.push_back({copy["image"].get<std::string>(), copy["backup"].get<bool>(),
                             copy["area"].get<std::int32_t>(), copy["written"].get<bool>(),
                             copy["read_back"].get<bool>()});
  }
  return true;
}

bool KeepPending(const std::string& folder, const RunRecord& record, std::string& error) {
  std::string file;
  return KeepPending(folder, record, file, error);
}

bool KeepPending(const std::string& folder, const RunRecord& record, std::string& file,
                 std::string& error) {
  // Cleared first, so a path in `file` means the record was written.
  file.clear();
  // An output folder: the user's own or none yet, reached through no link planted by another.
  if (std::string found; !platform::FindOutputFolder(folder, found, error)) return false;
  if (!platform::MakeUserFolder(folder, error)) return false;
  // An id of another form gets a fresh file name, while the JSON keeps the record's own id;
  // callers should find the file by `file`, not by the id.
  const std::string name = IsRecordId(record.id) ? record.id : NewRecordId();
  // Written whole under a name no reader takes, synced, then put in place: a reader sees all of
  // it or nothing, and a record that waits already is kept as it was.
  const std::string path = folder + platform::PathSeparator() + name + kSuffix;
  if (!platform::WriteNewFileWhole(path, RecordToJson(record) + "\n", error)) return false;
  file = path;
  return true;
}

// Sorts by write time, then by path for equal times. A folder that cannot be opened sets `ec`, so
// the loop never starts and the list is empty.
std::vector<std::string> PendingFiles(const std::string& folder) {
  std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
  std::error_code ec;
  // Each increment sets `ec` anew, so a failed check on one entry does not end the listing.
  for (std::filesystem::directory_iterator it(PathOf(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = TextOf(it->path().filename());
    if (!name.ends_with(kSuffix) || name.front() == '.') continue;
    // is_regular_file follows links, so a link to a regular file passes it and needs the second
    // test.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    found.emplace_back(it->last_write_time(ec), TextOf(it->path()));
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> files;
  for (auto& [time, file] : found) files.push_back(std::move(file));
  return files;
}

bool ReadPending(const std::string& file, RunRecord& record, std::string& error) {
  // 1 << 20 is 1,048,576 bytes.
  constexpr std::size_t kLargestRecord = 1 << 20;  // far above any real record
  std::string text;
  if (!platform::ReadFileNoLink(file, kLargestRecord, text, error)) {
    error = file + " cannot be read: " + error;
    return false;
  }
  if (!RecordFromJson(text, record, error)) {
    error = file + " cannot be read: " + error;
    return false;
  }
  // What a pending file says is checked like any other input: it may be damaged or planted.
  if (!CheckRecord(record, error)) {
    error = file + " does not hold a run's record: " + error;
    return false;
  }
  return true;
}

// Looks at the entry itself, not at a link's target. Only a definite "not found" gives false: a
// file that cannot be examined still counts as there.
bool PendingFileExists(const std::string& file) {
  std::error_code ec;
  return std::filesystem::symlink_status(PathOf(file), ec).type() !=
         std::filesystem::file_type::not_found;
}

void RemovePending(const std::string& file) {
  platform::RemoveUserFile(file);
}

// Swaps the ending: "history.db-pending" loses 8 characters and gains "-set-aside". A name without
// that ending is only extended, and an empty one stays empty, which SetAside refuses.
std::string SetAsideFolderOf(const std::string& pendingFolder) {
  constexpr std::string_view kPending = "-pending";
  if (pendingFolder.empty()) return {};
  std::string base = pendingFolder;
  if (base.ends_with(kPending)) base.resize(base.size() - kPending.size());
  return base + "-set-aside";
}

bool SetAside(const std::string& asideFolder, const std::string& file, const RunRecord* record,
              const std::string& reason, std::string& where, std::string& error) {
  where.clear();
  if (asideFolder.empty()) {
    error = "no folder to set records aside in";
    return false;
  }
  if (!platform::MakeUserFolder(asideFolder, error)) return false;
  // A moved file keeps its name; a record without a file is named by its id, or by a new one if
  // the id is unfit.
  std::string name = file.empty() ? std::string() : TextOf(PathOf(file).filename());
  if (name.empty())
    name = (record && IsRecordId(record->id) ? record->id : NewRecordId()) + kSuffix;
  const std::string target = asideFolder + platform::PathSeparator() + name;
  // The reason first: a record found aside always has one.
  if (!platform::WriteNewFileWhole(target + ".reason", reason + "\n", error)) return false;
  if (!file.empty()) {
    std::error_code ec;
    // A rename does not copy, so it fails across file systems; the reason file is then removed, as
    // no record lies beside it.
    std::filesystem::rename(PathOf(file), PathOf(target), ec);
    if (ec) {
      error = "cannot move " + file + " into " + asideFolder + ": " + ec.message();
      platform::RemoveUserFile(target + ".reason");
      return false;
    }
  } else if (!record || !platform::WriteNewFileWhole(target, RecordToJson(*record) + "\n", error)) {
    if (!record) error = "nothing to set aside";
    return false;
  }
  where = target;
  return true;
}

}  // namespace kma::history
