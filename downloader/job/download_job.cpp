#include "downloader/job/download_job.h"

#include <cstdio>

#include "downloader/job/run_events.h"

namespace kma {

DownloadJob::DownloadJob() = default;

// The record owns no device: a handle still open stays open for whoever else holds it.
DownloadJob::~DownloadJob() = default;

void DownloadJob::ShowMessage(const std::string& text) {
  lastMessage_ = text;
  if (events) events->MessageShown(text);
  if (showMessage) {
    showMessage(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  if (events) events->MessageAnswered();
}

}  // namespace kma
