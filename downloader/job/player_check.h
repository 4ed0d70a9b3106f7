#pragma once
// A check of what a player holds, without writing to it: identification with the kernel block
// and its area table, the backups laid out as a download lays them out, then each of the six
// copies read back against its file along the walk a download's read-back takes. Only ReadId,
// ReadSector and ReadSpare are sent.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "downloader/job/download_job.h"
#include "downloader/job/download_settings.h"
#include "downloader/job/prepare_job.h"

namespace kma {

enum class CopyState : std::uint8_t {
  Whole,     // every sector as in the file
  Differs,   // found, but some sectors differ
  NotFound,  // nothing of the file where the player looks for it
};

// "whole", "differs", "not-found": how outputs that scripts read name a state.
const char* CopyStateName(CopyState state);

struct CopyVerdict {
  ImageCopy copy{RunImage::Impm, false};
  CopyState state = CopyState::NotFound;
  std::int32_t areaBlock = 0;  // where the player looks for it
  CopyReadBack found;
};

struct PlayerCheck {
  // Identification or the backup layout failed (message: the job's last message), or a path
  // was too long: nothing was compared.
  bool identified = false;
  // How the preparation ended: PathTooLong and NotIdentified tell apart the two reasons a check
  // compared nothing, without reading `message`.
  PrepareResult prepared = PrepareResult::NotIdentified;
  // A file that cannot be loaded or planned stops the check before any copy is read: its copy,
  // its path and the text its download would have shown.
  std::optional<ImageCopy> fileFailed;
  std::string path;
  std::string message;
  std::vector<CopyVerdict> copies;  // the six, in the order a download writes them

  bool AllWhole() const;
};

// How a read-back reads: whole, differs, or not found (no sector the file would have written
// reads back as the file's, or the area lies off the flash).
CopyState JudgeReadBack(const CopyReadBack& found);

// Checks the player on `device` against the files in `settings` (the code image path "bin" for
// the built-in image). The job's device, geometry and area table are set on the way; the device
// stays open (the caller closes it). The two steps of IdentifyForCheck and CompareCopies.
PlayerCheck CheckPlayerCopies(DownloadJob& job, const DownloadSettings& settings,
                              platform::DeviceHandle device);

// The first step: identification with the kernel block, the backup layout, and every file loaded
// and planned. `identified` and `fileFailed` tell how far it got.
PlayerCheck IdentifyForCheck(DownloadJob& job, const DownloadSettings& settings,
                             platform::DeviceHandle device);

// The second step, on a check whose first step passed: the six copies read back in order.
// `copyChecked`, when set, is told after each copy with the number of copies checked so far.
void CompareCopies(DownloadJob& job, PlayerCheck& check,
                   const std::function<void(int checked)>& copyChecked = {});

// "all six copies whole", or what is wrong, copy by copy: "UIT copy differs (1 of 383 sectors,
// the first at sector 3907); Font backup copy not found". Empty for a check that compared
// nothing.
std::string CheckSummary(const PlayerCheck& check);

}  // namespace kma
