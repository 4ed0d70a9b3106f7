#include "downloader/job/player_check.h"

#include "downloader/job/prepare_job.h"
#include "downloader/job/run_copies.h"

namespace kma {

const char* CopyStateName(CopyState state) {
  switch (state) {
    case CopyState::Whole:
      return "whole";
    case CopyState::Differs:
      return "differs";
    case CopyState::NotFound:
      return "not-found";
  }
  return "?";
}

bool PlayerCheck::AllWhole() const {
  if (!identified || fileFailed || copies.size() != kRunCopies) return false;
  for (const CopyVerdict& verdict : copies) {
    if (verdict.state != CopyState::Whole) return false;
  }
  return true;
}

CopyState JudgeReadBack(const CopyReadBack& found) {
  if (found.Whole()) return CopyState::Whole;
  // An erased or overwritten area shows nothing of the file: the copy is not there at all.
  return found.foundWritten == 0 ? CopyState::NotFound : CopyState::Differs;
}

PlayerCheck IdentifyForCheck(DownloadJob& job, const DownloadSettings& settings,
                             platform::DeviceHandle device) {
  PlayerCheck check;
  // Prepared as a download is prepared, but nothing is about to be formatted: identification
  // reads the kernel block and the areas it lists, as a download's does after its format.
  DownloadSettings readOnly = settings;
  readOnly.formatFlag = 0;
  readOnly.backupFlag = 1;
  readOnly.verifyFlag = 1;
  readOnly.capacity = 0;
  check.prepared = PrepareJob(job, readOnly, std::move(device));
  switch (check.prepared) {
    case PrepareResult::Ready:
      break;
    case PrepareResult::PathTooLong:
      check.message = kPathTooLongText;
      return check;
    case PrepareResult::NotIdentified:
      check.message = job.LastMessage();
      return check;
  }
  check.identified = true;
  // Every file first: a file that cannot be read is the person's to mend, not the player's.
  for (const CopyRow& row : kCopyTable) {
    std::int32_t steps = 0;
    if (auto failure = job.CheckCopy(row.copy, steps)) {
      check.fileFailed = row.copy;
      check.path = job.ImagePath(row.copy.image);
      check.message = std::move(*failure);
      return check;
    }
  }
  return check;
}

void CompareCopies(DownloadJob& job, PlayerCheck& check,
                   const std::function<void(int checked)>& copyChecked) {
  if (!check.identified || check.fileFailed) return;
  for (const CopyRow& row : kCopyTable) {
    CopyVerdict verdict;
    verdict.copy = row.copy;
    verdict.areaBlock = job.CopyAreaBlock(row.copy);
    if (auto failure = job.ReadBackStoredCopy(row.copy, verdict.found)) {
      // The file changed since it was checked.
      check.fileFailed = row.copy;
      check.path = job.ImagePath(row.copy.image);
      check.message = std::move(*failure);
      return;
    }
    verdict.state = JudgeReadBack(verdict.found);
    check.copies.push_back(verdict);
    if (copyChecked) copyChecked(static_cast<int>(check.copies.size()));
  }
}

PlayerCheck CheckPlayerCopies(DownloadJob& job, const DownloadSettings& settings,
                              platform::DeviceHandle device) {
  PlayerCheck check = IdentifyForCheck(job, settings, std::move(device));
  CompareCopies(job, check);
  return check;
}

std::string CheckSummary(const PlayerCheck& check) {
  if (check.AllWhole()) return "all six copies whole";
  std::string summary;
  for (const CopyVerdict& v : check.copies) {
    if (v.state == CopyState::Whole) continue;
    std::string text = CopyName(v.copy);
    if (v.state == CopyState::NotFound) {
      text += " not found";
    } else {
      text += " differs (" + std::to_string(v.found.differing) + " of " +
              std::to_string(v.found.sectors) + " sectors";
      if (v.found.firstDiffering >= 0) {
        text += ", the first at sector " + std::to_string(v.found.firstDiffering);
      }
      text += ")";
    }
    summary += (summary.empty() ? "" : "; ") + text;
  }
  if (check.fileFailed) {
    summary += (summary.empty() ? "" : "; ") + CopyName(*check.fileFailed) + " from " + check.path +
               ": " + check.message;
  }
  return summary;
}

}  // namespace kma
