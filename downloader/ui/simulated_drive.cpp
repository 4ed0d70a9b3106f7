/*
 * Puts one simulated drive in front of the system's volumes and volume notices. Both wrappers
 * share a SimulatedDrive, which holds the plugged state and the delivery callback under one mutex.
 * The volumes wrapper answers for the drive's own letter and passes other letters to the inner
 * object. The notices wrapper installs the callback, forwards the system's notices through the
 * drive with that letter masked out, and takes the callback away again in Stop.
 */
#include "downloader/ui/simulated_drive.h"

#include <cstdio>

namespace kma::ui {

SimulatedDrive::SimulatedDrive(std::string deviceString, char letter)
    : deviceString_(std::move(deviceString)), letter_(letter) {}

bool SimulatedDrive::Plugged() const {
  std::lock_guard lock(mutex_);
  return plugged_;
}

// State change and notice happen under one lock, so notices arrive in the order of the changes.
// The callback runs with the lock held and must not call back into this drive, because the mutex
// is not recursive.
void SimulatedDrive::Plug() {
  std::lock_guard lock(mutex_);
  if (plugged_) return;
  plugged_ = true;
  if (deliver_) deliver_({platform::VolumeEvent::Arrival, platform::UnitMaskOf(letter_)});
}

void SimulatedDrive::Unplug() {
  std::lock_guard lock(mutex_);
  if (!plugged_) return;
  plugged_ = false;
  if (deliver_) deliver_({platform::VolumeEvent::Removal, platform::UnitMaskOf(letter_)});
}

// Waits for a delivery in progress, so once this returns the previous callback is no longer
// called. For the same reason it must not be called from inside a delivery.
void SimulatedDrive::SetDeliver(platform::VolumeNoticeSource::Deliver deliver) {
  std::lock_guard lock(mutex_);
  deliver_ = std::move(deliver);
}

void SimulatedDrive::Deliver(const platform::VolumeNotice& notice) {
  std::lock_guard lock(mutex_);
  if (deliver_) deliver_(notice);
}

// With Z: in use and Y: absent this gives 'Y'. When no letter from C: to Z: is absent it falls
// back to 'Z', and the wrappers then hide the system's drive of that letter.
char FreeLetterForSimulation(platform::Volumes& volumes) {
  for (char letter = 'Z'; letter >= 'C'; --letter) {
    if (volumes.TypeOf(letter) == platform::DriveType::NoRootDir) return letter;
  }
  return 'Z';
}

namespace {

class SimulatedDriveVolumes final : public platform::Volumes {
 public:
  SimulatedDriveVolumes(std::unique_ptr<platform::Volumes> inner,
                        std::shared_ptr<SimulatedDrive> drive)
      : inner_(std::move(inner)), drive_(std::move(drive)) {}

  // Unplugged, the letter looks like one without a drive, whatever the system has there.
  platform::DriveType TypeOf(char letter) override {
    if (!Ours(letter)) return inner_->TypeOf(letter);
    return drive_->Plugged() ? platform::DriveType::Removable : platform::DriveType::NoRootDir;
  }

  bool QueryFreeSpace(char letter, platform::DiskSpace& space, std::string& reason) override {
    if (!Ours(letter)) return inner_->QueryFreeSpace(letter, space, reason);
    if (!drive_->Plugged()) {
      reason = "the simulated player is unplugged";
      return false;
    }
    // Default figures are enough for the window's check, which looks only at whether the query
    // succeeds.
    space = platform::DiskSpace{};
    return true;
  }

  std::string DevicePath(char letter) override {
    if (!Ours(letter)) return inner_->DevicePath(letter);
    return drive_->Plugged() ? drive_->DeviceString() : std::string();
  }

  // Drops the system's entry for the simulated letter, then inserts the simulated one before the
  // first letter that is not smaller. The list thus stays in letter order if the inner list was.
  std::vector<platform::DriveInfo> Drives() override {
    std::vector<platform::DriveInfo> drives;
    for (platform::DriveInfo& info : inner_->Drives()) {
      if (!Ours(info.letter)) drives.push_back(std::move(info));
    }
    if (drive_->Plugged()) {
      platform::DriveInfo ours;
      ours.letter = drive_->Letter();
      ours.type = platform::DriveType::Removable;
      ours.devicePath = drive_->DeviceString();
      auto at = drives.begin();
      while (at != drives.end() && at->letter < ours.letter) ++at;
      drives.insert(at, std::move(ours));
    }
    return drives;
  }

 private:
  bool Ours(char letter) const { return letter == drive_->Letter(); }

  std::unique_ptr<platform::Volumes> inner_;
  std::shared_ptr<SimulatedDrive> drive_;
};

}  // namespace

class SimulatedDriveNotices final : public platform::VolumeNoticeSource {
 public:
  SimulatedDriveNotices(std::unique_ptr<platform::VolumeNoticeSource> inner,
                        std::shared_ptr<SimulatedDrive> drive)
      : inner_(std::move(inner)), drive_(std::move(drive)) {}
  ~SimulatedDriveNotices() override { Stop(); }

  bool Start(Deliver deliver, std::string& error) override {
    if (running_) {
      error = "the notices already run";
      return false;
    }
    running_ = true;
    // The callback goes in before the inner source starts, so that an early notice of the system
    // finds it.
    drive_->SetDeliver(std::move(deliver));
    if (inner_) {
      std::string innerError;
      const platform::UnitMask ours = platform::UnitMaskOf(drive_->Letter());
      // Holds the drive by shared pointer and not this object, so the drive lives as long as the
      // inner source keeps the callback.
      auto forward = [drive = drive_, ours](const platform::VolumeNotice& notice) {
        // The system's word on the simulated letter does not count.
        platform::VolumeNotice theirs = notice;
        // One notice can name several drives: with Z: simulated, a mask for E: and Z: goes on as
        // E: alone, and a mask for Z: alone becomes 0 and is dropped.
        theirs.unitMask &= ~ours;
        if (theirs.unitMask != 0) drive->Deliver(theirs);
      };
      if (!inner_->Start(forward, innerError)) {
        std::fprintf(stderr, "Downloader: no volume notices of the system: %s\n",
                     innerError.c_str());
      }
    }
    // The drive begins plugged in, and a Plug before Start had no callback to tell, so the arrival
    // is announced here.
    if (drive_->Plugged()) {
      drive_->Deliver({platform::VolumeEvent::Arrival, platform::UnitMaskOf(drive_->Letter())});
    }
    return true;
  }

  // Stops the inner source first, then clears the callback. Safe to repeat, which the destructor
  // relies on after an explicit Stop.
  void Stop() override {
    if (!running_) return;
    if (inner_) inner_->Stop();
    drive_->SetDeliver(nullptr);
    running_ = false;
  }

 private:
  std::unique_ptr<platform::VolumeNoticeSource> inner_;
  std::shared_ptr<SimulatedDrive> drive_;
  bool running_ = false;
};

std::unique_ptr<platform::Volumes> WithSimulatedDrive(std::unique_ptr<platform::Volumes> inner,
                                                      std::shared_ptr<SimulatedDrive> drive) {
  return std::make_unique<SimulatedDriveVolumes>(std::move(inner), std::move(drive));
}

std::unique_ptr<platform::VolumeNoticeSource> WithSimulatedDriveNotices(
    std::unique_ptr<platform::VolumeNoticeSource> inner, std::shared_ptr<SimulatedDrive> drive) {
  return std::make_unique<SimulatedDriveNotices>(std::move(inner), std::move(drive));
}

}  // namespace kma::ui
