#pragma once
// Where a station's players come from: the system's removable disks (present at start, then the
// platform's volume notices) or simulated players that arrive on a schedule of their own.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/volumes.h"
#include "station/station.h"

namespace kma::station {

// The removable disks of the system. A disk is named by its node where it has one ("/dev/sdb",
// Linux) and by its letter otherwise ("G:", Windows); its letter is its place.
class SystemDisks {
 public:
  SystemDisks(std::unique_ptr<platform::Volumes> volumes,
              std::unique_ptr<platform::VolumeNoticeSource> notices);
  ~SystemDisks();

  // Tells `station` of every removable disk there is, and from now on of every one that comes or
  // goes. False with the reason when the notices cannot be watched.
  bool Start(Station& station, std::string& error);
  void Stop();

 private:
  void Notice(Station& station, const platform::VolumeNotice& notice);
  void Tell(Station& station, char letter);

  std::unique_ptr<platform::Volumes> volumes_;
  std::unique_ptr<platform::VolumeNoticeSource> notices_;
};

// The name and place of a simulated player given as the number-th --simulate (from 1).
Arrival SimulatedArrival(const std::string& device, int number, bool leaveAfterRun,
                         int leaveAtPercent = 0, std::string port = {}, std::string serial = {});

// Simulated players: each arrives once, at start or after its arrive-ms.
class SimulatedPlayers {
 public:
  struct Entry {
    Arrival arrival;
    std::uint32_t arriveMilliseconds = 0;
  };
  // False with the reason for a device string that is not a valid simulated player.
  static bool Parse(const std::vector<std::string>& devices, std::vector<Entry>& entries,
                    std::string& error);

  explicit SimulatedPlayers(std::vector<Entry> entries);
  ~SimulatedPlayers();

  // Those due at start arrive before Start returns; the others on a thread of their own.
  void Start(Station& station);
  void Stop();

 private:
  std::vector<Entry> entries_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kma::station
