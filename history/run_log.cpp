#include "history/run_log.h"

#include "platform/disk_serial.h"

namespace kma::history {

RunLog::RunLog(RecordWriter::Opener open, std::string pendingFolder, std::string program, Warn warn)
    : writer_(std::make_shared<RecordWriter>(std::move(open), std::move(pendingFolder),
                                             std::move(warn))),
      program_(std::move(program)) {}

RunLog::~RunLog() {
  // The recorders hand records to the writer: they go first.
  {
    std::lock_guard lock(mutex_);
    recorders_.clear();
  }
  writer_->Close();
}

std::shared_ptr<RunLog> RunLog::Open(const std::string& program, const std::string& location,
                                     Warn warn) {
  HistoryPlace place;
  std::string error;
  // A named store in a folder that is not there is said at once, not at the first record.
  if (!FindHistoryPlace(location, place, error) || !CheckNamedStore(place, error)) {
    if (warn) warn("runs are not recorded: " + error);
    return nullptr;
  }
  RecordWriter::Opener open = [place](std::string& openError) {
    return OpenHistoryStore(place, openError);
  };
  return std::make_shared<RunLog>(std::move(open), place.pendingFolder, program, std::move(warn));
}

std::shared_ptr<RunRecorder> RunLog::Watch(DownloadJob& job, const std::string& device) {
  RunSource source{program_, device, platform::UsbSerialOfDisk(device), {}};
  auto recorder = std::make_shared<RunRecorder>(
      std::move(source), [writer = writer_](const RunRecord& record) { writer->Add(record); });
  recorder->Attach(job);
  std::lock_guard lock(mutex_);
  recorders_[&job] = recorder;
  return recorder;
}

}  // namespace kma::history
