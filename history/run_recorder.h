#pragma once
// Makes the record of one run as it goes by, without changing what the run does or reports:
// it sits between the job and its notifier, its device and its message boxes, and reads what
// the job knows once the run has ended.
//
//   history::RunRecorder recorder({"kmaflash station", "/dev/sdb", serial}, sink);
//   PrepareJob(job, settings, device);   // Ready
//   worker.AttachJob(&job);
//   recorder.Attach(job);                 // from here on the run is watched
//   worker.Start();                       // at the run's end the sink gets the record once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "downloader/job/download_job.h"
#include "history/run_record.h"

namespace kma::history {

// What the front end knows of a run before it starts.
struct RunSource {
  std::string program;
  std::string device;
  std::string serial;
  std::string host;  // empty: this machine's host name
};

// Receives the finished record, on the thread that ended the run (the worker's, usually).
using RecordSink = std::function<void(const RunRecord& record)>;

class RunRecorder {
 public:
  RunRecorder(RunSource source, RecordSink sink);
  ~RunRecorder();
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // Starts watching: the job must be prepared and its notifier attached. Replaces the job's
  // notifier, device handle and message call by watching ones that pass everything on, and
  // takes the images' sizes and digests. The recorder must outlive the run.
  void Attach(DownloadJob& job);

  // Makes the record and hands it to the sink, the first time only. The run's end reports (the
  // Start button enabled, the worker ended) call it; a front end that has seen the run end
  // (its worker joined) may call it as well.
  void Finish();

 private:
  class Notifier;
  class Device;
  friend class Notifier;
  friend class Device;

  void Status(const std::string& text);
  void Message(const std::string& text);
  void Request(const platform::ScsiRequest& request, int result);

  RunSource source_;
  RecordSink sink_;
  DownloadJob* job_ = nullptr;
  std::unique_ptr<Notifier> notifier_;
  std::atomic<bool> finished_{false};
  std::chrono::steady_clock::time_point started_;

  std::mutex mutex_;  // the fields below: reports come from the worker, Finish from anywhere
  RunRecord record_;
  std::string lastStatus_;
  std::string lastMessage_;
  std::vector<std::uint8_t> chipReplies_;
  int currentCopy_ = -1;    // the copy whose text came last, while it goes on
  int verifyingCopy_ = -1;  // the copy being read back
  bool messageInCopy_ = false;
};

}  // namespace kma::history
