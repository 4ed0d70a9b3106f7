#pragma once
// The settings of a whole download for the benchmarks: the built-in code image, and UI and font
// files of the sample sizes written once into a folder of their own under the temporary folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "downloader/image/image_format.h"
#include "downloader/job/download_settings.h"

namespace kma::bench {

// The sizes of the sample UI and font files.
inline constexpr std::size_t kUitBodyBytes = 196'000;
inline constexpr std::size_t kFontBodyBytes = 261'696;

inline std::string WriteImage(const std::filesystem::path& folder, const char* name,
                              std::size_t bytes) {
  std::vector<std::uint8_t> body(bytes);
  for (std::size_t i = 0; i < bytes; ++i) body[i] = static_cast<std::uint8_t>(i * 131 + i / 7);
  const auto image = PackImage(body);
  const auto path = folder / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
  return path.string();
}

// Format, backup and read-back on, as the window runs; the files go into `folderName`.
inline DownloadSettings SampleSettings(const char* folderName) {
  const auto folder = std::filesystem::temp_directory_path() / folderName;
  std::filesystem::create_directories(folder);
  DownloadSettings s;
  s.verifyFlag = s.backupFlag = s.formatFlag = 1;
  s.impmPath = kBuiltInImagePath;
  s.uitPath = WriteImage(folder, "KMA2700.uit", kUitBodyBytes);
  s.fontPath = WriteImage(folder, "KMA2700.hzk", kFontBodyBytes);
  return s;
}

}  // namespace kma::bench
