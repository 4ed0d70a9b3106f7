// A station writing 1, 4 and 10 simulated players at once, each at 250 us per request as a USB
// player of its own: the wall time of the whole station against one player alone. The players
// are independent devices, so ten should take little longer than one.

#include <benchmark/benchmark.h>

#include "bench/sample_settings.h"
#include "devices/open_device.h"
#include "station/station.h"

namespace kma::bench {
namespace {

class QuietDisplay final : public station::StationDisplay {
 public:
  void Show(const station::StationEvent&, const std::vector<station::PlayerRow>&,
            const station::Tally&) override {}
};

void BM_Station(benchmark::State& state) {
  const int players = static_cast<int>(state.range(0));
  const DownloadSettings settings = SampleSettings("kma-station-bench-images");
  std::uint64_t requests = 0;
  for (auto _ : state) {
    station::StationOptions options;
    options.settings = settings;
    options.count = players;
    options.endPauseMilliseconds = 0;  // the window's pause is no part of the work
    options.openDevice = devices::OpenDeviceOrTellInUse;
    requests = 0;
    options.recordRun = [&requests](const station::RunRecord& record) {
      if (!record.done) std::abort();
      requests += record.requests;
    };
    QuietDisplay display;
    station::Station station(std::move(options), display);
    for (int i = 1; i <= players; ++i) {
      const std::string name = "sim" + std::to_string(i);
      station.PlayerArrived({name, name, "sim:chip=0x73,latency-us=250", false});
    }
    if (station.Run() != 0) std::abort();
  }
  state.counters["players"] = players;
  state.counters["requests"] = static_cast<double>(requests);
}
BENCHMARK(BM_Station)
    ->Arg(1)
    ->Arg(4)
    ->Arg(10)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kma::bench

BENCHMARK_MAIN();
