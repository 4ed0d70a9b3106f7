// Feeds arbitrary device strings to the parsers that read them: the simulated player's options
// and the drive-letter form of a real player's name. A string the parser accepts must pass the
// check that code-built options go through, and (unless it names a flash file, which would touch
// the disk) open a player that answers.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "downloader/device/vendor_commands.h"
#include "platform/linux/drive_names.h"
#include "simulator/simulated_player.h"
#include "simulator/simulator_options.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const auto letter = kma::platform::DriveLetterOfName(text);
  if (letter) Check(*letter >= 'A' && *letter <= 'Z');

  if (!kma::sim::IsSimulatorDeviceString(text)) return 0;
  kma::sim::SimulatorOptions options;
  std::string error;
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
