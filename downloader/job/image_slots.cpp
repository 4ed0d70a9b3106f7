/*
 * Detects UI and font files given for each other's slot, judging by the end of each path alone; no
 * file is opened. Each path is tested against the other slot's extension, and the two results
 * select one of three messages or the empty string that lets the pair pass.
 */
#include "downloader/job/image_slots.h"

#include <algorithm>
#include <cctype>

namespace kma {
namespace {

constexpr char kUitExtension[] = ".uit";
constexpr char kFontExtension[] = ".hzk";

// True when `path` ends with `extension`, letters in any case.
bool EndsWith(const std::string& path, const std::string& extension) {
  // Without this, a path shorter than the extension would make the iterator below point before the
  // path's start.
  if (path.size() < extension.size()) return false;
  return std::equal(extension.begin(), extension.end(), path.end() - extension.size(),
                    [](char a, char b) {
                      // tolower is undefined for negative values other than EOF, which non-ASCII
                      // bytes are where char is signed.
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

std::string SwappedImageFiles(const std::string& uitPath, const std::string& fontPath,
                              const ImageSlotNames& slots) {
  const bool uitIsFont = EndsWith(uitPath, kFontExtension);
  const bool fontIsUit = EndsWith(fontPath, kUitExtension);
  if (!uitIsFont && !fontIsUit) return {};
  std::string text;
  if (uitIsFont && fontIsUit) {
    text = "the files look swapped: " + slots.uit + " " + uitPath + " is a font file (" +
           kFontExtension + ") and belongs to " + slots.font + ", " + slots.font + " " + fontPath +
           " a UI file (" + kUitExtension + ") that belongs to " + slots.uit;
  } else if (uitIsFont) {
    // Only one name is wrong here, so the other path is quoted as it stands: "a.hzk" with "b.bin"
    // ends in "the UI file goes to --uit (--hzk is b.bin)".
    text = slots.uit + " " + uitPath + " is a font file (" + kFontExtension + ") and belongs to " +
           slots.font + "; the UI file goes to " + slots.uit + " (" + slots.font + " is " +
           fontPath + ")";
  } else {
    text = slots.font + " " + fontPath + " is a UI file (" + kUitExtension + ") and belongs to " +
           slots.uit + "; the font file goes to " + slots.font + " (" + slots.uit + " is " +
           uitPath + ")";
  }
  return text;
}

}  // namespace kma
