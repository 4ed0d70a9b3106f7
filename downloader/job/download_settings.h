#pragma once
// The download options and image paths of the next start, and how the UI and font files are
// found: the first entry of the program's folder whose name contains ".uit" (or ".hzk"), in
// lower case or in upper case.

#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace kma
