#pragma once
// Which slot a named image file belongs to. The image format carries no type: a UI file and a
// font file differ only by name, so a file given for one slot whose name ends in the other's
// extension (a UI file named *.hzk, a font file named *.uit) was almost surely swapped, and a
// download would write each into the other's area and end done. Every starter that takes files
// by name (the command line's --uit and --hzk, a recipe) refuses such a pair before anything is
// written.

#include <string>

namespace kma {

// How the caller names the two slots in its message: "--uit" and "--hzk", or a recipe's keys.
struct ImageSlotNames {
  std::string uit = "--uit";
  std::string font = "--hzk";
};

// Empty when each file may go where it is given (any name but the other slot's extension, in
// any letter case). Otherwise the text that names both files and the slot each belongs to.
std::string SwappedImageFiles(const std::string& uitPath, const std::string& fontPath,
                              const ImageSlotNames& slots = {});

}  // namespace kma
