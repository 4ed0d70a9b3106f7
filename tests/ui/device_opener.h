#pragma once
// What a test's window opens when Start is pressed: the simulated players named by the device
// paths, each kept for the test to look at, behind a gate when the test asks for one.

#include <memory>
#include <string>
#include <vector>

#include "downloader/ui/tool_dlg.h"
#include "simulator/simulated_player.h"
#include "tests/ui/gated_device.h"

namespace kma::test {

struct DeviceOpenings {
  std::vector<std::string> names;
  std::vector<std::shared_ptr<sim::SimulatedPlayer>> players;
  std::shared_ptr<GatedDevice> gate;  // the last device opened behind a gate
  bool gated = false;                 // open the next devices behind a gate

  ui::DeviceOpener Opener() {
    return [this](const std::string& name, std::string& error) -> platform::DeviceHandle {
      names.push_back(name);
      std::shared_ptr<sim::SimulatedPlayer> player = sim::OpenSimulatedPlayer(name, error);
      if (!player) return nullptr;
      players.push_back(player);
      if (!gated) return player;
      gate = std::make_shared<GatedDevice>(player);
      return gate;
    };
  }
};

}  // namespace kma::test
