#include "platform/disk_serial.h"

namespace kma::platform {

// The Windows build records no serial number yet: a drive letter does not lead to its USB
// device without the Plug-and-Play tree, and a record without one is still whole.
std::string UsbSerialOfDisk(const std::string&) {
  return {};
}

}  // namespace kma::platform
