#pragma once
// The system's Plug-and-Play device list, as the device-installation functions (SetupAPI) show
// it: every device of every class, plugged in at the moment or not, addressed by its index in
// one snapshot of the list.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kma::platform {

enum class PropertyRead : std::uint8_t {
  Read,            // the buffer holds the property; requiredBytes says how much of it is used
  BufferTooSmall,  // nothing written; requiredBytes says how big the buffer must be
  NoSuchProperty,  // the device has no such property (the system's ERROR_INVALID_DATA)
  Failed,          // any other failure; nothing written, requiredBytes unchanged
};

class DeviceList {
 public:
  // Destroying the list releases the system's snapshot.
  virtual ~DeviceList() = default;

  // True when the list has a device at index; false for every index after the last.
  virtual bool HasDevice(std::uint32_t index) = 0;

  // Reads the hardware IDs of the device at index: a multi-string of UTF-16 texts in the
  // system's byte order, each ended by a zero unit, the list ended by an empty text. An empty
  // buffer only asks for the size.
  virtual PropertyRead ReadHardwareIds(std::uint32_t index, std::span<std::byte> buffer,
                                       std::size_t& requiredBytes) = 0;

  // Removes the device at index from the system through its class installer (DIF_REMOVE). The
  // list keeps its indices. False when the installer refuses.
  virtual bool Remove(std::uint32_t index) = 0;
};

class DeviceManager {
 public:
  virtual ~DeviceManager() = default;

  // A snapshot of every device of every class, present or not. Null when the system gives none.
  virtual std::unique_ptr<DeviceList> ListAllDevices() = 0;
};

}  // namespace kma::platform
