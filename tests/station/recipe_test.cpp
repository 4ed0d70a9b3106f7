// Recipes: made from two files, read back, and what they refuse.

#include "station/recipe.h"

#include <gtest/gtest.h>

#include <fstream>

#include "history/sha256.h"
#include "tests/station/station_fixture.h"

namespace kma::test {
namespace {

using station::PlayerState;

// Checks recipes and chip lists from both sides: what a good one yields and which message a bad
// one gets. Made carries a recipe the whole way round, from two files to text, to a file and back
// to a Recipe, which tests then hold against the files and ask about chips. The parsing tests work
// on plain strings and need no folder. The last test gives a recipe to a station and looks at what
// the simulated players' devices received.
class RecipeTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    return folder.Write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  // Works through EXPECT, so a failing step is reported but a recipe still comes back. Calls share
  // the name line.recipe: compare a recipe's digest with its file before calling Made again.
  station::Recipe Made(const std::vector<std::uint8_t>& chips) {
    std::string text, error;
    EXPECT_TRUE(station::MakeRecipe(uit, font, chips, text, error)) << error;
    const std::string path = Write("line.recipe", text);
    station::Recipe recipe;
    EXPECT_TRUE(station::ReadRecipe(path, recipe, error)) << error;
    return recipe;
  }

  // Must stay above uit and font: members are initialised in the order of declaration, and both of
  // those write into this folder.
  TempFolder folder;
  std::string uit = Write("KMA2700.uit", "ui file");
  std::string font = Write("KMA2700.hzk", "font file");
};

TEST_F(RecipeTest, NamesBothFilesByTheirDigestAndItsOwnDigestIsThatOfItsBytes) {
  const station::Recipe recipe = Made({0x73, 0xF1});
  ASSERT_EQ(recipe.images.size(), 2u);
  // The image holds the bare file name, while uit is a full path.
  EXPECT_EQ(recipe.images[0],
            (station::RecipeImage{"UIT", "KMA2700.uit", history::DigestFile(uit)->sha256}));
  EXPECT_EQ(recipe.images[1].kind, "Font");
  EXPECT_EQ(recipe.images[1].name, "KMA2700.hzk");
  EXPECT_EQ(recipe.chips, (std::vector<std::uint8_t>{0x73, 0xF1}));
  // The digest covers the recipe file as it lies on disk, so a change of spacing alone would alter
  // it.
  EXPECT_EQ(recipe.digest, history::DigestFile(recipe.path)->sha256);
  std::string problem;
  EXPECT_TRUE(station::MatchesRecipe(recipe, uit, font, problem)) << problem;
  EXPECT_TRUE(station::AllowsChip(recipe, 0xF1));
  EXPECT_FALSE(station::AllowsChip(recipe, 0x76));
  EXPECT_TRUE(station::AllowsChip(Made({}), 0x76)) << "no chips: every chip";
}

TEST_F(RecipeTest, AChangedFileIsRefusedWithWhatDiffers) {
  const station::Recipe recipe = Made({});
  const std::string before = recipe.images[1].sha256;
  // Same path and name, other bytes: only the digest can give the change away.
  Write("KMA2700.hzk", "font file, changed");
  std::string problem;
  EXPECT_FALSE(station::MatchesRecipe(recipe, uit, font, problem));
  EXPECT_EQ(problem, font + ": its SHA-256 " + history::DigestFile(font)->sha256 +
                         " differs from the recipe's " + before + " (" + recipe.path + ")");
  // Same bytes as the recipe's UIT file, so the name alone is at fault. The font is still the
  // changed one, so the message also shows that the UIT file is reported first.
  const std::string other = Write("OTHER.uit", "ui file");
  EXPECT_FALSE(station::MatchesRecipe(recipe, other, font, problem));
  EXPECT_EQ(problem, other + ": the UIT file is OTHER.uit, not KMA2700.uit as the recipe " +
                         recipe.path + " names");
}

TEST(ParseRecipe, RefusesWhatIsNotARecipe) {
  // Only the form matters here, 64 lower-case hex digits: ParseRecipe gets text alone and has no
  // file to hold the digest against.
  const std::string digest(64, 'a');
  const auto image = [&](const char* kind) {
    return std::string("{\"kind\": \"") + kind + "\", \"name\": \"f\", \"sha256\": \"" + digest +
           "\"}";
  };
  const std::string images = "\"images\": [" + image("UIT") + ", " + image("Font") + "]";
  // Most texts are whole but for one fault, so the message belongs to that fault. The number 115
  // equals 0x73, yet it is refused because codes must be strings.
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"[1]", "not a JSON object"},
      {"{\"recipe\": ", "not a JSON object"},
      {"{" + images + "}", "not a recipe of this program (\"recipe\": 1)"},
      {"{\"recipe\": 2, " + images + "}", "not a recipe of this program (\"recipe\": 1)"},
      {"{\"recipe\": 1}", "no \"images\" list"},
      {"{\"recipe\": 1, \"images\": [" + image("UIT") + "]}", "no Font image"},
      {"{\"recipe\": 1, \"images\": [" + image("UIT") + ", {\"kind\": \"Font\", \"sha256\": \"" +
           digest + "\"}]}",
       "the Font image has no name"},
      {"{\"recipe\": 1, \"images\": [{\"kind\": \"UIT\", \"name\": \"f\", \"sha256\": \"ABC\"}, " +
           image("Font") + "]}",
       "the UIT image's sha256 is not 64 lower-case hex digits"},
      {"{\"recipe\": 1, " + images + ", \"chips\": \"0x73\"}", "\"chips\" is not a list"},
      {"{\"recipe\": 1, " + images + ", \"chips\": [115]}",
       "\"chips\" holds something that is not a device code such as \"0x73\""},
      {"{\"recipe\": 1, " + images + ", \"chips\": [\"0x42\"]}",
       "\"chips\": chip 0x42 is not a supported chip"},
  };
  for (const auto& c : cases) {
    station::Recipe recipe;
    std::string error;
    EXPECT_FALSE(station::ParseRecipe(c.text, recipe, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // The same fragments parse once nothing is wrong with them, so the refusals above come from
  // their faults. An empty chip list is allowed.
  station::Recipe recipe;
  std::string error;
  EXPECT_TRUE(station::ParseRecipe("{\"recipe\": 1, " + images + ", \"chips\": []}", recipe, error))
      << error;
}

TEST(ParseChipList, SupportedCodesEachOnce) {
  std::vector<std::uint8_t> chips;
  std::string error;
  // Spaces after a comma, lower-case digits and a missing 0x are accepted. A bare 75 is read as
  // hex, giving 0x75 and not 0x4B.
  ASSERT_TRUE(station::ParseChipList("0x73, 0xf1,75", chips, error)) << error;
  EXPECT_EQ(chips, (std::vector<std::uint8_t>{0x73, 0xF1, 0x75}));
  EXPECT_EQ(station::ChipListText(chips), "0x73, 0xF1, 0x75");
  // A trailing comma leaves an empty last item, hence the same message as for an empty list. 0x173
  // does not fit one byte and is refused, not cut down to 0x73.
  const struct {
    const char* list;
    const char* error;
  } cases[] = {
      {"", "'' is not a device code such as 0x73"},
      {"0x73,", "'' is not a device code such as 0x73"},
      {"0xZZ", "'0xZZ' is not a device code such as 0x73"},
      {"0x173", "'0x173' is not a device code such as 0x73"},
      {"0x42", "chip 0x42 is not a supported chip"},
      {"0x73,0x73", "chip 0x73 is given twice"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(station::ParseChipList(c.list, chips, error)) << c.list;
    EXPECT_EQ(error, c.error) << c.list;
  }
}

TEST_F(StationTest, APlayerWhoseChipTheRecipeDoesNotAllowIsNeverWritten) {
  station::Recipe recipe;
  recipe.chips = {0x73};
  options.recipe = recipe;
  // Only the run of sim2 counts: the ignored sim1 neither uses up the count nor turns the result
  // of Run into 1.
  options.count = 1;
  station::Station station(options, display);
  station.PlayerArrived(Sim("sim1", "sim:chip=0xF1"));
  station.PlayerArrived(Sim("sim2", "sim:chip=0x73"));
  EXPECT_EQ(station.Run(), 0);
  EXPECT_EQ(station.Rows()[0].state, PlayerState::Ignored);
  EXPECT_EQ(station.Rows()[0].note, "chip 0xF1: the recipe allows 0x73 only; nothing written");
  // Indexing the map makes a zero entry when the device was not opened, so this holds whether the
  // chip was refused before or after opening.
  EXPECT_EQ(writes["sim:chip=0xF1"], 0);
  EXPECT_EQ(station.Rows()[1].state, PlayerState::Done);
}

}  // namespace
}  // namespace kma::test
