#pragma once
// USB mass storage, Bulk-Only Transport: the command block wrapper the host sends before each
// command and the status wrapper the device sends after it. Pure byte layouts, no I/O.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/scsi_device.h"

namespace kma::usb {

inline constexpr std::size_t kCbwBytes = 31;
inline constexpr std::size_t kCswBytes = 13;
inline constexpr std::size_t kLongestCdb = 16;

// What the status wrapper says of the command.
enum class CommandStatus : std::uint8_t { Passed = 0, Failed = 1, PhaseError = 2 };

struct CommandBlock {
  std::uint32_t tag = 0;
  std::uint32_t transferLength = 0;  // bytes the host expects to move in the data phase
  bool dataIn = false;               // device to host; meaningless when transferLength is 0
  std::uint8_t lun = 0;
  std::array<std::uint8_t, kLongestCdb> cdb{};
  std::uint8_t cdbLength = 0;
};

// The wrapper in `bytes`, or nothing when it is not a valid one (wrong length or signature, a
// command block of 0 or more than 16 bytes, reserved bits set): the host then gets no answer.
std::optional<CommandBlock> ParseCommandBlock(std::span<const std::uint8_t> bytes);

// One side's view of a command's data phase: its direction and its length in bytes. A phase of
// no bytes has no direction.
struct DataPhase {
  platform::DataDirection direction = platform::DataDirection::None;
  std::uint32_t length = 0;

  friend bool operator==(const DataPhase&, const DataPhase&) = default;
};

// A data phase of `length` bytes in `direction` (none when the length is 0).
DataPhase MakeDataPhase(platform::DataDirection direction, std::uint32_t length);

// What the host expects, as its command wrapper says.
DataPhase HostDataPhase(const CommandBlock& block);

// How the host's expectation and the device's intent meet: one of the thirteen cases of Bulk-Only
// Transport, numbered as the transport numbers them (1 Hn=Dn, 2 Hn<Di, 3 Hn<Do, 4 Hi>Dn, 5 Hi>Di,
// 6 Hi=Di, 7 Hi<Di, 8 Hi<>Do, 9 Ho>Dn, 10 Ho<>Di, 11 Ho>Do, 12 Ho=Do, 13 Ho<Do).
struct TransportCase {
  int number = 1;
  // The two disagree in direction, or the device would move more than the host expects: the
  // command is not run and the status says phase error (the host then resets the device).
  bool phaseError = false;
  // The bytes of real data the device moves: its intent, or 0 on a phase error. The rest of the
  // host's length is padding (data in) or taken and dropped (data out), and is the residue.
  std::uint32_t deviceBytes = 0;
};

TransportCase ClassifyTransport(DataPhase host, DataPhase device);

// The status wrapper's residue: the part of the host's expected length that did not carry data,
// never more than that length.
std::uint32_t Residue(DataPhase host, std::uint32_t movedBytes);

// The 13-byte status wrapper for the command with `tag`: `residue` bytes of the expected
// transfer were not moved.
std::array<std::uint8_t, kCswBytes> MakeCommandStatus(std::uint32_t tag, std::uint32_t residue,
                                                      CommandStatus status);

}  // namespace kma::usb
