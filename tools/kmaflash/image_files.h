#pragma once
// Which UI and font files a command uses: the two given (--uit, --hzk), or those a press of Start
// finds in --folder, beside the program or in the data folders. The code image is the built-in
// one.

#include <functional>
#include <string>

#include "downloader/job/download_settings.h"

namespace kma::tool {

// Fills `settings` with the fixed options and the files' paths. False when the folders hold no
// pair of files: `showMessage` then received the message a press of Start shows, and the folders
// looked in were named on standard error.
bool FindImageFiles(const std::string& folder, const std::string& uit, const std::string& hzk,
                    DownloadSettings& settings,
                    const std::function<void(const std::string&)>& showMessage);

}  // namespace kma::tool
