#include "history/run_log.h"

#include <filesystem>
#include <system_error>

#include "platform/disk_serial.h"

namespace kma::history {

RunLog::RunLog(RecordWriter::Opener open, std::string pendingFolder, RecordContext context,
               Warn warn)
    : writer_(std::make_shared<RecordWriter>(std::move(open), std::move(pendingFolder),
                                             std::move(warn))),
      context_(std::move(context)) {}

RunLog::RunLog(RecordWriter::StoppableOpener open, std::string pendingFolder, RecordContext context,
               Warn warn)
    : writer_(std::make_shared<RecordWriter>(std::move(open), std::move(pendingFolder),
                                             std::move(warn))),
      context_(std::move(context)) {}

RunLog::~RunLog() {
  writer_->Close();
}

std::shared_ptr<RunLog> RunLog::Open(RecordContext context, const std::string& location,
                                     Warn warn) {
  HistoryPlace place;
  std::string error;
  // A named store in a folder that is not there is said at once, not at the first record.
  if (!FindHistoryPlace(location, place, error) || !CheckNamedStore(place, error)) {
    if (warn) warn("runs are not recorded: " + error);
    return nullptr;
  }
  // Each record waits in the pending folder before the store has it, from the first run on: the
  // folder it stands in is made now, as the store's own open would make it (the user's alone). A
  // named file's folder is there (checked above); the default file's is the program's to make.
  if (!place.pendingFolder.empty()) {
    const std::filesystem::path pending(
        std::u8string(place.pendingFolder.begin(), place.pendingFolder.end()));
    std::error_code ec;
    if (pending.has_parent_path() &&
        std::filesystem::create_directories(pending.parent_path(), ec)) {
      std::filesystem::permissions(pending.parent_path(), std::filesystem::perms::owner_all, ec);
    }
  }
  RecordWriter::StoppableOpener open = [place](const StopFlag& stop, std::string& openError) {
    return OpenHistoryStore(place, openError, stop);
  };
  return std::make_shared<RunLog>(std::move(open), place.pendingFolder, std::move(context),
                                  std::move(warn));
}

std::shared_ptr<RunRecorder> RunLog::Listener(const RunPlace& place) {
  // A station knows where it saw the player (and a simulated player's serial); elsewhere the
  // disk's own port and serial are looked up.
  RunSource source{context_, place.device,
                   place.serial.empty() ? platform::UsbSerialOfDisk(place.device) : place.serial,
                   place.port.empty() ? platform::UsbPortOfDisk(place.device) : place.port,
                   place.label};
  return std::make_shared<RunRecorder>(
      std::move(source), [writer = writer_](const RunRecord& record) { writer->Add(record); });
}

RunListenerMaker RecordRuns(RecordContext context, const std::string& location, Warn warn,
                            std::function<void()>* endWait) {
  std::shared_ptr<RunLog> log = RunLog::Open(std::move(context), location, std::move(warn));
  if (!log) return {};
  if (endWait) *endWait = log->EndWaitCall();
  return
      [log](const RunPlace& place) -> std::shared_ptr<RunEvents> { return log->Listener(place); };
}

}  // namespace kma::history
