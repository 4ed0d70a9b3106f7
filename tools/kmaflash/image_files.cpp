/*
 * Settles which UI and font files a command works with, from its options to the paths in
 * DownloadSettings. AddImageFileOptions binds the options to the caller's strings, which therefore
 * have to outlive parsing. CheckImageFileSlots then judges the two names before the run starts,
 * and FindImageFiles, called within a run, leaves the choice to ChooseImageFiles. ImageFileMessage
 * adds a cause to a message once a file has failed to open.
 */
#include "tools/kmaflash/image_files.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <vector>

#include "downloader/job/image_folders.h"
#include "downloader/job/image_slots.h"
#include "downloader/job/texts.h"
#include "platform/image_file.h"
#include "platform/program_folder.h"

namespace kma::tool {

void AddImageFileOptions(CLI::App& command, std::string& folder, std::string& uit, std::string& hzk,
                         const std::string& folderHelp) {
  auto* folderOption = command.add_option(
      "--folder", folder, "Where to find the .uit and .hzk files (default: " + folderHelp + ")");
  auto* uitOption = command.add_option("--uit", uit, "The UI file");
  auto* hzkOption = command.add_option("--hzk", hzk, "The font file");
  // Each needs the other, so --uit or --hzk alone is a parse error.
  uitOption->needs(hzkOption);
  hzkOption->needs(uitOption);
  folderOption->excludes(uitOption)->excludes(hzkOption);
  for (CLI::Option* option : {folderOption, uitOption, hzkOption}) RefuseEmpty(*option);
}

// A CLI11 validator accepts a value by returning an empty string; the text "empty" is the error
// shown.
void RefuseEmpty(CLI::Option& option) {
  option.check(CLI::Validator(
      [](std::string& value) { return value.empty() ? std::string("empty") : std::string(); },
      "NOT EMPTY"));
}

CommandRun CheckImageFileSlots(const std::string& uit, const std::string& hzk, CommandRun run) {
  const std::string swapped = SwappedImageFiles(uit, hzk);
  if (swapped.empty()) return run;
  // Captured by value, since this runs after CheckImageFileSlots has returned.
  return [swapped] {
    std::fprintf(stderr, "kmaflash: %s. Nothing was written: the player is as it was.\n",
                 swapped.c_str());
    return kExitUsage;
  };
}

std::string ImageFileMessage(const std::string& message, const std::string& path) {
  // Other messages pass unchanged. The look comes after the failed open, so it may find nothing
  // wrong, and the cause is then "cannot be read".
  if (message != texts::kFileOpenError) return message;
  const platform::ImageFileProblem look = platform::LookAtImageFile(path);
  return message + ": " +
         (look != platform::ImageFileProblem::None ? platform::ImageFileProblemText(look)
                                                   : "cannot be read");
}

bool FindImageFiles(const std::string& folder, const std::string& uit, const std::string& hzk,
                    DownloadSettings& settings,
                    const std::function<void(const std::string&)>& showMessage) {
  auto tellFolders = [](const std::string& text) {
    std::fprintf(stderr, "kmaflash: %s\n", text.c_str());
  };
  return ChooseImageFiles(uit, hzk, ProcessImageFolders(folder), settings, showMessage,
                          tellFolders);
}

}  // namespace kma::tool
