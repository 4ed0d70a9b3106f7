/*
 * Gives each caller of OpenSystemVolumes a separate Volumes object that forwards every call to the
 * table from ProcessVolumeTable.
 */
#include "platform/linux/volume_table.h"
#include "platform/volumes.h"

namespace kma::platform {
namespace {

// Hands out the process's letter table behind an object of the caller's own.
class SharedVolumes final : public Volumes {
 public:
  explicit SharedVolumes(std::shared_ptr<disks::VolumeTable> table) : table_(std::move(table)) {}

  DriveType TypeOf(char letter) override { return table_->TypeOf(letter); }
  bool QueryFreeSpace(char letter, DiskSpace& space, std::string& reason) override {
    return table_->QueryFreeSpace(letter, space, reason);
  }
  std::string DevicePath(char letter) override { return table_->DevicePath(letter); }
  std::vector<DriveInfo> Drives() override { return table_->Drives(); }

 private:
  // Shared ownership: destroying one caller's object drops only its own reference, so the table
  // lives on while another holder has one.
  std::shared_ptr<disks::VolumeTable> table_;
};

}  // namespace

std::unique_ptr<Volumes> OpenSystemVolumes() {
  return std::make_unique<SharedVolumes>(disks::ProcessVolumeTable());
}

}  // namespace kma::platform
