#pragma once
// A simulated player on a drive letter of its own, for running the whole window without a
// player (Downloader --simulate). Decorators over the system's drives and notices add one
// removable letter that answers the free-space query and whose device is the simulator's
// device string, so that Start opens the simulated player; its arrival is announced when the
// notices start. Every other letter is the system's.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/volumes.h"

namespace kma::ui {

class SimulatedDrive {
 public:
  SimulatedDrive(std::string deviceString, char letter);

  char Letter() const { return letter_; }
  const std::string& DeviceString() const { return deviceString_; }
  bool Plugged() const;

  // Plugs the player in or pulls it out, with the notice of it while notices run. Doing it
  // twice changes nothing.
  void Plug();
  void Unplug();

 private:
  friend class SimulatedDriveNotices;
  void SetDeliver(platform::VolumeNoticeSource::Deliver deliver);
  // One delivery at a time, and none once the notices have stopped.
  void Deliver(const platform::VolumeNotice& notice);

  const std::string deviceString_;
  const char letter_;
  mutable std::mutex mutex_;
  bool plugged_ = true;
  platform::VolumeNoticeSource::Deliver deliver_;
};

// The letter for a simulated player: the last one, from Z: down to C:, that no drive has.
// Letters are handed out from C: upward, so a disk plugged in later is unlikely to want it.
char FreeLetterForSimulation(platform::Volumes& volumes);

std::unique_ptr<platform::Volumes> WithSimulatedDrive(std::unique_ptr<platform::Volumes> inner,
                                                      std::shared_ptr<SimulatedDrive> drive);

// `inner` may be null: then only the simulated drive's notices come. When the system's notices
// cannot be watched, the simulated drive's still run; Start reports success then.
std::unique_ptr<platform::VolumeNoticeSource> WithSimulatedDriveNotices(
    std::unique_ptr<platform::VolumeNoticeSource> inner, std::shared_ptr<SimulatedDrive> drive);

}  // namespace kma::ui
