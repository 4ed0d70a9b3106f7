/*
 * Answers platform::Volumes from an in-memory table keyed by letter. Set and Remove change the
 * table while the overrides read it, all under one mutex, so a volume can come or go while another
 * thread is asking. TypeOf and QueryFreeSpace also log each letter asked about, present or not;
 * DevicePath and Drives leave no trace.
 */
#pragma once
// Drive letters for the tests: each with a drive type, whether its root answers the
// free-space query, and its device path. Letters not set have no volume.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/volumes.h"

namespace kma::test {

class FakeVolumes final : public platform::Volumes {
 public:
  struct Drive {
    platform::DriveType type = platform::DriveType::Removable;
    bool answers = true;
    std::string devicePath;
  };

  // Replaces the whole entry: a second Set for a letter without a path clears the path given
  // before.
  void Set(char letter, platform::DriveType type, bool answers = true,
           std::string devicePath = {}) {
    std::lock_guard lock(mutex_);
    drives_[letter] = Drive{type, answers, std::move(devicePath)};
  }
  void Remove(char letter) {
    std::lock_guard lock(mutex_);
    drives_.erase(letter);
  }

  platform::DriveType TypeOf(char letter) override {
    std::lock_guard lock(mutex_);
    typeQueries.push_back(letter);
    const auto found = drives_.find(letter);
    return found == drives_.end() ? platform::DriveType::NoRootDir : found->second.type;
  }
  bool QueryFreeSpace(char letter, platform::DiskSpace& space, std::string& reason) override {
    std::lock_guard lock(mutex_);
    spaceQueries.push_back(letter);
    const auto found = drives_.find(letter);
    // A missing volume and one that does not answer fail alike, and `space` is left untouched.
    if (found == drives_.end() || !found->second.answers) {
      reason = "no medium";
      return false;
    }
    space = platform::DiskSpace{};
    return true;
  }
  std::string DevicePath(char letter) override {
    std::lock_guard lock(mutex_);
    const auto found = drives_.find(letter);
    return found == drives_.end() ? std::string() : found->second.devicePath;
  }
  std::vector<platform::DriveInfo> Drives() override {
    std::lock_guard lock(mutex_);
    std::vector<platform::DriveInfo> drives;
    for (const auto& [letter, drive] : drives_) {
      // The map yields letters in ascending order, whatever the order of the Set calls.
      drives.push_back({letter, drive.type, drive.devicePath, 0});
    }
    return drives;
  }

  // Letters asked about, in order.
  std::vector<char> typeQueries;
  std::vector<char> spaceQueries;

 private:
  std::mutex mutex_;
  std::map<char, Drive> drives_;
};

}  // namespace kma::test
