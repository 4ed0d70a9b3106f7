/*
 * Keeps disks in a fixed row of slots, where the slot's index is the letter's distance from the
 * first disk letter. The methods turn letters into indexes and back, and a disk is recognised by
 * its name alone. The table does no locking of its own.
 */
#include "platform/linux/letter_table.h"

namespace kma::platform::disks {
namespace {

constexpr char LetterAt(std::size_t slot) {
  // Slot 0 gives C and slot 4 gives G.
  return static_cast<char>(kFirstDiskLetter + slot);
}

}  // namespace

std::optional<char> LetterTable::Assign(const DiskEntry& disk) {
  // A disk already in the table keeps its letter, and its stored entry is not updated from `disk`.
  if (const auto held = LetterOf(disk.name)) return held;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (!slots_[slot]) {
      slots_[slot] = disk;
      return LetterAt(slot);
    }
  }
  return std::nullopt;
}

std::optional<char> LetterTable::Release(const std::string& name) {
  const auto letter = LetterOf(name);
  if (letter) slots_[static_cast<std::size_t>(*letter - kFirstDiskLetter)].reset();
  return letter;
}

const DiskEntry* LetterTable::At(char letter) const {
  if (letter < kFirstDiskLetter || letter > kLastDiskLetter) return nullptr;
  const auto& slot = slots_[static_cast<std::size_t>(letter - kFirstDiskLetter)];
  // The pointer leads into the table itself, so releasing the letter ends the entry it points at.
  return slot ? &*slot : nullptr;
}

std::optional<char> LetterTable::LetterOf(const std::string& name) const {
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (slots_[slot] && slots_[slot]->name == name) return LetterAt(slot);
  }
  return std::nullopt;
}

std::vector<char> LetterTable::Letters() const {
  std::vector<char> letters;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (slots_[slot]) letters.push_back(LetterAt(slot));
  }
  return letters;
}

}  // namespace kma::platform::disks
