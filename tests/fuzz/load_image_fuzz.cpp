// Feeds arbitrary files through image loading and chunk planning, as a download does, and checks
// the plan: rows inside their blocks, contiguous, covering the body exactly, never more than the
// table holds, and nothing written when a file is refused.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "downloader/image/image_format.h"
#include "downloader/job/download_job.h"
#include "simulator/simulated_player.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Counts what reaches the player, so that a refused file is seen to write nothing.
class CountingDevice : public kma::platform::ScsiDevice {
 public:
  explicit CountingDevice(kma::platform::DeviceHandle inner) : inner_(std::move(inner)) {}
  int Send(const kma::platform::ScsiRequest& request) override {
    ++requests;
    return inner_->Send(request);
  }
  void Close() override {}
  std::uint64_t requests = 0;

 private:
  kma::platform::DeviceHandle inner_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the chip and where the body starts; the rest is the file.
  const bool largeBlocks = data[0] & 1;
  const bool backward = data[0] & 2;
  // In memory where the system offers a folder for it: a million file writes cost less there.
  static const std::string path =
      ((std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                  : std::filesystem::temp_directory_path()) /
       ("kma-fuzz-" + std::to_string(::getpid()) + ".img"))
          .string();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));

  static std::string error;
  static auto small = kma::sim::OpenSimulatedPlayer("sim:chip=0x73", error);
  static auto large = kma::sim::OpenSimulatedPlayer("sim:chip=0xF1", error);
  auto device = std::make_shared<CountingDevice>(largeBlocks ? large : small);
  kma::DownloadJob job;
  job.showMessage = [](const std::string&) {};
  job.formatFlag = 1;
  Check(job.IdentifyFlash(device) == 1);
  const std::int32_t spb = job.geometry.sectorsPerBlock;
  const std::int32_t offset = data[1] % spb;
  device->requests = 0;

  const int written = job.DownloadImage(600, offset, path.c_str(), true, backward);
  std::vector<std::uint8_t> file(data + 2, data + size);
  file.resize(kma::PaddedImageBytes(file.size()) + 512, 0);
  const kma::ImageVerdict verdict = kma::JudgeImage(file.data(), size - 2);
  if (!verdict.Passes()) {
    Check(written == 0 && device->requests == 0);
    return 0;
  }
  const kma::ChunkTable& t = job.chunkTable;
  Check(t.rowCount >= 1 && t.rowCount <= kma::kChunkRows);
  if (written == 0) {
    Check(device->requests == 0);  // refused before anything was written
    return 0;
  }
  std::int64_t covered = 0;
  for (int i = 0; i < t.rowCount; ++i) {
    Check(t.sectorCount[i] == t.lastSector[i] - t.firstSector[i] + 1);
    Check(i == 0 ? t.firstSector[0] == offset : t.firstSector[i] == t.lastSector[i - 1] + 1);
    if (t.sectorCount[i] > 0) Check(t.firstSector[i] / spb == t.lastSector[i] / spb);
    covered += t.sectorCount[i];
  }
  Check(covered == static_cast<std::int64_t>(verdict.bodySectors));
  return 0;
}
