#pragma once
// The image files a station writes to every player, judged once before it starts: a station
// whose files every run would refuse does not start.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "downloader/job/download_settings.h"

namespace kma::station {

// The UI or font file at `path` as a download loads it, judged as a download judges it before it
// writes (a plain file, read whole into the 5 MiB buffer, its key and checksum). False with the
// problem, which starts with the path.
bool CheckImageFile(const std::string& path, std::string& problem);

// Where the station's image files are, found as every download finds them (ChooseImageFiles):
// `uit` and `hzk` when given, otherwise the first of `folders` that has either file. Every
// problem goes to `message` (the folders looked in, then what the window says); false when the
// station cannot start.
bool PrepareStationSettings(const std::vector<std::string>& folders, const std::string& uit,
                            const std::string& hzk, DownloadSettings& settings,
                            const std::function<void(const std::string&)>& message);

// One of the three images every run writes, as a station shows what it writes.
struct ImageFileSummary {
  std::string kind;  // "IMPM", "UIT", "Font": as the runs' status texts name them
  std::string name;  // the file's base name, or the built-in code image's name
  std::int64_t bytes = 0;
  std::string sha256;  // lower-case hex; empty when it cannot be read or is not computed here
};

// The code image, the UI file and the font file of `settings`, in that order.
std::vector<ImageFileSummary> SummariseImageFiles(const DownloadSettings& settings);

}  // namespace kma::station
