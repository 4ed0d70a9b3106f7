#pragma once
// The history's one listener: makes the record of one run from the download session's events
// alone, the same fields whichever program ran it, and hands it to a sink at the run's end.
//
//   DownloadSession session(job);
//   session.Listen(std::make_shared<history::RunRecorder>(source, sink));
//   session.Prepare(settings, open);     // RunStarting, Identified (or the end of a start that
//   session.Start(worker);               // stopped at identification), then the run's events
//
// A front end makes its recorders through RunLog::Listener, which fills the source and sends the
// record to the store.

#include <chrono>
#include <functional>
#include <string>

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
  RecordContext context;
  std::string device;
  std::string serial;       // the USB serial number where the system gives it, else empty
  std::string port{};       // the USB port path of the player ("1-2.3"), where known
  std::string portLabel{};  // the slots map's label of that port ("A3")
};

// Receives the finished record, on the thread that ended the run (the worker's, usually).
using RecordSink = std::function<void(const RunRecord& record)>;

// The record's message for a run stopped by an operator's stop request.
inline constexpr char kStoppedMessage[] = "stopped by a stop request";

class RunRecorder final : public RunEvents {
 public:
  // The run's time is measured on `clock` (tests give one of their own).
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  RunRecorder(RunSource source, RecordSink sink, Clock clock = std::chrono::steady_clock::now);

  void RunStarting(const RunPlan& plan) override;
  void Identified(const ChipIdentity& identity) override;
  // The image's size and digest are those of the bytes its first loaded copy wrote.
  void CopyLoaded(ImageCopy copy, std::span<const std::uint8_t> bytes) override;
  void CopyWritten(ImageCopy copy) override;
  void CopyReadBack(ImageCopy copy) override;
  // What a message box waited for the operator is no part of the run's recorded seconds.
  void MessageShown(const std::string& text) override;
  void MessageAnswered() override;
  // Makes the record and hands it to the sink, once per start.
  void RunEnded(const RunOutcome& outcome) override;

 private:
  CopyRecord* Find(ImageCopy copy);

  RunSource source_;
  RecordSink sink_;
  RunRecord record_;
  Clock clock_;
  bool started_ = false;
  std::chrono::steady_clock::time_point startedAt_;
  std::chrono::steady_clock::time_point messageShownAt_;
  std::chrono::steady_clock::duration messageWait_{};
};

}  // namespace kma::history
