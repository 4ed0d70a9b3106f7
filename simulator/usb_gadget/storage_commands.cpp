#include "simulator/usb_gadget/storage_commands.h"

#include <algorithm>
#include <array>

namespace kma::usb {
namespace {

enum Opcode : std::uint8_t {
  kTestUnitReady = 0x00,
  kRequestSense = 0x03,
  kInquiry = 0x12,
  kModeSense6 = 0x1A,
  kStartStopUnit = 0x1B,
  kPreventAllowRemoval = 0x1E,
  kReadCapacity10 = 0x25,
  kRead10 = 0x28,
  kWrite10 = 0x2A,
  kVerify10 = 0x2F,
  kSynchronizeCache10 = 0x35,
  kModeSense10 = 0x5A,
};

constexpr std::size_t kInquiryBytes = 36;
constexpr std::size_t kFixedSenseBytes = 18;
constexpr std::uint8_t kFixedSenseCurrent = 0x70;
constexpr std::uint8_t kRemovableMedium = 0x80;
constexpr std::uint8_t kSpc2 = 0x04;
constexpr std::uint8_t kResponseFormat2 = 0x02;
constexpr std::uint8_t kEvpd = 0x01;

std::uint32_t Big32(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint32_t>(p[at]) << 24 | static_cast<std::uint32_t>(p[at + 1]) << 16 |
         static_cast<std::uint32_t>(p[at + 2]) << 8 | p[at + 3];
}

std::uint16_t Big16(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] << 8 | p[at + 1]);
}

void PutBig32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// `text` in a space-padded field of `width` characters.
void PutPadded(std::uint8_t* field, std::size_t width, const std::string& text) {
  std::fill_n(field, width, ' ');
  std::copy_n(text.begin(), std::min(width, text.size()), field);
}

// The host's allocation length cuts every answer short.
CommandResult Passed(std::vector<std::uint8_t> data, std::size_t allocation) {
  if (data.size() > allocation) data.resize(allocation);
  return {true, std::move(data)};
}

}  // namespace

StorageCommands::StorageCommands(std::uint32_t sectors, DiskIdentity identity, VendorHandler vendor)
    : sectors_(sectors),
      identity_(std::move(identity)),
      vendor_(std::move(vendor)),
      disk_(static_cast<std::size_t>(sectors) * kDiskSectorBytes, 0) {}

CommandResult StorageCommands::Fail(const Sense& sense) {
  sense_ = sense;
  return {false, {}};
}

CommandResult StorageCommands::Execute(std::span<const std::uint8_t> cdb,
                                       std::uint32_t transferLength, bool dataIn,
                                       std::span<const std::uint8_t> dataOut) {
  if (cdb.empty()) return Fail(kInvalidOpcode);
  const std::uint8_t opcode = cdb[0];
  // REQUEST SENSE reports the sense of the command before it; every other command starts clean.
  if (opcode != kRequestSense) sense_ = kNoSense;
  switch (opcode) {
    case kTestUnitReady:
    case kStartStopUnit:
    case kPreventAllowRemoval:
    case kVerify10:
    case kSynchronizeCache10:
      return {};
    case kRequestSense:
      return RequestSense(cdb);
    case kInquiry:
      return Inquiry(cdb);
    case kModeSense6:
      return ModeSense(cdb, false);
    case kModeSense10:
      return ModeSense(cdb, true);
    case kReadCapacity10:
      return ReadCapacity();
    case kRead10:
    case kWrite10:
      if (cdb.size() < 10) return Fail(kInvalidFieldInCdb);
      return ReadWrite(cdb, opcode == kWrite10, dataOut);
    case kVendorOpcode:
      return Vendor(cdb, transferLength, dataIn, dataOut);
    default:
      return Fail(kInvalidOpcode);
  }
}

CommandResult StorageCommands::Inquiry(std::span<const std::uint8_t> cdb) {
  if (cdb.size() < 6 || (cdb[1] & kEvpd) != 0 || cdb[2] != 0) return Fail(kInvalidFieldInCdb);
  std::vector<std::uint8_t> data(kInquiryBytes, 0);
  data[0] = 0x00;  // direct-access block device
  data[1] = kRemovableMedium;
  data[2] = kSpc2;
  data[3] = kResponseFormat2;
  data[4] = static_cast<std::uint8_t>(kInquiryBytes - 5);
  PutPadded(&data[8], 8, identity_.vendor);
  PutPadded(&data[16], 16, identity_.product);
  PutPadded(&data[32], 4, identity_.revision);
  return Passed(std::move(data), Big16(cdb, 3));
}

CommandResult StorageCommands::RequestSense(std::span<const std::uint8_t> cdb) {
  if (cdb.size() < 6) return Fail(kInvalidFieldInCdb);
  std::vector<std::uint8_t> data(kFixedSenseBytes, 0);
  data[0] = kFixedSenseCurrent;
  data[2] = sense_.key;
  data[7] = static_cast<std::uint8_t>(kFixedSenseBytes - 8);
  data[12] = sense_.asc;
  data[13] = sense_.ascq;
  sense_ = kNoSense;
  return Passed(std::move(data), cdb[4]);
}

CommandResult StorageCommands::ModeSense(std::span<const std::uint8_t> cdb, bool tenByte) {
  // A header alone: no block descriptors, no pages, not write-protected. Hosts take that as
  // "no caching page" and go on.
  if (tenByte) {
    if (cdb.size() < 10) return Fail(kInvalidFieldInCdb);
    std::vector<std::uint8_t> data(8, 0);
    data[1] = 6;  // mode data length, the bytes after itself
    return Passed(std::move(data), Big16(cdb, 7));
  }
  if (cdb.size() < 6) return Fail(kInvalidFieldInCdb);
  std::vector<std::uint8_t> data(4, 0);
  data[0] = 3;
  return Passed(std::move(data), cdb[4]);
}

CommandResult StorageCommands::ReadCapacity() {
  std::vector<std::uint8_t> data(8, 0);
  PutBig32(&data[0], sectors_ - 1);
  PutBig32(&data[4], kDiskSectorBytes);
  return {true, std::move(data)};
}

CommandResult StorageCommands::ReadWrite(std::span<const std::uint8_t> cdb, bool write,
                                         std::span<const std::uint8_t> dataOut) {
  const std::uint64_t first = Big32(cdb, 2);
  const std::uint64_t count = Big16(cdb, 7);
  if (first + count > sectors_) return Fail(kLbaOutOfRange);
  const std::size_t offset = static_cast<std::size_t>(first) * kDiskSectorBytes;
  const std::size_t bytes = static_cast<std::size_t>(count) * kDiskSectorBytes;
  if (write) {
    if (dataOut.size() < bytes) return Fail(kInvalidFieldInCdb);
    std::copy_n(dataOut.begin(), bytes, disk_.begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
  }
  const auto begin = disk_.begin() + static_cast<std::ptrdiff_t>(offset);
  return {true, std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(bytes))};
}

CommandResult StorageCommands::Vendor(std::span<const std::uint8_t> cdb,
                                      std::uint32_t transferLength, bool dataIn,
                                      std::span<const std::uint8_t> dataOut) {
  platform::ScsiRequest request;
  if (cdb.size() != request.cdb.size()) return Fail(kInvalidFieldInCdb);
  std::copy(cdb.begin(), cdb.end(), request.cdb.begin());
  std::vector<std::uint8_t> buffer;
  if (transferLength > 0) {
    request.direction = dataIn ? platform::DataDirection::In : platform::DataDirection::Out;
    buffer.assign(transferLength, 0);
    if (!dataIn)
      std::copy_n(dataOut.begin(), std::min(dataOut.size(), buffer.size()), buffer.begin());
    request.buffer = buffer.data();
    request.length = transferLength;
  }
  if (!vendor_ || !vendor_(request)) return Fail(kVendorRequestFailed);
  if (!dataIn) buffer.clear();
  return {true, std::move(buffer)};
}

}  // namespace kma::usb
