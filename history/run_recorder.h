#pragma once
// Makes the record of one run as it goes by, without changing what the run does or reports: it
// listens to the job's run events (passing each on to the listener attached before it), notes
// the chip codes identification reads, and reads what the job knows once the run has ended.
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
#include <vector>

#include "downloader/job/download_job.h"
#include "downloader/job/run_events.h"
#include "history/record_context.h"
#include "history/run_record.h"

namespace kma::history {

// How records name and fingerprint the image a job loads from `path`: the built-in code image by
// its name, a file by its base name, with its size and SHA-256 (none when it cannot be read).
ImageRecord DescribeImage(const std::string& path);

// What the front end knows of a run before it starts.
struct RunSource {
  std::string program;
  std::string device;
  std::string serial;
  std::string host;         // empty: this machine's host name
  RecordContext context{};  // the station (default: the host), operator, lot, place, recipe
};

// Receives the finished record, on the thread that ended the run (the worker's, usually).
using RecordSink = std::function<void(const RunRecord& record)>;

// The record's message for a run stopped by an operator's stop request.
inline constexpr char kStoppedMessage[] = "stopped by a stop request";

class RunRecorder {
 public:
  RunRecorder(RunSource source, RecordSink sink);
  ~RunRecorder();
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // Starts watching: the job must be prepared (or have stopped at identification). Listens to
  // the job's events in front of the listener already attached, watches its device handle, and
  // takes the images' sizes and digests. The recorder must outlive the run.
  void Attach(DownloadJob& job);

  // Makes the record and hands it to the sink, the first time only. The run's end (its
  // RunEnded event) calls it; a front end that has seen the run end (its worker joined) may call
  // it as well, which records a run that never told its end as failed.
  void Finish();

 private:
  class Events;
  class Device;
  friend class Events;
  friend class Device;

  void Copy(ImageCopy copy, bool readBack);
  void Ended(const RunOutcome& outcome);
  void ChipReply(std::uint8_t code);

  RunSource source_;
  RecordSink sink_;
  DownloadJob* job_ = nullptr;
  std::unique_ptr<Events> events_;
  std::atomic<bool> finished_{false};
  std::chrono::steady_clock::time_point started_;

  std::mutex mutex_;  // the fields below: events come from the worker, Finish from anywhere
  RunRecord record_;
  std::vector<std::uint8_t> chipReplies_;
  bool ended_ = false;
  RunOutcome outcome_;
};

}  // namespace kma::history
