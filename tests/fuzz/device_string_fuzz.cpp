// Feeds arbitrary device strings to the parsers that read them: the simulated player's options
// and the grammar of every device name. A string the parser accepts must pass the
// check that code-built options go through, and (unless it names a flash file, which would touch
// the disk) open a player that answers.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "downloader/device/vendor_commands.h"
#include "platform/device_name.h"
#include "simulator/simulated_player.h"
#include "simulator/simulator_options.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string error;
  const auto name = kma::platform::ParseDeviceName(text, error);
  Check(name.has_value() != text.empty());
  if (!name) return 0;
  using kma::platform::DeviceNameKind;
  Check((name->kind == DeviceNameKind::DriveLetter) == (name->letter != 0));
  if (name->kind == DeviceNameKind::DriveLetter) Check(name->letter >= 'A' && name->letter <= 'Z');

  if (name->kind != DeviceNameKind::Simulated) return 0;
  kma::sim::SimulatorOptions options;
  if (!kma::sim::ParseSimulatorOptions(text, options, error)) {
    Check(!error.empty());
    return 0;
  }
  std::string check;
  Check(kma::sim::ValidateSimulatorOptions(options, check));
  if (!options.flashFile.empty()) return 0;
  // Unplugged players and slow ones are still players; a slow one is not worth the wait here.
  options.faults.latencyMicroseconds = 0;
  auto player = kma::sim::OpenSimulatedPlayer(options, error);
  Check(player != nullptr);
  std::uint8_t reply[2] = {0, 0};
  player->Send(kma::MakeVendorRequest(kma::VendorOp::ReadId, 0, reply));
  return 0;
}
