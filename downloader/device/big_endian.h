#pragma once
// Device data is big-endian: command arguments, kernel-block tables and checksums, image
// checksums. The helpers are the platform's (platform/byte_order.h), named here for the core.

#include "platform/byte_order.h"

namespace kma {

using platform::LoadBigEndian;
using platform::StoreBigEndian;

}  // namespace kma
