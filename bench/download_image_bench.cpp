// Writing and verifying the built-in image into a simulated player: requests per second through
// DownloadImage, against the same requests sent straight to the simulator.

#include <benchmark/benchmark.h>

#include "bench/request_recorder.h"
#include "downloader/job/download_job.h"
#include "simulator/simulated_player.h"

namespace kma::bench {
namespace {

// Each benchmark builds a player, sets formatFlag and identifies the flash before its timed loop.
// One then repeats the job's own download; the other captures a single download through a
// RequestRecorder and times only the replay. The gap between the two rates is the job's own work
// around its requests.
constexpr std::int32_t kAreaBlock = 100;

std::shared_ptr<sim::SimulatedPlayer> NewPlayer() {
  std::string error;
  auto player = sim::OpenSimulatedPlayer("sim:chip=0x73,latency-us=0", error);
  if (!player) std::abort();
  return player;
}

void BM_DownloadImageThroughTheJob(benchmark::State& state) {
  auto player = NewPlayer();
  DownloadJob job;
  job.formatFlag = 1;
  job.IdentifyFlash(player);
  // Taken after IdentifyFlash, so the identification requests stay out of the rate computed below.
  const std::uint64_t before = player->RequestCount();
  for (auto _ : state) {
    if (job.DownloadImage(kAreaBlock, 0, "bin", true, false) != 1) state.SkipWithError("failed");
  }
  state.counters["requests/s"] = benchmark::Counter(
      static_cast<double>(player->RequestCount() - before), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DownloadImageThroughTheJob)->Unit(benchmark::kMicrosecond);

void BM_SameRequestsStraightToTheSimulator(benchmark::State& state) {
  auto player = NewPlayer();
  auto recorder = std::make_shared<RequestRecorder>(player);
  DownloadJob job;
  job.formatFlag = 1;
  job.IdentifyFlash(recorder);
  // Drops what IdentifyFlash sent, leaving the list with the download alone.
  recorder->requests.clear();
  job.DownloadImage(kAreaBlock, 0, "bin", true, false);
  auto requests = std::move(recorder->requests);
  std::uint64_t sent = 0;
  for (auto _ : state) {
    // Goes to the player itself: the recorder would add the cost of copying each request to the
    // timing.
    Replay(requests, *player);
    sent += requests.size();
  }
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SameRequestsStraightToTheSimulator)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kma::bench

BENCHMARK_MAIN();
