// Feeds arbitrary flash contents to what reads them: the flash file loader, and a player whose
// system area holds the bytes, identified and laid out by the downloader as `kmaflash info` and
// a download do, then an image written where its kernel block says and read back. Nothing may
// crash, read outside a buffer or run off the flash unnoticed.
//
// Input: byte 0 picks the chip and what runs; the rest are raw sectors as a flash file stores
// them (512 data bytes, 16 spare bytes), put into the first kSectorsEach sectors of block 0, 1,
// 2, ... in turn, which covers the block marks and the kernel block's sectors on either block
// size without needing a whole flash file per run.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "downloader/image/image_format.h"
#include "downloader/job/download_job.h"
#include "simulator/flash_file.h"
#include "simulator/simulated_player.h"

namespace {

constexpr std::uint32_t kSectorsEach = 8;

void Check(bool condition) {
  if (!condition) std::abort();
}

// In memory where the system offers a folder for it: a million file writes cost less there.
std::string TempPath(const char* suffix) {
  const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
  return (folder / ("kma-fuzz-" + std::to_string(::getpid()) + suffix)).string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  const std::uint8_t* raw = data + 1;
  const std::size_t rawSize = size - 1;

  // The loader: a file of any other size than the flash's is refused, whatever it holds.
  if (choice & 0x80) {
    static const std::string path = TempPath(".flash");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(raw), static_cast<std::streamsize>(rawSize));
    kma::sim::NandFlash flash(0x73);
    std::string error;
    Check(!kma::sim::LoadFlashFile(path, flash, error));
    Check(!error.empty());
    return 0;
  }

  static const char* const kDevices[] = {"sim:chip=0x73", "sim:chip=0xF1", "sim:chip=0x73,chips=2",
                                         "sim:chip=0xD3,chips=2"};
  std::string error;
  auto player = kma::sim::OpenSimulatedPlayer(kDevices[choice & 3], error);
  Check(player != nullptr);
  kma::sim::NandFlash& flash = player->Flash();
  const std::uint32_t spb = flash.SectorsPerBlock();
  std::vector<std::uint8_t> block;
  for (std::size_t at = 0, n = 0; at < rawSize; at += kma::sim::kRawSectorBytes, ++n) {
    const auto b = static_cast<std::uint32_t>(n / kSectorsEach);
    const auto s = static_cast<std::uint32_t>(n % kSectorsEach);
    if (s == 0) {
      const std::uint8_t* old = flash.RawBlock(b);
      block.assign(flash.RawBlockBytes(), kma::sim::kErasedByte);
      if (old) std::copy_n(old, block.size(), block.begin());
    }
    const std::size_t take = std::min<std::size_t>(kma::sim::kRawSectorBytes, rawSize - at);
    std::copy_n(raw + at, take, block.begin() + s * kma::sim::kRawSectorBytes);
    if (s == kSectorsEach - 1 || at + kma::sim::kRawSectorBytes >= rawSize) {
      flash.StoreRawBlock(b, block);
    }
  }
  Check(spb == 32 || spb == 256);

  kma::DownloadJob job;
  job.showMessage = [](const std::string&) {};
  job.formatFlag = 0;
  if (job.IdentifyFlash(player) != 1) return 0;
  const kma::AreaTable areas = job.areaTable;
  // The layout comes from the marks before the format, as at a start.
  if (job.LocateBackupAreas() == 1) {
    for (int entry = kma::kUitBackupEntry; entry <= kma::kImpmBackupEntry; ++entry) {
      Check(job.areaTable[entry] >= 0 && job.areaTable[entry] <= kma::kBackupTopBlock);
    }
  }
  if (!(choice & 0x40)) return 0;

  // An image written where the kernel block puts the UI area, forward, and read back.
  static const std::string imagePath = [] {
    const std::string path = TempPath(".uit");
    const std::vector<std::uint8_t> body(3 * 512 + 7, 0x5A);
    const std::vector<std::uint8_t> image = kma::PackImage(body);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    return path;
  }();
  const std::int32_t area = areas[static_cast<std::size_t>(job.geometry.unitCount)];
  // Block numbers past the end are the player's to refuse; the downloader sends them as listed.
  if (area < 0) return 0;
  job.DownloadImage(area, static_cast<std::int32_t>(choice >> 2) % job.geometry.sectorsPerBlock,
                    imagePath.c_str(), true, (choice & 0x20) != 0);
  return 0;
}
