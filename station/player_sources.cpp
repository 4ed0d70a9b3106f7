/*
 * Tells a Station which players come and go, from one of two sources. SystemDisks reports the
 * removable drives it finds at Start and then follows volume notices. SimulatedPlayers takes the
 * entries Parse makes from device strings, reports those due at once inside Start and the rest
 * from a thread, and then says that no more will come. The notice callback and the thread both
 * hold the station by reference, so it must outlive them.
 */
#include "station/player_sources.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include "platform/disk_serial.h"
#include "simulator/simulator_options.h"

namespace kma::station {

SystemDisks::SystemDisks(std::unique_ptr<platform::Volumes> volumes,
                         std::unique_ptr<platform::VolumeNoticeSource> notices)
    : volumes_(std::move(volumes)), notices_(std::move(notices)) {}

SystemDisks::~SystemDisks() {
  Stop();
}

bool SystemDisks::Start(Station& station, std::string& error) {
  // The notices first, then the disks there are: a disk arriving in between is told twice,
  // which the station takes as once, and none is missed.
  if (!notices_->Start(
          [this, &station](const platform::VolumeNotice& notice) { Notice(station, notice); },
          error)) {
    return false;
  }
  for (const platform::DriveInfo& drive : volumes_->Drives()) {
    if (drive.type == platform::DriveType::Removable) Tell(station, drive.letter);
  }
  return true;
}

void SystemDisks::Stop() {
  if (notices_) notices_->Stop();
}

// One notice can name several drives, a bit of the mask for each. A removal is passed on without
// asking the drive's type, so the station may hear of a letter that Tell never reported.
void SystemDisks::Notice(Station& station, const platform::VolumeNotice& notice) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!(notice.unitMask & platform::UnitMaskOf(letter))) continue;
    if (notice.event == platform::VolumeEvent::Removal) {
      station.PlayerLeft(std::string(1, letter) + ":");
    } else if (volumes_->TypeOf(letter) == platform::DriveType::Removable) {
      Tell(station, letter);
    }
  }
}

void SystemDisks::Tell(Station& station, char letter) {
  const std::string place = std::string(1, letter) + ":";
  Arrival arrival;
  // Notice builds the same letter and colon for PlayerLeft, so this key ties a removal to its
  // arrival.
  arrival.key = place;
  arrival.device = volumes_->DevicePath(letter);
  if (arrival.device.empty()) return;  // gone again already
  // A node names the disk on Linux; Windows has the letter alone.
  arrival.name = arrival.device.starts_with("/") ? arrival.device : place;
  arrival.port = platform::UsbPortOfDisk(arrival.device);
  arrival.serial = platform::UsbSerialOfDisk(arrival.device);
  station.PlayerArrived(arrival);
}

Arrival SimulatedArrival(const std::string& device, int number, bool leaveAfterRun,
                         int leaveAtPercent, std::string port, std::string serial) {
  Arrival arrival;
  arrival.port = std::move(port);
  arrival.serial = std::move(serial);
  // The number keeps keys apart even when the same device string is given twice.
  arrival.key = "sim" + std::to_string(number);
  arrival.name = arrival.key;
  arrival.device = device;
  arrival.leaveAfterRun = leaveAfterRun;
  arrival.leaveAtPercent = leaveAtPercent;
  return arrival;
}

bool SimulatedPlayers::Parse(const std::vector<std::string>& devices, std::vector<Entry>& entries,
                             std::string& error) {
  entries.clear();
  // A flash file is one player: given twice, the second would only ever be refused as in use.
  std::map<std::string, std::size_t> flashFiles;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    sim::SimulatorOptions options;
    if (!sim::ParseSimulatorOptions(devices[i], options, error)) {
      error = devices[i] + ": " + error;
      return false;
    }
    if (!options.flashFile.empty()) {
      // Different spellings of an existing file, such as "p.bin" and "./p.bin", come out as one
      // path, so the map sees them as the same player.
      std::error_code ec;
      std::filesystem::path file = std::filesystem::weakly_canonical(options.flashFile, ec);
      if (ec) file = std::filesystem::absolute(options.flashFile, ec);
      const auto [seen, added] = flashFiles.emplace(file.generic_string(), i);
      if (!added) {
        error = devices[i] + ": the flash file " + options.flashFile +
                " is already the player of --simulate " + devices[seen->second] +
                ": one flash file is one player";
        return false;
      }
    }
    entries.push_back({SimulatedArrival(devices[i], static_cast<int>(i + 1), options.leaveAfterRun,
                                        options.leaveAtPercent, options.port, options.serial),
                       options.arriveMilliseconds});
  }
  return true;
}

SimulatedPlayers::SimulatedPlayers(std::vector<Entry> entries) : entries_(std::move(entries)) {
  // Start relies on this order: entries with time 0 stand in front. Equal times keep the order
  // given, so 500, 0, 500 arrive as sim2, sim1, sim3.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return a.arriveMilliseconds < b.arriveMilliseconds;
  });
}

SimulatedPlayers::~SimulatedPlayers() {
  Stop();
}

void SimulatedPlayers::Start(Station& station) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t next = 0;
  for (; next < entries_.size() && entries_[next].arriveMilliseconds == 0; ++next) {
    station.PlayerArrived(entries_[next].arrival);
  }
  // An empty list ends here too, with no thread started.
  if (next == entries_.size()) {
    station.NoMorePlayers();
    return;
  }
  thread_ = std::thread([this, &station, start, next]() mutable {
    // The lock is released only while waiting, so it is held during the station calls below; a
    // Stop made from inside one of them would never return.
    std::unique_lock lock(mutex_);
    for (; next < entries_.size(); ++next) {
      // Counted from the common start, so a slow PlayerArrived does not push back the later
      // arrivals.
      const auto due = start + std::chrono::milliseconds(entries_[next].arriveMilliseconds);
      // True means Stop was called: the remaining players are dropped and NoMorePlayers is not
      // sent.
      if (wake_.wait_until(lock, due, [this] { return stopping_; })) return;
      station.PlayerArrived(entries_[next].arrival);
    }
    station.NoMorePlayers();
  });
}

void SimulatedPlayers::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  // Joined after the lock is released, because the thread needs the mutex to wake from its wait.
  if (thread_.joinable()) thread_.join();
}

}  // namespace kma::station
