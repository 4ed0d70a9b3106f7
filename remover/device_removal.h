#pragma once
// Takes the player out of the Plug-and-Play device list: every device, present or not, one of
// whose hardware IDs begins with one of the two configured prefixes.

#include <string_view>

#include "remover/remover_system.h"

namespace kma::remover {

// How many times the walk asks for a buffer for one device's hardware IDs before it passes the
// device over; each failure shows ALLOCATION_ERROR_TEXT once.
inline constexpr int ALLOCATION_ATTEMPTS = 3;
inline constexpr std::string_view ALLOCATION_ERROR_TEXT = "error";

// Walks every device of every class. Writes one "Compare device ID: [id]\n" line per hardware
// ID it compares and removes each device whose ID matches firstPrefix or secondPrefix (tried in
// that order), at most once, stopping at its first matching ID. Empty prefixes match nothing.
// Failures are not reported: a device that cannot be read is passed over, a refused removal is
// not noticed.
void RemoveDevicesByHardwareId(RemoverSystem& system, std::string_view firstPrefix,
                               std::string_view secondPrefix);

}  // namespace kma::remover
