#include "remover/device_removal.h"

#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "remover/hardware_id.h"

namespace kma::remover {
namespace {

using platform::PropertyRead;

// One device's hardware-ID property, in a zero-filled buffer of the size the system asked for.
struct HardwareIdProperty {
  std::unique_ptr<std::byte[]> buffer;
  std::size_t size = 0;

  std::span<const std::byte> Bytes() const { return {buffer.get(), size}; }
};

// Reads the hardware IDs of the device at index. Nothing when the device has none, when they
// cannot be read, or when no buffer could be had in ALLOCATION_ATTEMPTS tries.
std::optional<HardwareIdProperty> ReadHardwareIdProperty(RemoverSystem& system,
                                                         platform::DeviceList& devices,
                                                         std::uint32_t index) {
  HardwareIdProperty property;
  PropertyRead sizeQuery = devices.ReadHardwareIds(index, {}, property.size);
  for (int attempt = 1;; ++attempt) {
    // Only a size the system reported is worth a buffer; any other answer leaves nothing to read.
    if (sizeQuery != PropertyRead::BufferTooSmall) {
      return std::nullopt;
    }
    property.buffer = system.allocate(property.size);
    if (property.buffer) {
      break;
    }
    system.showMessage(ALLOCATION_ERROR_TEXT);
    if (attempt == ALLOCATION_ATTEMPTS) {
      return std::nullopt;
    }
    sizeQuery = devices.ReadHardwareIds(index, {}, property.size);
  }

  std::size_t used = property.size;
  const std::span<std::byte> buffer(property.buffer.get(), property.size);
  if (devices.ReadHardwareIds(index, buffer, used) != PropertyRead::Read) {
    return std::nullopt;
  }
  return property;
}

}  // namespace

std::unique_ptr<std::byte[]> AllocateZeroed(std::size_t size) {
  return std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[size]());
}

void RemoveDevicesByHardwareId(RemoverSystem& system, std::string_view firstPrefix,
                               std::string_view secondPrefix) {
  const std::unique_ptr<platform::DeviceList> devices = system.devices.ListAllDevices();
  if (!devices) {
    return;
  }
  for (std::uint32_t index = 0; devices->HasDevice(index); ++index) {
    const std::optional<HardwareIdProperty> property =
        ReadHardwareIdProperty(system, *devices, index);
    if (!property) {
      continue;
    }
    for (const std::string& id : HardwareIdTexts(property->Bytes())) {
      system.writeOutput("Compare device ID: [" + id + "]\n");
      if (HardwareIdMatches(firstPrefix, id) || HardwareIdMatches(secondPrefix, id)) {
        // A refused removal is not noticed; the walk goes on with the next device.
        devices->Remove(index);
        break;
      }
    }
  }
}

}  // namespace kma::remover
