#include "downloader/job/download_settings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "downloader/image/image_format.h"

namespace kma {

DownloadSettings downloadSettings;

namespace {

std::string Cased(std::string text, int (*convert)(int)) {
  // The cast to unsigned char matters: tolower and toupper are undefined for negative values,
  // which bytes of non-ASCII text can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [convert](unsigned char c) { return static_cast<char>(convert(c)); });
  return text;
}

std::string NameOf(const std::filesystem::directory_entry& entry) {
  // UTF-8 whatever the platform's native path encoding; copied byte by byte because u8string and
  // string are distinct types.
  const std::u8string name = entry.path().filename().u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace

std::string FindImageFile(const std::string& folder, const std::string& extension) {
  const std::string lower = Cased(extension, std::tolower);
  const std::string upper = Cased(extension, std::toupper);
  std::error_code error;
  // Built from a u8string so that the bytes of `folder` are read as UTF-8, not in the platform's
  // narrow encoding.
  const std::filesystem::path where(std::u8string(folder.begin(), folder.end()));
  std::filesystem::directory_iterator it(where, error);
  // With the error code, a folder that cannot be opened or a listing that breaks off ends the loop
  // instead of throwing, and counts as no match.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = NameOf(*it);
    if (name.empty() || name[0] == '.') continue;
    // A match anywhere in the name counts: "a.uit.bak" is found, "a.Uit" is not.
    if (name.find(lower) != std::string::npos || name.find(upper) != std::string::npos) {
      return folder + static_cast<char>(std::filesystem::path::preferred_separator) + name;
    }
  }
  return {};
}

bool LocateImageFiles(DownloadSettings& settings, const std::string& folder,
                      const std::function<void(const std::string&)>& showMessage) {
  settings.verifyFlag = 1;
  settings.backupFlag = 1;
  settings.formatFlag = 1;
  settings.impmPath = kBuiltInImagePath;
  std::string found = FindImageFile(folder, kUitExtension);
  if (found.empty()) {
    showMessage(kUitMissingText);
    return false;
  }
  // Stored before the font lookup, so a missing font leaves the new UI path beside the earlier
  // font path.
  settings.uitPath = found;
  found = FindImageFile(folder, kFontExtension);
  if (found.empty()) {
    showMessage(kFontMissingText);
    return false;
  }
  settings.fontPath = found;
  return true;
}

bool LocateImageFiles(DownloadSettings& settings, const std::vector<std::string>& folders,
                      const std::function<void(const std::string&)>& showMessage,
                      const std::function<void(const std::string&)>& tellFolders) {
  std::vector<std::string> lookedIn;
  std::string used;
  for (const std::string& folder : folders) {
    lookedIn.push_back(folder);
    if (!FindImageFile(folder, kUitExtension).empty() ||
        !FindImageFile(folder, kFontExtension).empty()) {
      used = folder;
      break;
    }
  }
  // A folder that cannot be listed, or none at all, is one without the files: the UI file's
  // message, as for an empty program folder. The folders looked in are named before it, so that
  // the message is the last thing said.
  std::string missing;
  const bool found =
      LocateImageFiles(settings, used, [&missing](const std::string& text) { missing = text; });
  if (found) return true;
  if (tellFolders) tellFolders(FoldersLookedInText(lookedIn));
  showMessage(missing);
  return false;
}

std::string FoldersLookedInText(const std::vector<std::string>& folders) {
  std::string text = "looked for the .uit and .hzk files in:";
  for (const std::string& folder : folders) text += "\n  " + folder;
  return text;
}

}  // namespace kma
