/*
 * Settles a command in two steps: Intent gives the device's side of the data phase while the disk
 * is still untouched, and Execute follows only if that side fits the host's. The result is then
 * stretched to the host's length and reported in the status.
 */
#include "simulator/usb_gadget/command_reply.h"

#include <algorithm>

namespace kma::usb {

CommandReply AnswerCommand(StorageCommands& commands, const CommandBlock& block,
                           std::span<const std::uint8_t> dataOut) {
  const std::span<const std::uint8_t> cdb(block.cdb.data(), block.cdbLength);
  const DataPhase host = HostDataPhase(block);
  CommandReply reply;
  reply.transport = ClassifyTransport(host, commands.Intent(cdb));
  const bool hostReads = host.direction == platform::DataDirection::In;
  if (reply.transport.phaseError) {
    if (hostReads) reply.dataIn.assign(host.length, 0);
    reply.status = MakeCommandStatus(block.tag, host.length, CommandStatus::PhaseError);
    return reply;
  }
  CommandResult result = commands.Execute(cdb, dataOut);
  std::uint32_t moved = 0;
  if (hostReads) {
    // Counted before the move below empties the result. If the host expects 255 bytes and an
    // INQUIRY yields 36, moved is 36, 219 zeros follow and the residue is 219.
    moved = static_cast<std::uint32_t>(std::min<std::size_t>(result.dataIn.size(), host.length));
    reply.dataIn = std::move(result.dataIn);
    reply.dataIn.resize(host.length, 0);
  } else if (host.direction == platform::DataDirection::Out) {
    moved = result.dataOutUsed;
  }
  reply.status = MakeCommandStatus(block.tag, Residue(host, moved),
                                   result.passed ? CommandStatus::Passed : CommandStatus::Failed);
  return reply;
}

}  // namespace kma::usb
