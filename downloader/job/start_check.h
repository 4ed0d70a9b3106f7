#pragma once
// The check before a run: every copy the prepared job will write is loaded and planned as the
// run will do it, and bounded by the areas the player lists and by the backup layout, with no
// request that changes the player (it reads the kernel block and the block marks along the walk
// each copy's writing will take: room is counted in good blocks, as the writing fills them). A
// copy that would fail stops the start before the format, so a player is never erased
// for a file that cannot be written. The window's Start, kmaflash download and any other starter
// call it after PrepareJob.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "downloader/job/download_job.h"

namespace kma {

// The copies a prepared job writes, in the order of the run.
std::vector<ImageCopy> SelectedCopies(const DownloadJob& job);

struct CopyCheck {
  std::optional<ImageCopy> refused;  // the first copy that would fail, if any
  std::string message;               // the text its download would have shown
  std::string path;                  // its file ("bin" for the built-in image)
  // The progress counter at the end of a run that writes every copy: what the worker's
  // progress reports are measured against.
  std::int32_t progressTotal = 0;

  bool Passes() const { return !refused; }
};

CopyCheck CheckSelectedCopies(DownloadJob& job);

// The rows of every selected copy whose file loads and plans (-1 for the others): what the run
// bounds on the flash after its format. No request to the player.
CopyRows PlannedCopyRows(DownloadJob& job);

// The requests the selected copies of a prepared job send once the run has formatted and
// identified the player: for each copy its erases (with the sectors kept around a partly covered
// block), its writes, its block walks and its read-back, from its plan; every bad block a walk
// passes adds two. What the time left of a run is measured against. No request to the player.
std::int64_t PlannedCopyRequests(DownloadJob& job);

// Maps the worker's progress reports to a display of 0-100: steadily along the run's total,
// full only once the counter has reached it (the last read-back), never falling back while the
// run goes on, and at least 1 for any report above 0 (the format's 1 shows on every chip). The
// end's own reports (100, then 0) go through MapEnd: a run that ends done shows full, a run that
// fails leaves the bar where it got to; both show empty after the end text.
class ProgressScale {
 public:
  explicit ProgressScale(std::int32_t total = 0) : total_(total) {}
  // The display position for a worker report while the run goes on.
  int Map(std::int32_t position);
  // The display position for one of the end's reports.
  int MapEnd(std::int32_t position, bool done);

 private:
  std::int32_t total_;
  int shown_ = 0;
};

}  // namespace kma
