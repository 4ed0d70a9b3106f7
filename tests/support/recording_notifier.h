#pragma once
// A notifier double that keeps every report in order. EndWorker throws WorkerEnded, which the
// test catches where the thread entry would.

#include <string>
#include <vector>

#include "downloader/job/progress_notifier.h"

namespace kma::test {

struct WorkerEnded {};

class RecordingNotifier : public ProgressNotifier {
 public:
  void EnableStart() override { events.push_back("enable-start"); }
  void SetStatusText(const std::string& text) override { events.push_back("status " + text); }
  void SetProgress(std::int32_t position) override {
    events.push_back("progress " + std::to_string(position));
    lastProgress = position;
  }
  [[noreturn]] void EndWorker() override {
    events.push_back("end-worker");
    throw WorkerEnded{};
  }

  std::vector<std::string> events;
  std::int32_t lastProgress = -1;
};

}  // namespace kma::test
