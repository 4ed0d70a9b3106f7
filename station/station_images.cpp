#include "station/station_images.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "downloader/image/image_format.h"

namespace kma::station {

bool CheckImageFile(const std::string& path, std::string& problem) {
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    problem = path + ": cannot be opened (not a plain file)";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    problem = path + ": cannot be opened";
    return false;
  }
  std::vector<std::uint8_t> image(kImageBufferBytes, 0);
  in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  if (in.bad()) {
    problem = path + ": cannot be read";
    return false;
  }
  const auto length = static_cast<std::size_t>(in.gcount());
  if (length == kImageBufferBytes && in.peek() != std::ifstream::traits_type::eof()) {
    problem = path + ": larger than the 5 MiB a download can load (File size error)";
    return false;
  }
  image.resize(PaddedImageBytes(length), 0);
  const ImageVerdict verdict = JudgeImage(image.data(), length);
  if (!verdict.keyMatches) {
    problem = path + ": not an image file (its key is wrong)";
    return false;
  }
  if (verdict.storedChecksum != verdict.computedChecksum) {
    problem = path + ": damaged (its checksum does not match)";
    return false;
  }
  return true;
}

bool PrepareStationSettings(const std::string& folder, const std::string& uit,
                            const std::string& hzk, DownloadSettings& settings,
                            const std::function<void(const std::string&)>& message) {
  if (!uit.empty()) {
    settings.verifyFlag = settings.backupFlag = settings.formatFlag = 1;
    settings.impmPath = kBuiltInImagePath;
    settings.uitPath = uit;
    settings.fontPath = hzk;
  } else if (!LocateImageFiles(settings, folder, message)) {
    return false;
  }
  for (const std::string* path : {&settings.uitPath, &settings.fontPath}) {
    std::string problem;
    if (!CheckImageFile(*path, problem)) {
      message(problem + "; the station does not start");
      return false;
    }
  }
  return true;
}

}  // namespace kma::station
