#include "history/run_log.h"

#include "platform/disk_serial.h"

namespace kma::history {

RunLog::RunLog(RecordWriter::Opener open, std::string pendingFolder, std::string program, Warn warn,
               RecordContext context)
    : writer_(std::make_shared<RecordWriter>(std::move(open), std::move(pendingFolder),
                                             std::move(warn))),
      program_(std::move(program)),
      context_(std::move(context)) {}

RunLog::~RunLog() {
  // The recorders hand records to the writer: they go first.
  {
    std::lock_guard lock(mutex_);
    recorders_.clear();
  }
  writer_->Close();
}

std::shared_ptr<RunLog> RunLog::Open(const std::string& program, const std::string& location,
                                     Warn warn, RecordContext context) {
  HistoryPlace place;
  std::string error;
  if (!FindHistoryPlace(location, place, error)) {
    if (warn) warn("runs are not recorded: " + error);
    return nullptr;
  }
  RecordWriter::Opener open = [place](std::string& openError) {
    return OpenHistoryStore(place, openError);
  };
  return std::make_shared<RunLog>(std::move(open), place.pendingFolder, program, std::move(warn),
                                  std::move(context));
}

std::shared_ptr<RunRecorder> RunLog::Watch(DownloadJob& job, const std::string& device,
                                           const std::string& port, const std::string& portLabel,
                                           const std::string& serial) {
  RunSource source{
      program_, device, serial.empty() ? platform::UsbSerialOfDisk(device) : serial, {}, context_};
  // A station knows the place it saw the player at; elsewhere the disk's own port is looked up.
  source.context.port = port.empty() ? platform::UsbPortOfDisk(device) : port;
  source.context.portLabel = portLabel;
  auto recorder = std::make_shared<RunRecorder>(
      std::move(source), [writer = writer_](const RunRecord& record) { writer->Add(record); });
  recorder->Attach(job);
  std::lock_guard lock(mutex_);
  recorders_[&job] = recorder;
  return recorder;
}

}  // namespace kma::history
