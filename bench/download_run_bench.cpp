// A whole download to a simulated player: a session's start and RunJob against a fresh
// player that receives the same requests replayed; and, with a latency per request, the run's
// time against requests x latency.

#include <benchmark/benchmark.h>

#include "bench/request_recorder.h"
#include "bench/sample_settings.h"
#include "downloader/job/download_session.h"
#include "downloader/job/worker_thread.h"
#include "simulator/simulated_player.h"

namespace kma::bench {
namespace {

const DownloadSettings& Settings() {
  static const DownloadSettings settings = SampleSettings("kma-bench-images");
  return settings;
}

// Reports go nowhere; the run is what is measured.
class SilentNotifier : public ProgressNotifier {
 public:
  void EnableStart() override {}
  void SetStatusText(const std::string&) override {}
  void SetProgress(std::int32_t) override {}
  [[noreturn]] void EndWorker() override { std::abort(); }
};

std::shared_ptr<sim::SimulatedPlayer> NewPlayer(const std::string& device) {
  std::string error;
  auto player = sim::OpenSimulatedPlayer(device, error);
  if (!player) std::abort();
  return player;
}

// One run as kmaflash download does it, without the two 300 ms pauses at its end.
std::uint64_t RunOnce(platform::DeviceHandle device) {
  DownloadJob job;
  SilentNotifier notifier;
  DownloadSession session(job);
  if (!session.Prepare(Settings(), [&device](std::string&) { return device; }).Runs()) {
    std::abort();
  }
  job.endPauseMilliseconds = 0;
  job.notifier = &notifier;
  job.RunJob();
  return 0;
}

void BM_WholeDownload(benchmark::State& state) {
  std::uint64_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto player = NewPlayer("sim:chip=0x73,latency-us=0");
    state.ResumeTiming();
    RunOnce(player);
    requests += player->RequestCount();
  }
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeDownload)->Unit(benchmark::kMillisecond);

void BM_WholeDownloadReplayed(benchmark::State& state) {
  auto recorder = std::make_shared<RequestRecorder>(NewPlayer("sim:chip=0x73,latency-us=0"));
  RunOnce(recorder);
  auto requests = std::move(recorder->requests);
  std::uint64_t sent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto player = NewPlayer("sim:chip=0x73,latency-us=0");
    state.ResumeTiming();
    Replay(requests, *player);
    sent += requests.size();
  }
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeDownloadReplayed)->Unit(benchmark::kMillisecond);

void BM_WholeDownloadAt250us(benchmark::State& state) {
  double expected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto player = NewPlayer("sim:chip=0x73,latency-us=250");
    state.ResumeTiming();
    RunOnce(player);
    expected += static_cast<double>(player->RequestCount()) * 250e-6;
  }
  state.counters["expected_s"] = expected / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WholeDownloadAt250us)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace kma::bench

BENCHMARK_MAIN();
