#pragma once
// Which UI and font files a command uses: the two given (--uit, --hzk), or those a press of Start
// finds in --folder, beside the program or in the data folders. The code image is the built-in
// one.

#include <functional>
#include <string>

#include "downloader/job/download_settings.h"
#include "tools/kmaflash/commands.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace kma::tool {

// --folder DIR, or --uit FILE and --hzk FILE together (never with --folder): where `command`
// takes the UI and font files. `folderHelp` says where they are looked for without --folder.
void AddImageFileOptions(CLI::App& command, std::string& folder, std::string& uit, std::string& hzk,
                         const std::string& folderHelp);

// Refuses an empty value for `option`: an empty name would quietly mean the default.
void RefuseEmpty(CLI::Option& option);

// `run`, or, when a UI file is given as --hzk or a font file as --uit (by their names), a run
// that says so on standard error and ends with the usage error status before anything is
// opened.
CommandRun CheckImageFileSlots(const std::string& uit, const std::string& hzk, CommandRun run);

// The message a download shows for the file at `path`, and for a file that cannot be opened
// what is wrong with it: "File open error: no such file" (or "is a folder", "not a plain file").
std::string ImageFileMessage(const std::string& message, const std::string& path);

// Fills `settings` with the fixed options and the files' paths. False when the folders hold no
// pair of files: `showMessage` then received the message a press of Start shows, and the folders
// looked in were named on standard error.
bool FindImageFiles(const std::string& folder, const std::string& uit, const std::string& hzk,
                    DownloadSettings& settings,
                    const std::function<void(const std::string&)>& showMessage);

}  // namespace kma::tool
