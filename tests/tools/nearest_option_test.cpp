/*
 * Checks how a mistyped command-line option is matched to a known one. The first test hands the
 * matcher a plain list of names; the second builds a small CLI11 command tree and passes whole
 * argument lists, so that the command words decide which options are compared.
 */
#include "tools/kmaflash/nearest_option.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

namespace kma::tool {
namespace {

TEST(NearestOption, AMistypedOptionIsNamedWithTheNearestOne) {
  const std::vector<std::string> names = {"--device", "--folder", "--uit",    "--hzk",
                                          "--json",   "--trace",  "--history"};
  struct Case {
    const char* word;
    const char* nearest;  // empty: none near enough
  };
  // Two swapped letters (--fodler) or one missing letter (--ui) still find their name; --tr, three
  // letters short of --trace, finds none.
  for (const Case& c :
       {Case{"--fodler", "--folder"}, Case{"--folde", "--folder"}, Case{"--devcie", "--device"},
        Case{"--jsno", "--json"}, Case{"--histroy", "--history"}, Case{"--ui", "--uit"},
        Case{"--zzzzzz", ""}, Case{"--verbose", ""}, Case{"--tr", ""}}) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(NearestName(c.word, names), c.nearest);
  }
}

TEST(NearestOption, TheChosenCommandsOwnOptionsAreLookedAt) {
  CLI::App app;
  CLI::App* download = app.add_subcommand("download");
  std::string folder;
  download->add_option("--folder", folder);
  CLI::App* image = app.add_subcommand("image");
  CLI::App* check = image->add_subcommand("check");
  bool json = false;
  check->add_flag("--json", json);
  // download has no --device either, but nothing of its own is near that, so the text is about
  // --fodler, without its "=.".
  const char* mistyped[] = {"kmaflash", "download", "--device", "x", "--fodler=."};
  EXPECT_EQ(UnknownOptionText(app, 5, mistyped),
            "unknown option --fodler (did you mean --folder?)");
  const char* nested[] = {"kmaflash", "image", "check", "--jsn", "file"};
  EXPECT_EQ(UnknownOptionText(app, 5, nested), "unknown option --jsn (did you mean --json?)");
  // --json is another command's: not offered for download.
  const char* elsewhere[] = {"kmaflash", "download", "--jsn"};
  EXPECT_EQ(UnknownOptionText(app, 3, elsewhere), "");
}

}  // namespace
}  // namespace kma::tool
