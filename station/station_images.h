#pragma once
// The image files a station writes to every player, judged once before it starts: a station
// whose files every run would refuse does not start.

#include <functional>
#include <string>

#include "downloader/job/download_settings.h"

namespace kma::station {

// The UI or font file at `path` as a download loads it, judged as a download judges it before it
// writes (a plain file, read whole into the 5 MiB buffer, its key and checksum). False with the
// problem, which starts with the path.
bool CheckImageFile(const std::string& path, std::string& problem);

// Where the station's image files are: `uit` and `hzk` when given (both or neither), otherwise
// the .uit and .hzk files of `folder`, as a download finds them. Every problem goes to `message`;
// false when the station cannot start.
bool PrepareStationSettings(const std::string& folder, const std::string& uit,
                            const std::string& hzk, DownloadSettings& settings,
                            const std::function<void(const std::string&)>& message);

}  // namespace kma::station
