#pragma once
// One command over Bulk-Only Transport, without the USB: the host's expectation from the command
// wrapper meets the disk's intent (the thirteen cases), the command runs unless the two disagree,
// and what the device sends back comes out as bytes.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "simulator/usb_gadget/bulk_only.h"
#include "simulator/usb_gadget/storage_commands.h"

namespace kma::usb {

struct CommandReply {
  TransportCase transport;
  // The data phase to the host: exactly the length it expects when it expects data in (padded
  // with zeros after the answer, so that no short packet ends it early); empty otherwise.
  std::vector<std::uint8_t> dataIn;
  std::array<std::uint8_t, kCswBytes> status{};
};

// Answers the command of `block`. `dataOut` is what the host sent in a data-out phase (the device
// takes the host's whole length and drops what the command does not use). A phase error runs
// nothing and says so in the status; otherwise the residue is the part of the host's length that
// carried no data.
CommandReply AnswerCommand(StorageCommands& commands, const CommandBlock& block,
                           std::span<const std::uint8_t> dataOut);

}  // namespace kma::usb
