#pragma once
// A run-events listener that writes each event as a line into a list of its caller's, so that a
// test sees the events among the notifier's reports, in the order they came.

#include <string>
#include <vector>

#include "downloader/job/run_copies.h"
#include "downloader/job/run_events.h"

namespace kma::test {

class RecordingEvents : public RunEvents {
 public:
  explicit RecordingEvents(std::vector<std::string>& lines) : lines_(lines) {}

  void FormatStarted() override { lines_.push_back("event format"); }
  void CopyStarted(ImageCopy copy) override { lines_.push_back("event started " + Name(copy)); }
  void CopyWritten(ImageCopy copy) override { lines_.push_back("event written " + Name(copy)); }
  void CopyReadBack(ImageCopy copy) override { lines_.push_back("event read back " + Name(copy)); }
  void RunEnded(const RunOutcome& outcome) override {
    lines_.push_back(std::string("event ended ") + RunEndName(outcome.end));
    outcomes.push_back(outcome);
  }

  static std::string Name(ImageCopy copy) { return CopyName(copy); }

  std::vector<RunOutcome> outcomes;

 private:
  std::vector<std::string>& lines_;
};

}  // namespace kma::test
