#pragma once
// The SCSI pass-through channel to one opened player. One real back end per OS
// (Linux SG_IO, Windows IOCTL_SCSI_PASS_THROUGH_DIRECT); the simulated player speaks it too.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kma::platform {

enum class DataDirection : std::uint8_t { None, In, Out };

const char* DirectionName(DataDirection direction);  // "none", "in", "out"

struct ScsiRequest {
  std::array<std::uint8_t, 10> cdb{};
  DataDirection direction = DataDirection::None;
  std::uint8_t* buffer = nullptr;  // length bytes; null when there is no data phase
  std::uint32_t length = 0;
  std::uint32_t timeoutSeconds = 0;
  // Whether the request block points the device at its sense area (the commands that carry
  // data, and SetBlockTag). Only the Windows request block shows it.
  bool senseArea = false;
};

class ScsiDevice {
 public:
  virtual ~ScsiDevice() = default;

  // Sends one request and waits until it finishes or times out. Returns 1 when the request
  // completed: the host and the driver carried it and the data phase moved the whole buffer,
  // whatever status the device answered with (an error status stays in LastDiagnostics). 0 when
  // it did not; a read that did not complete leaves the caller's buffer as it was.
  virtual int Send(const ScsiRequest& request) = 0;

  // Releases the device. Later requests return 0. Calling it again does nothing.
  virtual void Close() = 0;

  // What the last request returned (status bytes, sense, residual), for diagnostics only.
  virtual std::string LastDiagnostics() const { return {}; }

  // What went wrong when the device was closed, or nothing: a simulated player keeps its flash
  // in a file, which may fail to be saved.
  virtual std::string CloseError() const { return {}; }
};

// The job's channel to its player. Shared, since a trace or a test may look at the same device;
// Close() releases the device itself whoever still holds the pointer.
using DeviceHandle = std::shared_ptr<ScsiDevice>;

}  // namespace kma::platform
