// Child process of the single-instance tests.
//   kma_instance_helper claim NAME              claims the mark and ends at once
//   kma_instance_helper hold NAME READY QUIT    claims it, sets the event READY, and keeps it
//                                               until the event QUIT is set (a minute at most)
// The exit code is 10 + the InstanceClaim; 64 for a wrong command line.

#include <windows.h>

#include <memory>
#include <string>

#include "platform/single_instance.h"

namespace {

constexpr int kClaimBase = 10;
constexpr int kUsage = 64;
constexpr DWORD kLongestHold = 60000;

}  // namespace

int main(int argc, char** argv) {
  using kma::platform::InstanceClaim;
  const std::string command = argc > 1 ? argv[1] : "";
  const bool hold = command == "hold" && argc == 5;
  if (!hold && !(command == "claim" && argc == 3)) return kUsage;

  std::unique_ptr<kma::platform::InstanceMark> mark;
  std::string error;
  const InstanceClaim claim = kma::platform::ClaimSingleInstance(argv[2], mark, error);
  if (hold && claim == InstanceClaim::Acquired) {
    const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    const HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
    if (ready == nullptr || quit == nullptr) return kUsage;
    SetEvent(ready);
    WaitForSingleObject(quit, kLongestHold);
  }
  return kClaimBase + static_cast<int>(claim);
}
