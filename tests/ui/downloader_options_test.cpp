#include <gtest/gtest.h>

#include "downloader/ui/downloader_options.h"
#include "downloader/ui/resource_ids.h"
#include "downloader/ui/tool_resources.h"
#include "kma_version.h"

namespace kma::test {
namespace {

struct OptionsCase {
  std::vector<std::string> arguments;
  bool accepted;
  std::optional<std::string> simulate;
  std::string folder;
};

TEST(DownloaderOptions, ReadsSimulateWithOrWithoutADeviceAndAFolder) {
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
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
    ASSERT_EQ(ui::ParseDownloaderOptions(c.arguments, options, error), c.accepted) << shown;
    if (c.accepted) {
      EXPECT_EQ(options.simulate, c.simulate) << shown;
      EXPECT_EQ(options.folder, c.folder) << shown;
    } else {
      EXPECT_FALSE(error.empty()) << shown;
    }
  }
}

TEST(DownloaderOptions, HelpAndVersionAreReadBesideSimulate) {
  ui::DownloaderOptions options;
  std::string error;
  ASSERT_TRUE(ui::ParseDownloaderOptions({"--help"}, options, error));
  EXPECT_TRUE(options.help);
  EXPECT_FALSE(options.version);
  ASSERT_TRUE(ui::ParseDownloaderOptions({"--simulate", "--version"}, options, error));
  EXPECT_TRUE(options.version);
  EXPECT_EQ(options.simulate, "sim:chip=0x76");
  EXPECT_FALSE(ui::ParseDownloaderOptions({"--versions"}, options, error));
}

TEST(DownloaderOptions, TheVersionIsTheOneTheAboutBoxShows) {
  EXPECT_EQ(ui::DownloaderVersionText(), std::string("Downloader ") + kProjectVersion);
  const kit::DialogTemplate* about = kit::FindDialog(ui::ToolResources(), ui::IDD_ABOUTBOX);
  ASSERT_TRUE(about);
  bool shown = false;
  for (const auto& control : about->controls) {
    shown = shown || std::string(control.text) == ui::DownloaderVersionText() + " 版";
  }
  EXPECT_TRUE(shown) << "the About box shows another version";
}

// Which arguments wait for the toolkit: only its own options, so that any other usage error is
// told before it starts (without a display it would abort).
TEST(DownloaderOptions, OnlyTheToolkitsOwnOptionsWaitForIt) {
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
  EXPECT_NE(usage.find("sim:chip="), std::string::npos) << usage;
}

}  // namespace
}  // namespace kma::test
