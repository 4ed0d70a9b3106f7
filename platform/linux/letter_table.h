#pragma once
// Drive letters for whole disks: a disk takes the lowest free letter from C: upward when it is
// first seen and keeps it while it is present; the letter is free again once the disk has gone.
// A: and B: stay unused, as on Windows, where they belong to floppy drives.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/sysfs_disks.h"

namespace kma::platform::disks {

inline constexpr char kFirstDiskLetter = 'C';
inline constexpr char kLastDiskLetter = 'Z';

class LetterTable {
 public:
  // The disk's letter: the one it holds, or the lowest free one for a disk not seen before.
  // Nothing when every letter is taken.
  std::optional<char> Assign(const DiskEntry& disk);

  // Frees the letter of the disk called `name`; the letter it had, or nothing.
  std::optional<char> Release(const std::string& name);

  // The disk at `letter`; null when the letter is free or not a drive letter.
  const DiskEntry* At(char letter) const;

  std::optional<char> LetterOf(const std::string& name) const;

  // The letters in use, in order.
  std::vector<char> Letters() const;

 private:
  static constexpr std::size_t kSlots = kLastDiskLetter - kFirstDiskLetter + 1;
  std::array<std::optional<DiskEntry>, kSlots> slots_;
};

}  // namespace kma::platform::disks
