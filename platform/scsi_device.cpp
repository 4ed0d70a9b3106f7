/*
 * Maps a data direction to a fixed lowercase word; a value outside the enum also gives "none".
 */
#include "platform/scsi_device.h"

namespace kma::platform {

const char* DirectionName(DataDirection direction) {
  switch (direction) {
    case DataDirection::In:
      return "in";
    case DataDirection::Out:
      return "out";
    case DataDirection::None:
      break;
  }
  return "none";
}

}  // namespace kma::platform
