#pragma once
// Preparing a job for a run, as a press of Start does once the player's device is open:
// identification of the chip (the flash is about to be formatted), the backup areas, the
// options and the image paths.

#include "downloader/job/download_job.h"
#include "downloader/job/download_settings.h"

namespace kma {

enum class PrepareResult {
  Ready,
  PathTooLong,   // a path does not fit the job's buffers; nothing was sent to the player
  NotIdentified  // identification or the backup layout failed after its message
};

// A path of more characters than this does not fit the job's buffers.
inline constexpr std::size_t kLongestJobPath = kJobPathCharacters;
inline constexpr char kPathTooLongText[] =
    "文件路径太长（最多127个字符），请把程序放到路径较短的文件夹中！";

// The characters of a UTF-8 path: its bytes that do not continue a character.
std::size_t PathCharacters(const std::string& path);

PrepareResult PrepareJob(DownloadJob& job, const DownloadSettings& settings,
                         platform::DeviceHandle device);

}  // namespace kma
