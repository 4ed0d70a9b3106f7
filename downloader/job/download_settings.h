#pragma once
// The download options and image paths of the next start, and how the UI and font files are
// found: the first entry of the program's folder whose name contains ".uit" (or ".hzk"), in
// lower case or in upper case.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kma {

struct DownloadSettings {
  std::int8_t capacity = 0;  // nothing sets it
  std::uint8_t verifyFlag = 0;
  std::uint8_t backupFlag = 0;
  std::uint8_t formatFlag = 0;
  std::string fontPath;
  std::string uitPath;
  std::string impmPath;
};

// The program's single record of download options, filled at every start.
extern DownloadSettings downloadSettings;

inline constexpr char kUitExtension[] = ".uit";
inline constexpr char kFontExtension[] = ".hzk";
inline constexpr char kUitMissingText[] = "UIT文件已损坏，请修复！";
inline constexpr char kFontMissingText[] = "HZK文件已损坏，请修复！";

// The full path of the first entry of `folder` (files and folders alike, in the order the
// directory listing gives them, names beginning with a dot skipped) whose name contains the
// extension wholly in lower case or wholly in upper case. Empty when none does or the folder
// cannot be listed. Folder and name are joined by one separator.
std::string FindImageFile(const std::string& folder, const std::string& extension);

// Sets the fixed options (format, backup and verification on; the built-in code image) and looks
// up the UI and font files in `folder`. False, after the message for the missing file, when one
// is not there; the options stay set all the same.
bool LocateImageFiles(DownloadSettings& settings, const std::string& folder,
                      const std::function<void(const std::string&)>& showMessage);

// The same over several folders: the first folder that holds a UI or a font file is the one
// used, and both files must be there, so that a download never mixes the files of two folders.
// No folder with either file shows the UI file's message. On a failure `tellFolders`, when
// given, first receives a text naming the folders looked in (up to the one used), for the
// program's own diagnostics; then `showMessage` the text the window shows, unchanged.
bool LocateImageFiles(DownloadSettings& settings, const std::vector<std::string>& folders,
                      const std::function<void(const std::string&)>& showMessage,
                      const std::function<void(const std::string&)>& tellFolders);

// "looked for the .uit and .hzk files in:" and one indented line per folder.
std::string FoldersLookedInText(const std::vector<std::string>& folders);

}  // namespace kma
