#pragma once
// What the job tests share: image files in a folder of their own, a job prepared on a simulated
// player as a press of Start prepares it, and a check that an image lies where a run put it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "downloader/image/built_in_image.h"
#include "downloader/image/image_format.h"
#include "downloader/job/download_settings.h"
#include "downloader/job/prepare_job.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/simulated_player_fixture.h"
#include "tests/support/temp_folder.h"

namespace kma::test {

inline std::vector<std::uint8_t> TestBody(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> body(bytes);
  for (std::size_t i = 0; i < bytes; ++i) body[i] = static_cast<std::uint8_t>(seed * 31 + i * 13);
  return body;
}

// The body of an image as a run writes it: padded with zeros to whole sectors.
inline std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> body) {
  body.resize((body.size() + 511) / 512 * 512, 0);
  return body;
}

inline std::vector<std::uint8_t> BuiltInBody() {
  return {BuiltInImage.begin() + kImageHeaderBytes, BuiltInImage.end()};
}

// True when the flash holds `body` from sector `offset` of `areaBlock` on, block after good
// block upward, or downward for a backup copy.
inline bool ImageLiesAt(const sim::NandFlash& flash, std::uint32_t areaBlock, std::uint32_t offset,
                        std::span<const std::uint8_t> body, bool backward) {
  const std::uint32_t spb = flash.SectorsPerBlock();
  std::uint32_t block = areaBlock;
  std::uint32_t inBlock = offset;
  for (std::size_t at = 0; at < body.size(); at += 512) {
    if (inBlock == spb) {
      inBlock = 0;
      do {
        if (backward && block == 0) return false;
        block = backward ? block - 1 : block + 1;
        if (block >= flash.BlockCount()) return false;
      } while (flash.IsBlockBad(block));
    }
    std::array<std::uint8_t, 512> data;
    if (!flash.ReadSector(block * spb + inBlock, data)) return false;
    if (!std::equal(data.begin(), data.end(), body.begin() + static_cast<std::ptrdiff_t>(at))) {
      return false;
    }
    ++inBlock;
  }
  return true;
}

// A run's image files, written into a temporary folder.
struct RunFiles {
  explicit RunFiles(std::size_t uitBytes = 3000, std::size_t fontBytes = 40 * 512)
      : uitBody(TestBody(uitBytes, 1)), fontBody(TestBody(fontBytes, 2)) {
    uitPath = folder.Write("menu.uit", PackImage(uitBody));
    fontPath = folder.Write("font.hzk", PackImage(fontBody));
  }
  DownloadSettings Settings() const {
    DownloadSettings settings;
    settings.verifyFlag = settings.backupFlag = settings.formatFlag = 1;
    settings.impmPath = "bin";
    settings.uitPath = uitPath;
    settings.fontPath = fontPath;
    return settings;
  }

  TempFolder folder;
  std::vector<std::uint8_t> uitBody;
  std::vector<std::uint8_t> fontBody;
  std::string uitPath;
  std::string fontPath;
};

// A job prepared on a simulated player as a press of Start prepares it.
struct RunFixture : JobOnPlayer {
  explicit RunFixture(const std::string& device) : JobOnPlayer(device) {}
  explicit RunFixture(std::shared_ptr<sim::SimulatedPlayer> p) : JobOnPlayer(std::move(p)) {}
  RunFixture(const std::string& device, std::size_t uitBytes, std::size_t fontBytes)
      : JobOnPlayer(device), run(uitBytes, fontBytes) {}
  RunFixture(std::shared_ptr<sim::SimulatedPlayer> p, std::size_t uitBytes, std::size_t fontBytes)
      : JobOnPlayer(std::move(p)), run(uitBytes, fontBytes) {}

  PrepareResult Prepare(DownloadSettings settings) {
    const PrepareResult result = PrepareJob(job, settings, log);
    job.notifier = &notifier;
    job.endPauseMilliseconds = 0;
    return result;
  }
  // Runs as the worker thread would; true when the run returned, false when it ended the worker.
  bool Run() {
    try {
      job.RunJob();
      return true;
    } catch (const WorkerEnded&) {
      return false;
    }
  }
  bool Holds(std::uint32_t block, std::uint32_t offset, const std::vector<std::uint8_t>& body,
             bool backward) const {
    return ImageLiesAt(player->Flash(), block, offset, Padded(body), backward);
  }

  RunFiles run;
  RecordingNotifier notifier;
};

}  // namespace kma::test
