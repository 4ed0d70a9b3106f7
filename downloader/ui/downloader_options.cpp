#include "downloader/ui/downloader_options.h"

#include "kma_version.h"
#include "simulator/simulator_options.h"

namespace kma::ui {

std::string DownloaderVersionText() {
  return std::string("Downloader ") + kProjectVersion;
}

bool ParseDownloaderOptions(const std::vector<std::string>& arguments, DownloaderOptions& options,
                            std::string& error) {
  constexpr std::string_view kSimulate = "--simulate";
  options = DownloaderOptions{};
  for (const std::string& argument : arguments) {
    std::string device;
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    if (argument == "--version") {
      options.version = true;
      continue;
    }
    if (argument == kSimulate) {
      device = kDefaultSimulatedPlayer;
    } else if (argument.starts_with(std::string(kSimulate) + "=")) {
      device = argument.substr(kSimulate.size() + 1);
    } else {
      error = "unknown argument: " + argument;
      return false;
    }
    if (options.simulate) {
      error = "--simulate given twice";
      return false;
    }
    sim::SimulatorOptions simulator;
    std::string reason;
    if (!sim::IsSimulatorDeviceString(device) ||
        !sim::ParseSimulatorOptions(device, simulator, reason)) {
      error =
          "--simulate: not a simulated player: " + device + (reason.empty() ? "" : ": ") + reason;
      return false;
    }
    options.simulate = device;
  }
  return true;
}

}  // namespace kma::ui
