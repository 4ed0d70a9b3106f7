#include "station/station_images.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "downloader/image/built_in_image.h"
#include "downloader/image/image_format.h"
#include "downloader/job/image_folders.h"
#include "platform/image_file.h"
#if KMA_HAVE_HISTORY
#include "history/run_recorder.h"
#endif

namespace kma::station {

bool CheckImageFile(const std::string& path, std::string& problem) {
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  // Plain files only: a read of a FIFO, a device or a file of the kernel's (/proc/kmsg) may
  // wait for ever.
  if (const platform::ImageFileProblem look = platform::LookAtImageFile(path);
      look != platform::ImageFileProblem::None) {
    problem = path + ": cannot be opened (" + platform::ImageFileProblemText(look) + ")";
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

bool PrepareStationSettings(const std::vector<std::string>& folders, const std::string& uit,
                            const std::string& hzk, DownloadSettings& settings,
                            const std::function<void(const std::string&)>& message) {
  if (!ChooseImageFiles(uit, hzk, folders, settings, message, message)) return false;
  for (const std::string* path : {&settings.uitPath, &settings.fontPath}) {
    std::string problem;
    if (!CheckImageFile(*path, problem)) {
      message(problem + "; the station does not start");
      return false;
    }
  }
  return true;
}

std::vector<ImageFileSummary> SummariseImageFiles(const DownloadSettings& settings) {
  const std::pair<const char*, const std::string*> images[] = {
      {"IMPM", &settings.impmPath}, {"UIT", &settings.uitPath}, {"Font", &settings.fontPath}};
  std::vector<ImageFileSummary> summaries;
  for (const auto& [kind, path] : images) {
    ImageFileSummary summary;
    summary.kind = kind;
#if KMA_HAVE_HISTORY
    // The history's own description, so that the window and the records name an image alike.
    const history::ImageRecord image = history::DescribeImage(*path);
    summary.name = image.name;
    summary.bytes = image.size;
    summary.sha256 = image.sha256;
#else
    // The built-in path is a marker to compare with, so it is tested before anything is looked up
    // on disk.
    if (*path == kBuiltInImagePath) {
      summary.name = kBuiltInImageName;
      summary.bytes = static_cast<std::int64_t>(kBuiltInImageBytes);
    } else {
      const std::filesystem::path file(std::u8string(path->begin(), path->end()));
      const std::u8string name = file.filename().u8string();
      summary.name.assign(name.begin(), name.end());
      std::error_code ec;
      const auto bytes = std::filesystem::file_size(file, ec);
      // A size that cannot be read becomes 0 instead of an exception, and the summary is still
      // listed.
      summary.bytes = ec ? 0 : static_cast<std::int64_t>(bytes);
    }
#endif
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

}  // namespace kma::station
