/*
 * Builds the JSON text of a recipe from two image files and a chip list, reads such text back into
 * a Recipe, and compares files and chip codes with it. ReadRecipe takes a file's bytes and hands
 * them to ParseRecipe, which passes the chip codes on to ParseChipList, so a list in a recipe
 * obeys the same rules as one given as text. MatchesRecipe and AllowsChip then work on the filled
 * Recipe. No state is kept between calls: results go out through reference parameters, and a
 * refusal returns false with a reason.
 */
#include "station/recipe.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "downloader/device/chip_code_text.h"
#include "downloader/flash/geometry.h"
#include "history/sha256.h"

namespace kma::station {
namespace {

constexpr int kRecipeVersion = 1;
// The order is a rule: MakeRecipe pairs these by index with the UI path and the font path, and
// ParseRecipe fills the images in this order for MatchesRecipe to do the same.
constexpr const char* kKinds[] = {"UIT", "Font"};

bool Supported(std::uint8_t code) {
  return std::any_of(std::begin(GeometryTable), std::end(GeometryTable),
                     [code](const GeometryRow& row) { return row.deviceCode == code; });
}

// The bytes go through u8string both ways so that they are taken as UTF-8, not in the platform's
// narrow encoding. "out/a.uit" gives "a.uit".
std::string BaseName(const std::string& path) {
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  const std::u8string name = file.filename().u8string();
  return {name.begin(), name.end()};
}

// Upper-case digits are refused because MatchesRecipe compares digests as plain strings.
bool IsDigest(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// On failure, chips keeps the codes accepted before the bad one.
bool ParseChipList(std::string_view list, std::vector<std::uint8_t>& chips, std::string& error) {
  chips.clear();
  while (true) {
    const auto comma = list.find(',');
    const std::string_view part = Trim(list.substr(0, comma));
    std::string_view digits = part;
    // from_chars in base 16 does not accept a "0x" prefix, so it is cut off here; part keeps it
    // for the error text.
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    unsigned value = 0;
    const auto [end, problem] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // The whole part must be used up: "7G" stops at the G and is refused, and "100" is 256, above
    // 0xFF. An empty part, as after a trailing comma, is refused too.
    if (digits.empty() || problem != std::errc() || end != digits.data() + digits.size() ||
        value > 0xFF) {
      error = "'" + std::string(part) + "' is not a device code such as 0x73";
      return false;
    }
    const auto code = static_cast<std::uint8_t>(value);
    if (!Supported(code)) {
      error = "chip " + HexCode(code) + " is not a supported chip";
      return false;
    }
    // Compared by value, so "73,0x73" counts as given twice.
    if (std::find(chips.begin(), chips.end(), code) != chips.end()) {
      error = "chip " + HexCode(code) + " is given twice";
      return false;
    }
    chips.push_back(code);
    // Must come before the removal below: npos + 1 wraps to 0 and would leave the list
    // unshortened.
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

std::string ChipListText(const std::vector<std::uint8_t>& chips) {
  std::string text;
  for (const std::uint8_t code : chips) text += (text.empty() ? "" : ", ") + HexCode(code);
  return text;
}

bool MakeRecipe(const std::string& uitPath, const std::string& fontPath,
                const std::vector<std::uint8_t>& chips, std::string& text, std::string& error) {
  nlohmann::ordered_json recipe;
  recipe["recipe"] = kRecipeVersion;
  recipe["images"] = nlohmann::ordered_json::array();
  const std::string* paths[] = {&uitPath, &fontPath};
  for (int i = 0; i < 2; ++i) {
    const std::optional<history::FileDigest> digest = history::DigestFile(*paths[i]);
    if (!digest) {
      error = "cannot read " + *paths[i];
      return false;
    }
    recipe["images"].push_back(
        {{"kind", kKinds[i]}, {"name", BaseName(*paths[i])}, {"sha256", digest->sha256}});
  }
  // With no chips the key is left out, which ParseRecipe turns back into an empty list.
  if (!chips.empty()) {
    recipe["chips"] = nlohmann::ordered_json::array();
    for (const std::uint8_t code : chips) recipe["chips"].push_back(HexCode(code));
  }
  text = recipe.dump(2) + "\n";
  return true;
}

bool ParseRecipe(std::string_view text, Recipe& recipe, std::string& error) {
  // With exceptions turned off, bad JSON comes back as a discarded value.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    error = "not a JSON object";
    return false;
  }
  const auto version = json.find("recipe");
  // The type is tested first because get throws on a value that is not a number.
  if (version == json.end() || !version->is_number_integer() ||
      version->get<int>() != kRecipeVersion) {
    error = "not a recipe of this program (\"recipe\": 1)";
    return false;
  }
  // A failure before this point leaves the old images and chips in place; a later one can leave
  // them partly filled.
  recipe.images.clear();
  recipe.chips.clear();
  const auto images = json.find("images");
  if (images == json.end() || !images->is_array()) {
    error = "no \"images\" list";
    return false;
  }
  // Looking up each kind in turn makes the order in the file irrelevant. If a kind appears twice,
  // the first entry counts.
  for (const char* kind : kKinds) {
    const auto entry = std::find_if(images->begin(), images->end(), [kind](const auto& image) {
      // The contains test is needed: on a const JSON object, operator[] requires the key to exist.
      return image.is_object() && image.contains("kind") && image["kind"] == kind;
    });
    if (entry == images->end()) {
      error = std::string("no ") + kind + " image";
      return false;
    }
    RecipeImage image;
    image.kind = kind;
    const auto name = entry->find("name");
    const auto sha256 = entry->find("sha256");
    if (name == entry->end() || !name->is_string() || name->get<std::string>().empty()) {
      error = std::string("the ") + kind + " image has no name";
      return false;
    }
    if (sha256 == entry->end() || !sha256->is_string() || !IsDigest(sha256->get<std::string>())) {
      error = std::string("the ") + kind + " image's sha256 is not 64 lower-case hex digits";
      return false;
    }
    image.name = name->get<std::string>();
    image.sha256 = sha256->get<std::string>();
    recipe.images.push_back(std::move(image));
  }
  if (const auto chips = json.find("chips"); chips != json.end()) {
    if (!chips->is_array()) {
      error = "\"chips\" is not a list";
      return false;
    }
    // Joined into one text for ParseChipList: ["0x73", "0xF1"] becomes "0x73,0xF1".
    std::string list;
    for (const auto& chip : *chips) {
      if (!chip.is_string()) {
        error = "\"chips\" holds something that is not a device code such as \"0x73\"";
        return false;
      }
      list += (list.empty() ? "" : ",") + chip.get<std::string>();
    }
    if (!list.empty() && !ParseChipList(list, recipe.chips, error)) {
      error = "\"chips\": " + error;
      return false;
    }
  }
  return true;
}

bool ReadRecipe(const std::string& path, Recipe& recipe, std::string& error) {
  // Binary mode keeps line ends untranslated, so the digest below covers the file's exact bytes.
  std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
  std::ostringstream bytes;
  if (file) bytes << file.rdbuf();
  if (!file) {
    error = "cannot read the recipe " + path;
    return false;
  }
  const std::string text = bytes.str();
  if (!ParseRecipe(text, recipe, error)) {
    error = "recipe " + path + ": " + error;
    return false;
  }
  // Set only after a successful parse, so a refused file leaves the earlier path and digest.
  recipe.path = path;
  recipe.digest =
      history::Sha256Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return true;
}

bool MatchesRecipe(const Recipe& recipe, const std::string& uitPath, const std::string& fontPath,
                   std::string& problem) {
  const std::string* paths[] = {&uitPath, &fontPath};
  for (std::size_t i = 0; i < recipe.images.size() && i < 2; ++i) {
    const RecipeImage& want = recipe.images[i];
    const std::string& path = *paths[i];
    const std::string name = BaseName(path);
    // The name is checked first, so a wrongly named file is refused without being read through for
    // its digest.
    if (name != want.name) {
      problem = path + ": the " + want.kind + " file is " + name + ", not " + want.name +
                " as the recipe " + recipe.path + " names";
      return false;
    }
    const std::optional<history::FileDigest> digest = history::DigestFile(path);
    if (!digest) {
      problem = path + ": cannot be read to compare with the recipe " + recipe.path;
      return false;
    }
    if (digest->sha256 != want.sha256) {
      problem = path + ": its SHA-256 " + digest->sha256 + " differs from the recipe's " +
                want.sha256 + " (" + recipe.path + ")";
      return false;
    }
  }
  return true;
}

bool AllowsChip(const Recipe& recipe, std::uint8_t code) {
  // An empty list allows every code.
  return recipe.chips.empty() ||
         std::find(recipe.chips.begin(), recipe.chips.end(), code) != recipe.chips.end();
}

}  // namespace kma::station
