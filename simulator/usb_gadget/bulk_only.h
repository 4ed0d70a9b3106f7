#pragma once
// USB mass storage, Bulk-Only Transport: the command block wrapper the host sends before each
// command and the status wrapper the device sends after it. Pure byte layouts, no I/O.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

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

// The 13-byte status wrapper for the command with `tag`: `residue` bytes of the expected
// transfer were not moved.
std::array<std::uint8_t, kCswBytes> MakeCommandStatus(std::uint32_t tag, std::uint32_t residue,
                                                      CommandStatus status);

}  // namespace kma::usb
