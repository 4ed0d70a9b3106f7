#pragma once
// A recipe locks what a line writes: the UI file and the font file by name and SHA-256, and
// optionally the chips a player may have. A download or a station given one refuses a file that
// differs, before anything is written, and a player whose chip it does not allow.
//
//   {"recipe": 1,
//    "images": [{"kind": "UIT", "name": "KMA2700.uit", "sha256": "1a2b..."},
//               {"kind": "Font", "name": "KMA2700.hzk", "sha256": "3c4d..."}],
//    "chips": ["0x73", "0xF1"]}

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kma::station {

struct RecipeImage {
  std::string kind;    // "UIT" or "Font", as the runs name them
  std::string name;    // the file's base name
  std::string sha256;  // lower-case hex
  bool operator==(const RecipeImage&) const = default;
};

struct Recipe {
  std::vector<RecipeImage> images;  // the UI file, then the font file
  std::vector<std::uint8_t> chips;  // the device codes allowed; empty: every supported chip
  std::string path;                 // the file it was read from
  std::string digest;               // the SHA-256 of that file's bytes: what records carry
  bool operator==(const Recipe&) const = default;
};

// "0x73,0xF1": device codes of supported chips, each once. False with the reason otherwise.
bool ParseChipList(std::string_view list, std::vector<std::uint8_t>& chips, std::string& error);

// The recipe of the UI file at `uitPath` and the font file at `fontPath`, as JSON text. False
// with the reason when a file cannot be read.
bool MakeRecipe(const std::string& uitPath, const std::string& fontPath,
                const std::vector<std::uint8_t>& chips, std::string& text, std::string& error);

// Reads a recipe's text (path and digest are left as they are). False with the reason for text
// that is not a recipe: not JSON, no UIT or Font entry, a digest that is not 64 hex digits, a
// chip that is not supported.
bool ParseRecipe(std::string_view text, Recipe& recipe, std::string& error);

// ParseRecipe on the file at `path`, with its path and digest; the reason names the file.
bool ReadRecipe(const std::string& path, Recipe& recipe, std::string& error);

// Whether the files at `uitPath` and `fontPath` are the recipe's: false with what differs (the
// file, its name or its digest against the recipe's).
bool MatchesRecipe(const Recipe& recipe, const std::string& uitPath, const std::string& fontPath,
                   std::string& problem);

// Whether the recipe allows a player with the chip `code`.
bool AllowsChip(const Recipe& recipe, std::uint8_t code);

// "0x73, 0xF1": the chips a recipe allows.
std::string ChipListText(const std::vector<std::uint8_t>& chips);

}  // namespace kma::station
