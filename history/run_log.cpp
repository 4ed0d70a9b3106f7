#include "history/run_log.h"

#include "platform/linux/usb_serial.h"

namespace kma::history {

RunLog::RunLog(std::shared_ptr<HistoryStore> store, std::string program, Warn warn)
    : store_(std::move(store)), program_(std::move(program)), warn_(std::move(warn)) {}

std::shared_ptr<RunLog> RunLog::Open(const std::string& program, const std::string& location,
                                     Warn warn) {
  std::string error;
  std::shared_ptr<HistoryStore> store = OpenHistoryStore(location, error);
  if (!store) {
    if (warn) warn("runs are not recorded: " + error);
    return nullptr;
  }
  return std::make_shared<RunLog>(std::move(store), program, std::move(warn));
}

std::shared_ptr<RunRecorder> RunLog::Watch(DownloadJob& job, const std::string& device) {
  RunSource source{program_, device, platform::disks::UsbSerialNumber(device), {}};
  auto recorder = std::make_shared<RunRecorder>(
      std::move(source), [this](const RunRecord& record) { Append(record); });
  recorder->Attach(job);
  std::lock_guard lock(mutex_);
  recorders_[&job] = recorder;
  return recorder;
}

void RunLog::Append(const RunRecord& record) {
  std::string note;
  if (!store_->Append(record, note)) {
    if (warn_) warn_("the run could not be recorded: " + note);
  } else if (!note.empty() && warn_) {
    warn_(note);
  }
}

}  // namespace kma::history
