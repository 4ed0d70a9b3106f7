// Downloads to simulated players of every chip, with one chip and with two, each with one fault
// of the simulator's kinds placed in the system area, inside each copy, at the edges of the
// block walks, or unplugging the player after some requests. Whatever happens, a run may end
// done only if the player, walking its flash by the block marks as it does at boot, finds every
// copy where it looks and reads it back whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "downloader/image/built_in_image.h"
#include "downloader/image/image_format.h"
#include "downloader/job/download_settings.h"
#include "downloader/job/prepare_job.h"
#include "downloader/job/texts.h"
#include "simulator/simulated_player.h"
#include "tests/matrix/chips.h"
#include "tests/matrix/player_walk.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/temp_folder.h"

namespace kma::matrix {
namespace {

struct Config {
  Chip chip;
  int chips;

  std::string Device() const {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", chip.code);
    return std::string("sim:chip=") + code + (chips == 2 ? ",chips=2" : "");
  }
  std::string Name() const {
    char name[16];
    std::snprintf(name, sizeof name, "chip%02X_x%d", chip.code, chips);
    return name;
  }
  FlashShape Shape() const { return ShapeOf(chip, chips); }
};

std::vector<Config> AllConfigs() {
  std::vector<Config> configs;
  for (const Chip& chip : kChips) {
    for (int chips : {1, 2}) configs.push_back({chip, chips});
  }
  return configs;
}

std::vector<std::uint8_t> Body(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> body(bytes);
  for (std::size_t i = 0; i < bytes; ++i)
    body[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 509);
  return body;
}

// The UI and font files: large enough to span three blocks of 128 KiB, so that every copy has
// a first, a middle and a last block.
struct Files {
  Files() {
    images.impm.assign(BuiltInImage.begin() + kImageHeaderBytes, BuiltInImage.end());
    images.uit = Body(300 * 1024 + 100, 1);
    images.font = Body(260 * 1024 + 300, 2);
    settings.verifyFlag = settings.backupFlag = settings.formatFlag = 1;
    settings.impmPath = "bin";
    settings.uitPath = folder.Write("menu.uit", PackImage(images.uit));
    settings.fontPath = folder.Write("font.hzk", PackImage(images.font));
  }
  test::TempFolder folder;
  ExpectedImages images;
  DownloadSettings settings;
};

struct Outcome {
  bool done = false;
  std::uint64_t requests = 0;
  std::uint64_t preparationRequests = 0;
  PlayerView view;
};

// One download as a press of Start runs it, then the player's own look at the flash.
Outcome Download(const Config& config, const std::string& faults, const Files& files) {
  Outcome outcome;
  std::string error;
  const std::string device = config.Device() + faults;
  auto player = sim::OpenSimulatedPlayer(device, error);
  EXPECT_TRUE(player) << device << ": " << error;
  if (!player) return outcome;
  DownloadJob job;
  job.showMessage = [](const std::string&) {};
  test::RecordingNotifier notifier;
  if (PrepareJob(job, files.settings, player) == PrepareResult::Ready) {
    outcome.preparationRequests = player->RequestCount();
    job.notifier = &notifier;
    job.endPauseMilliseconds = 0;
    try {
      job.RunJob();
    } catch (const test::WorkerEnded&) {
    }
    const auto& events = notifier.events;
    outcome.done = std::find(events.begin(), events.end(),
                             std::string("status ") + texts::kStatusCompleted) != events.end();
  }
  outcome.requests = player->RequestCount();
  const sim::NandFlash& flash = player->Flash();
  const std::uint32_t spb = flash.SectorsPerBlock();
  const SectorSource sectors = [&flash, spb](std::uint32_t s, std::uint8_t* raw) {
    if (s >= flash.SectorCount()) return false;
    const std::uint8_t* block = flash.RawBlock(s / spb);
    if (block == nullptr) {
      std::fill(raw, raw + kFileSectorBytes, 0xFF);
    } else {
      std::copy_n(block + (s % spb) * kFileSectorBytes, kFileSectorBytes, raw);
    }
    return true;
  };
  outcome.view = WalkAsThePlayer(config.Shape(), sectors, files.images);
  return outcome;
}

enum class Kind { FactoryBad, ReadError, SpareError, Flip, BadProgram, BadErase };

struct KindInfo {
  Kind kind;
  const char* option;
  bool bySector;
};

constexpr KindInfo kKinds[] = {
    {Kind::FactoryBad, "bad", false},         {Kind::ReadError, "read-error", true},
    {Kind::SpareError, "spare-error", true},  {Kind::Flip, "flip", true},
    {Kind::BadProgram, "bad-program", false}, {Kind::BadErase, "bad-erase", false}};

struct PlaceAt {
  std::string name;
  std::uint32_t block;
};

// The places of a clean run's layout: the system area, the first, a middle and the last block of
// every copy and the block its walk looks at after the last, and the top of the backup walk.
std::vector<PlaceAt> PlacesOf(const PlayerView& clean, const FlashShape& shape) {
  std::vector<PlaceAt> places = {{"boot block", clean.bootBlock},
                                 {"kernel block", clean.kernelBlock},
                                 {"block 1023", 1023},
                                 {"block 1022", 1022}};
  for (const CopyFound& copy : clean.copies) {
    const auto& b = copy.blocks;
    const std::uint32_t after = copy.backward ? b.back() - 1 : b.back() + 1;
    places.push_back({copy.name + " first", b.front()});
    places.push_back({copy.name + " middle", b[b.size() / 2]});
    places.push_back({copy.name + " last", b.back()});
    if (after < shape.BlockCount()) places.push_back({copy.name + " after", after});
  }
  return places;
}

// Which of the cases to run: every one, or every Nth (KMA_MATRIX_EVERY) for the slow builds.
int Every() {
  const char* every = std::getenv("KMA_MATRIX_EVERY");
  const int n = every ? std::atoi(every) : 1;
  return n > 0 ? n : 1;
}

class FaultMatrix : public ::testing::TestWithParam<int> {};

TEST_P(FaultMatrix, ARunEndsDoneOnlyWhenThePlayerFindsEveryCopyWhole) {
  const std::vector<Config> configs = AllConfigs();
  const int index = GetParam();
  const Config& config = configs[static_cast<std::size_t>(index)];
  const FlashShape shape = config.Shape();
  const Files files;

  const Outcome clean = Download(config, "", files);
  ASSERT_TRUE(clean.done);
  ASSERT_TRUE(clean.view.Usable()) << clean.view.problem;
  const std::vector<PlaceAt> places = PlacesOf(clean.view, shape);

  struct Case {
    std::string name;
    std::string faults;
    bool mustComplete;
  };
  std::vector<Case> cases;
  // Each kind at each place, on every chip.
  int slot = 0;
  for (const KindInfo& kind : kKinds) {
    for (const PlaceAt& place : places) {
      // Sector kinds alternate between a block's first and second sector: the walks read the
      // marks of both.
      const std::uint32_t value =
          kind.bySector ? place.block * shape.sectorsPerBlock + slot++ % 2 : place.block;
      cases.push_back({std::string(kind.option) + " at " + place.name,
                       "," + std::string(kind.option) + "=" + std::to_string(value),
                       kind.kind == Kind::FactoryBad});
    }
  }
  // A player that answers the spare reads of its bad blocks with CHECK CONDITION (their data
  // still arrive) is written as one that answers GOOD.
  for (const PlaceAt& place : places) {
    cases.push_back({"bad answered with CHECK CONDITION at " + place.name,
                     ",bad=" + std::to_string(place.block) + ",check-condition=bad-spare", true});
  }
  cases.push_back({"every request answered with CHECK CONDITION", ",check-condition=all", true});
  // Players that lay their areas out otherwise: the copies go where their kernel block says.
  // A UIT area smaller than the UI file refuses it.
  for (const char* layout : {"reordered", "large-font"}) {
    cases.push_back({std::string("layout ") + layout, std::string(",layout=") + layout, true});
  }
  cases.push_back({"layout small-uit", ",layout=small-uit", false});
  cases.push_back({"damaged kernel checksum", ",kernel-checksum=bad", false});
  // Unplugged: during the preparation, at the format, at points of the run, at its last request.
  const std::uint64_t total = clean.requests;
  const std::uint64_t prepared = clean.preparationRequests;
  std::vector<std::uint64_t> cuts = {prepared / 2, prepared, prepared + 1};
  for (std::uint64_t tenth = 1; tenth < 10; ++tenth) {
    cuts.push_back(prepared + (total - prepared) * tenth / 10);
  }
  for (std::uint64_t n : {total - 2, total - 1, total}) cuts.push_back(n);
  for (std::uint64_t n : cuts) {
    cases.push_back({"unplugged after " + std::to_string(n) + " of " + std::to_string(total),
                     ",fail-after=" + std::to_string(n), n == total});
  }

  const int every = Every();
  int ran = 0;
  int done = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (static_cast<int>(i) % every != 0) continue;
    const Case& c = cases[i];
    SCOPED_TRACE(config.Device() + c.faults + " (" + c.name + ")");
    const Outcome run = Download(config, c.faults, files);
    ++ran;
    done += run.done ? 1 : 0;
    if (std::getenv("KMA_MATRIX_VERBOSE")) {
      std::printf("%-40s %-34s %s %s\n", c.faults.c_str(), c.name.c_str(),
                  run.done ? "done  " : "failed", run.view.problem.c_str());
    }
    if (run.done) {
      EXPECT_TRUE(run.view.Usable()) << "done, but the player would stumble: " << run.view.problem;
    }
    if (c.mustComplete) {
      EXPECT_TRUE(run.done);
    }
  }
  std::printf("%s: %d runs, %d done\n", config.Device().c_str(), ran, done);
}

INSTANTIATE_TEST_SUITE_P(EveryChip, FaultMatrix,
                         ::testing::Range(0, static_cast<int>(std::size(kChips) * 2)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return AllConfigs()[static_cast<std::size_t>(info.param)].Name();
                         });

}  // namespace
}  // namespace kma::matrix
