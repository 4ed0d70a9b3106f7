/*
 * Builds the ordered list of folders to look in for the UI and font files, and fills the download
 * settings either from two given paths or from a search of such a list. A chosen folder replaces
 * the whole list; otherwise the program's folder precedes the user's data folder, which precedes
 * the system's. The list is passed in to the final choice, which uses it only when neither path
 * was given.
 */
#include "downloader/job/image_folders.h"

#include <algorithm>

#include "downloader/image/image_format.h"

namespace kma {
namespace {

constexpr char kDefaultDataDirs[] = "/usr/local/share:/usr/share";
constexpr char kDefaultDataHomeBelowHome[] = "/.local/share";

bool IsAbsolute(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

// `folder` without trailing separators (the root stays "/"), then the data subfolder.
std::string DataSubfolderOf(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // With the separators stripped, "/usr/share" and "/usr/share/" both give "/usr/share/kma2700",
  // so the duplicate test, which compares plain text, sees one folder. The root gives "/kma2700",
  // not "//kma2700".
  if (folder != "/") folder += '/';
  return folder + kDataSubfolder;
}

// Empty parts are kept: "/a::/b" gives "/a", "" and "/b", and an empty list gives one empty part.
// The caller's IsAbsolute test drops them.
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = list.find(':', begin);
    parts.push_back(list.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return parts;
    begin = end + 1;
  }
}

bool SetAndNotEmpty(const std::optional<std::string>& value) {
  return value.has_value() && !value->empty();
}

}  // namespace

std::vector<std::string> ImageFolders(const std::string& chosenFolder,
                                      const std::string& programFolder,
                                      const std::optional<platform::DataFolderVariables>& data) {
  if (!chosenFolder.empty()) return {chosenFolder};
  std::vector<std::string> folders;
  auto add = [&folders](const std::string& folder) {
    if (folder.empty()) return;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  };
  add(programFolder);
  if (!data) return folders;

  // A relative path is no valid setting: the default applies, as when it is unset.
  std::string dataHome;
  if (SetAndNotEmpty(data->dataHome) && IsAbsolute(*data->dataHome)) {
    dataHome = *data->dataHome;
  } else if (SetAndNotEmpty(data->home)) {
    dataHome = *data->home + kDefaultDataHomeBelowHome;
  }
  // Still empty when neither variable helped, and relative when the home folder is; both fail this
  // test and add nothing.
  if (IsAbsolute(dataHome)) add(DataSubfolderOf(dataHome));

  const std::string dataDirs = SetAndNotEmpty(data->dataDirs) ? *data->dataDirs : kDefaultDataDirs;
  for (const std::string& folder : SplitList(dataDirs)) {
    if (IsAbsolute(folder)) add(DataSubfolderOf(folder));
  }
  return folders;
}

std::vector<std::string> ProcessImageFolders(const std::string& chosenFolder) {
  return ImageFolders(chosenFolder, platform::ProgramFolder(), platform::ReadDataFolderVariables());
}

bool ChooseImageFiles(const std::string& uit, const std::string& hzk,
                      const std::vector<std::string>& folders, DownloadSettings& settings,
                      const std::function<void(const std::string&)>& showMessage,
                      const std::function<void(const std::string&)>& tellFolders) {
  // One path alone already skips the search and leaves the other setting empty, so callers give
  // both or neither.
  if (uit.empty() && hzk.empty()) {
    return LocateImageFiles(settings, folders, showMessage, tellFolders);
  }
  settings.verifyFlag = settings.backupFlag = settings.formatFlag = 1;
  settings.impmPath = kBuiltInImagePath;
  settings.uitPath = uit;
  settings.fontPath = hzk;
  return true;
}

}  // namespace kma
