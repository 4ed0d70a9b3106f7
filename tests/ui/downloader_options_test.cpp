/*
 * Checks how the downloader's arguments become a DownloaderOptions, and the texts and tests that
 * go with them: version, usage, and which arguments belong to the toolkit. Most tests walk a table
 * of argument lists, parse each one and compare the fields when it is accepted or the error when
 * it is refused. The argument lists leave out the program's name.
 */
#include <gtest/gtest.h>

#include "downloader/ui/downloader_options.h"
#include "downloader/ui/downloader_resources.h"
#include "downloader/ui/resource_ids.h"
#include "kma_version.h"

namespace kma::test {
namespace {

// A refused row needs only an error text: its simulate and folder are not compared. In an accepted
// row, nullopt means that --simulate was not given, which differs from a bare --simulate, read as
// sim:chip=0x76.
struct OptionsCase {
  std::vector<std::string> arguments;
  bool accepted;
  std::optional<std::string> simulate;
  std::string folder;
};

TEST(DownloaderOptions, ReadsSimulateWithOrWithoutADeviceAndAFolder) {
  // An option that needs a value takes the next argument whatever it looks like: in --simulate
  // --folder --simulate the last word is the folder's name, not a second --simulate, so the row is
  // accepted although a repeated --simulate is refused.
  const OptionsCase cases[] = {
      {{}, true, std::nullopt, ""},
      {{"--simulate"}, true, "sim:chip=0x76", ""},
      {{"--simulate=sim:chip=0xF1,bad=7"}, true, "sim:chip=0xF1,bad=7", ""},
      {{"--simulate=sim"}, true, "sim", ""},
      {{"--simulate="}, false, std::nullopt, ""},
      {{"--simulate=/dev/sdb"}, false, std::nullopt, ""},
      {{"--simulate=sim:chip=0x76,bogus=1"}, false, std::nullopt, ""},
      {{"--simulate", "--simulate"}, false, std::nullopt, ""},
      {{"--simulated"}, false, std::nullopt, ""},
      {{"-s"}, false, std::nullopt, ""},
      {{"--folder", "/srv/images"}, true, std::nullopt, "/srv/images"},
      {{"--folder=/srv/images", "--simulate"}, true, "sim:chip=0x76", "/srv/images"},
      {{"--simulate", "--folder", "--simulate"}, true, "sim:chip=0x76", "--simulate"},
      {{"--folder"}, false, std::nullopt, ""},
      {{"--folder="}, false, std::nullopt, ""},
      {{"--folder", ""}, false, std::nullopt, ""},
      {{"--folder=a", "--folder=b"}, false, std::nullopt, ""},
      {{"--folders=a"}, false, std::nullopt, ""},
  };
  for (const OptionsCase& c : cases) {
    ui::DownloaderOptions options;
    std::string error;
    // front() on an empty list is undefined, so the row without arguments gets a label of its own.
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
    // ASSERT ends the whole test at the first wrong verdict, so the rows after it are not tried.
    ASSERT_EQ(ui::ParseDownloaderOptions(c.arguments, options, error), c.accepted) << shown;
    if (c.accepted) {
      EXPECT_EQ(options.simulate, c.simulate) << shown;
      EXPECT_EQ(options.folder, c.folder) << shown;
    } else {
      EXPECT_FALSE(error.empty()) << shown;
    }
  }
}

TEST(DownloaderOptions, TheStationTakesMaxAndASimulatedPlayerPerSimulate) {
  struct StationCase {
    std::vector<std::string> arguments;
    bool accepted;
    // 0 stands for no --max given. It cannot be mistaken for a number the user typed, since --max
    // 0 is refused.
    int maxRunning;
    // One entry for each --simulate, in the order given; a bare one adds sim:chip=0x76. Without
    // --station the list stays empty even when --simulate is accepted.
    std::vector<std::string> players;
  };
  // The order of --station and --max does not matter, but --max without --station is refused. At a
  // station leave-at=40 is accepted and leave-at=100 is not.
  const StationCase cases[] = {
      {{"--station"}, true, 0, {}},
      {{"--station", "--max", "3", "--folder", "/srv"}, true, 3, {}},
      {{"--max=2", "--station"}, true, 2, {}},
      {{"--station", "--simulate=sim:chip=0x73", "--simulate=sim:chip=0xF1,leave-at=40",
        "--simulate"},
       true,
       0,
       {"sim:chip=0x73", "sim:chip=0xF1,leave-at=40", "sim:chip=0x76"}},
      {{"--station", "--simulate=sim:chip=0x76,arrive-ms=500,leave=1"},
       true,
       0,
       {"sim:chip=0x76,arrive-ms=500,leave=1"}},
      // Arrival and leaving mean something at a station only: the one-player window ignores them.
      {{"--simulate=sim:chip=0x76,leave-at=40"}, true, 0, {}},
      {{"--station", "--simulate=sim:chip=0x76,leave-at=100"}, false, 0, {}},
      {{"--station", "--simulate=/dev/sdb"}, false, 0, {}},
      {{"--max", "2"}, false, 0, {}},
      {{"--station", "--max", "0"}, false, 0, {}},
      {{"--station", "--max", "x"}, false, 0, {}},
      {{"--station", "--max", "2", "--max", "2"}, false, 0, {}},
      {{"--station", "--max"}, false, 0, {}},
  };
  for (const StationCase& c : cases) {
    ui::DownloaderOptions options;
    std::string error;
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    ASSERT_EQ(ui::ParseDownloaderOptions(c.arguments, options, error), c.accepted)
        << shown << error;
    if (!c.accepted) {
      EXPECT_FALSE(error.empty()) << shown;
      // What a refused call leaves in the options is not looked at.
      continue;
    }
    EXPECT_EQ(options.maxRunning, c.maxRunning) << shown;
    EXPECT_EQ(options.stationPlayers, c.players) << shown;
  }
}

TEST(DownloaderOptions, TheStationTakesARecipeSlotsAndPorts) {
  ui::DownloaderOptions options;
  std::string error;
  ASSERT_TRUE(ui::ParseDownloaderOptions(
      {"--station", "--recipe", "line.recipe", "--slots=hub.slots", "--ports", "1-2.*,3-1"},
      options, error))
      << error;
  EXPECT_EQ(options.recipe, "line.recipe");
  EXPECT_EQ(options.slotFile, "hub.slots");
  EXPECT_EQ(options.ports, "1-2.*,3-1");
  EXPECT_TRUE(options.notify);
  // Parses into the same object again, so only the fields that these arguments set are checked.
  // Notices are on unless --no-notify is given, as the first call showed.
  ASSERT_TRUE(ui::ParseDownloaderOptions(
      {"--station", "--no-notify", "--lot", "L-7", "--operator=Ann", "--station-name", "line-3"},
      options, error))
      << error;
  EXPECT_FALSE(options.notify);
  EXPECT_EQ(options.lot, "L-7");
  EXPECT_EQ(options.operatorName, "Ann");
  EXPECT_EQ(options.stationName, "line-3");
  // The name from --station-name must also reach the record's context, not only the options.
  EXPECT_EQ(ui::RecordContextOf(options, "Downloader").station, "line-3");
  // The texts are compared whole. A value missing at the end (--slots) and an empty one (--ports=)
  // give the same kind of message, while an unknown argument is quoted together with its value.
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } refused[] = {
      {{"--recipe", "line.recipe"}, "--recipe goes with --station"},
      {{"--no-notify"}, "--no-notify goes with --station"},
      {{"--station", "--slots"}, "--slots needs a value"},
      {{"--station", "--ports="}, "--ports needs a value"},
      {{"--station", "--recipe=a", "--recipe=b"}, "--recipe given twice"},
      {{"--station", "--recipes=a"}, "unknown argument: --recipes=a"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(ui::ParseDownloaderOptions(c.arguments, options, error)) << c.arguments[0];
    // error still holds the text of the row before, so equality also requires that each call
    // replaces the text and does not add to it.
    EXPECT_EQ(error, c.error);
  }
}

TEST(DownloaderOptions, HelpAndVersionAreReadBesideSimulate) {
  ui::DownloaderOptions options;
  std::string error;
  // Parsing succeeds for --help and --version and only sets a flag: acting on it is left to the
  // caller.
  ASSERT_TRUE(ui::ParseDownloaderOptions({"--help"}, options, error));
  EXPECT_TRUE(options.help);
  EXPECT_FALSE(options.version);
  ASSERT_TRUE(ui::ParseDownloaderOptions({"--simulate", "--version"}, options, error));
  EXPECT_TRUE(options.version);
  EXPECT_EQ(options.simulate, "sim:chip=0x76");
  // Names must match whole: --versions is not taken for --version.
  EXPECT_FALSE(ui::ParseDownloaderOptions({"--versions"}, options, error));
}

TEST(DownloaderOptions, TheVersionIsTheOneTheAboutBoxShows) {
  EXPECT_EQ(ui::DownloaderVersionText(), std::string("Downloader ") + kProjectVersion);
  const kit::DialogTemplate* about = kit::FindDialog(ui::DownloaderResources(), ui::IDD_ABOUTBOX);
  // The template is dereferenced just below, so a missing one has to end the test here.
  ASSERT_TRUE(about);
  bool shown = false;
  for (const auto& control : about->controls) {
    // One control must hold exactly the version text and the suffix: for "Downloader 2.01" that is
    // "Downloader 2.01 版". A version changed in one place only fails here.
    shown = shown || std::string(control.text) == ui::DownloaderVersionText() + " 版";
  }
  EXPECT_TRUE(shown) << "the About box shows another version";
}

// Which arguments wait for the toolkit: only its own options, so that any other usage error is
// told before it starts (without a display it would abort).
TEST(DownloaderOptions, OnlyTheToolkitsOwnOptionsWaitForIt) {
  // One dash or two make no difference (-platform, --platform), and a value after "=" does not
  // hide the name (-style=fusion). Without a dash, platform is no option.
  const struct {
    const char* argument;
    bool toolkit;
  } cases[] = {
      {"-platform", true},   {"--platform", true}, {"-style=fusion", true}, {"-reverse", true},
      {"-display", true},    {"--bogus", false},   {"-x", false},           {"platform", false},
      {"--simulate", false}, {"--folder", false},  {"-h", false},           {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::MayBeToolkitOption(c.argument), c.toolkit) << c.argument;
  }
}

// The usage is all a person has who installed the package: it names nothing the package does
// not hold.
TEST(DownloaderOptions, TheUsageNamesNoFileOfTheSourceTree) {
  const std::string usage = ui::kDownloaderUsage;
  EXPECT_EQ(usage.find("README"), std::string::npos) << usage;
  EXPECT_EQ(usage.find(".md"), std::string::npos) << usage;
  // The usage must also show how a simulated player is written. This check keeps an empty usage
  // from passing, as the two searches above would let it.
  EXPECT_NE(usage.find("sim:chip="), std::string::npos) << usage;
}

}  // namespace
}  // namespace kma::test
