#pragma once
// The folders in which a download looks for its UI and font files, in order.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "downloader/job/download_settings.h"
#include "platform/program_folder.h"

namespace kma {

// The folder below each data folder that holds the image files.
inline constexpr char kDataSubfolder[] = "kma2700";

// A folder the user named is the only one looked in: files from anywhere else would not be the
// ones asked for. Without one: the program's folder (how Windows and the build tree keep them),
// then, where the system has data folders (`data`), $XDG_DATA_HOME/kma2700 and each of
// $XDG_DATA_DIRS/kma2700. An unset or empty variable takes its default ($HOME/.local/share;
// /usr/local/share:/usr/share), relative paths are not valid and left out (a relative
// XDG_DATA_HOME as if unset), and a folder is named once.
std::vector<std::string> ImageFolders(const std::string& chosenFolder,
                                      const std::string& programFolder,
                                      const std::optional<platform::DataFolderVariables>& data);

// ImageFolders for this process: its own folder and this system's data folders.
std::vector<std::string> ProcessImageFolders(const std::string& chosenFolder);

// The one rule by which every front end takes its UI and font files. `uit` and `hzk` when given
// (both): the fixed options and those two paths. Otherwise LocateImageFiles over `folders`:
// when no folder holds the pair, `tellFolders` names the folders looked in and then
// `showMessage` says what the window says. False when there are no files to use.
bool ChooseImageFiles(const std::string& uit, const std::string& hzk,
                      const std::vector<std::string>& folders, DownloadSettings& settings,
                      const std::function<void(const std::string&)>& showMessage,
                      const std::function<void(const std::string&)>& tellFolders);

}  // namespace kma
