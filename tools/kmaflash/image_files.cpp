#include "tools/kmaflash/image_files.h"

#include <cstdio>
#include <vector>

#include "downloader/job/image_folders.h"
#include "platform/program_folder.h"

namespace kma::tool {

bool FindImageFiles(const std::string& folder, const std::string& uit, const std::string& hzk,
                    DownloadSettings& settings,
                    const std::function<void(const std::string&)>& showMessage) {
  if (!uit.empty()) {
    settings.verifyFlag = settings.backupFlag = settings.formatFlag = 1;
    settings.impmPath = "bin";
    settings.uitPath = uit;
    settings.fontPath = hzk;
    return true;
  }
  const std::vector<std::string> folders =
      ImageFolders(folder, platform::ProgramFolder(), platform::ReadDataFolderVariables());
  auto tellFolders = [](const std::string& text) {
    std::fprintf(stderr, "kmaflash: %s\n", text.c_str());
  };
  return LocateImageFiles(settings, folders, showMessage, tellFolders);
}

}  // namespace kma::tool
