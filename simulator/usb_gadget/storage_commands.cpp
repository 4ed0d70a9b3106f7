/*
 * Emulates a removable SCSI disk held in memory. Intent tells which data phase a command wants
 * without changing anything; Execute runs the command and returns its data or a failure. Both use
 * DataOf and CheckRange, so the announced phase agrees with what the command then does. Commands
 * with the vendor opcode go to a callback. What lasts between commands is the disk's bytes, the
 * medium and removal flags, and the sense, which Fail stores for the next REQUEST SENSE.
 */
#include "simulator/usb_gadget/storage_commands.h"

#include <algorithm>

#include "downloader/device/vendor_commands.h"
#include "platform/byte_order.h"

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
// SPC-2: its mandatory answers are all here, the vital product data pages 00h and 83h included.
constexpr std::uint8_t kSpc2 = 0x04;
constexpr std::uint8_t kResponseFormat2 = 0x02;
constexpr std::uint8_t kEvpd = 0x01;
constexpr std::uint8_t kBytCheck = 0x02;

// Vital product data pages.
constexpr std::uint8_t kSupportedPages = 0x00;
constexpr std::uint8_t kUnitSerialNumber = 0x80;
constexpr std::uint8_t kDeviceIdentification = 0x83;
constexpr std::uint8_t kCodeSetAscii = 0x02;
constexpr std::uint8_t kDesignatorT10VendorId = 0x01;  // association: the logical unit

// Mode pages and page controls.
constexpr std::uint8_t kCachingPage = 0x08;
constexpr std::uint8_t kAllPages = 0x3F;
constexpr std::uint8_t kCachingPageLength = 0x12;  // the bytes after the page's first two
constexpr std::uint8_t kSavedValues = 3;

// START STOP UNIT's bits: load or eject, and start.
constexpr std::uint8_t kLoadEject = 0x02;
constexpr std::uint8_t kStart = 0x01;

// SCSI fields are big-endian.
std::uint32_t Big32(std::span<const std::uint8_t> p, std::size_t at) {
  return platform::LoadBigEndian(&p[at], 4);
}

std::uint16_t Big16(std::span<const std::uint8_t> p, std::size_t at) {
  return static_cast<std::uint16_t>(platform::LoadBigEndian(&p[at], 2));
}

void PutBig32(std::uint8_t* p, std::uint32_t value) {
  platform::StoreBigEndian(p, 4, value);
}

void PutBig16(std::uint8_t* p, std::size_t value) {
  platform::StoreBigEndian(p, 2, static_cast<std::uint32_t>(value));
}

// `text` in a space-padded field of `width` characters.
void PutPadded(std::uint8_t* field, std::size_t width, const std::string& text) {
  // The spaces go in first, so a short text leaves the rest of the field padded; a longer one is
  // cut at the width, with no terminator.
  std::fill_n(field, width, ' ');
  std::copy_n(text.begin(), std::min(width, text.size()), field);
}

// Copies the command into the fixed array that the vendor code takes. Both callers check for
// exactly 10 bytes before they use it.
std::array<std::uint8_t, 10> VendorCdb(std::span<const std::uint8_t> cdb) {
  std::array<std::uint8_t, 10> bytes{};
  std::copy_n(cdb.begin(), std::min(cdb.size(), bytes.size()), bytes.begin());
  return bytes;
}

}  // namespace

// The disk starts out all zeros. The sector count is widened before the multiplication, so that
// with a 64-bit size_t the byte count does not wrap at 32 bits.
StorageCommands::StorageCommands(std::uint32_t sectors, DiskIdentity identity, VendorHandler vendor)
    : sectors_(sectors),
      identity_(std::move(identity)),
      vendor_(std::move(vendor)),
      disk_(static_cast<std::size_t>(sectors) * kDiskSectorBytes, 0) {}

// The result says only that the command failed; the reason waits in sense_ until REQUEST SENSE
// fetches it or another command clears it.
CommandResult StorageCommands::Fail(const Sense& sense) {
  sense_ = sense;
  return {false, {}, 0};
}

// Works out the data phase from the command and the present state. A command that will be refused
// gets an empty phase, and the reason is left for Execute to record: this method is const and
// cannot set the sense.
DataPhase StorageCommands::Intent(std::span<const std::uint8_t> cdb) const {
  using platform::DataDirection;
  if (cdb.empty()) return {};
  switch (cdb[0]) {
    case kRequestSense:
      if (cdb.size() < 6) return {};
      // The host's allocation length caps the 18 bytes of sense: 252 gives 18, 8 gives 8.
      // RequestSense cuts its data the same way.
      return MakeDataPhase(DataDirection::In, static_cast<std::uint32_t>(
                                                  std::min<std::size_t>(cdb[4], kFixedSenseBytes)));
    case kInquiry:
    case kModeSense6:
    case kModeSense10: {
      const Answer answer = DataOf(cdb);
      if (answer.refusal != kNoSense) return {};
      return MakeDataPhase(DataDirection::In, static_cast<std::uint32_t>(answer.data.size()));
    }
    case kReadCapacity10:
      return mediumPresent_ ? MakeDataPhase(DataDirection::In, 8) : DataPhase{};
    case kRead10:
    case kWrite10:
    case kVerify10: {
      if (CheckRange(cdb) != kNoSense) return {};
      const std::uint32_t bytes = Big16(cdb, 7) * kDiskSectorBytes;
      if (cdb[0] == kRead10) return MakeDataPhase(DataDirection::In, bytes);
      // Without the byte-check bit, VERIFY compares nothing with the host's data, so no data phase
      // is wanted.
      if (cdb[0] == kVerify10 && (cdb[1] & kBytCheck) == 0) return {};
      return MakeDataPhase(DataDirection::Out, bytes);
    }
    case kVendorOpcode: {
      if (cdb.size() != 10) return {};
      const auto op = DecodeVendorOp(VendorCdb(cdb));
      if (!op) return {};
      const VendorCommandInfo& info = CommandInfo(*op);
      return MakeDataPhase(info.direction, info.dataLength);
    }
    default:
      return {};
  }
}

CommandResult StorageCommands::Execute(std::span<const std::uint8_t> cdb,
                                       std::span<const std::uint8_t> dataOut) {
  if (cdb.empty()) return Fail(kInvalidOpcode);
  const std::uint8_t opcode = cdb[0];
  // REQUEST SENSE reports the sense of the command before it; every other command starts clean.
  if (opcode != kRequestSense) sense_ = kNoSense;
  switch (opcode) {
    case kTestUnitReady:
    case kSynchronizeCache10:
      // Writes land in disk_ at once, so a synchronize has nothing to flush and, like TEST UNIT
      // READY, only reports whether the medium is there.
      if (!mediumPresent_) return Fail(kMediumNotPresent);
      return {};
    case kPreventAllowRemoval:
      if (cdb.size() < 6) return Fail(kInvalidFieldInCdb);
      // StartStop consults this flag before it ejects; a command with the bit clear allows removal
      // again.
      removalPrevented_ = (cdb[4] & 0x01) != 0;
      return {};
    case kStartStopUnit:
      return StartStop(cdb);
    case kRequestSense:
      return RequestSense(cdb);
    case kInquiry:
    case kModeSense6:
    case kModeSense10: {
      // No check of the medium here: INQUIRY and MODE SENSE describe the device and are answered
      // after an eject too.
      Answer answer = DataOf(cdb);
      if (answer.refusal != kNoSense) return Fail(answer.refusal);
      return {true, std::move(answer.data), 0};
    }
    case kReadCapacity10:
      return ReadCapacity();
    case kRead10:
    case kWrite10:
    case kVerify10:
      return ReadWrite(cdb, opcode, dataOut);
    case kVendorOpcode:
      return Vendor(cdb, dataOut);
    default:
      return Fail(kInvalidOpcode);
  }
}

// Shared by Intent and Execute, so both see the same length and the same refusal. The command must
// not be empty and must be one of the three opcodes they pass: whatever is neither INQUIRY nor
// MODE SENSE(10) is handled as MODE SENSE(6).
StorageCommands::Answer StorageCommands::DataOf(std::span<const std::uint8_t> cdb) const {
  const bool inquiry = cdb[0] == kInquiry;
  const bool tenByte = cdb[0] == kModeSense10;
  // This also covers the fixed offsets that InquiryData and ModeSenseData read without a check of
  // their own.
  if (cdb.size() < (tenByte ? 10u : 6u)) return {kInvalidFieldInCdb, {}};
  Answer answer = inquiry ? InquiryData(cdb) : ModeSenseData(cdb, tenByte);
  // The host's allocation length cuts every answer short.
  const std::size_t allocation = inquiry ? Big16(cdb, 3) : tenByte ? Big16(cdb, 7) : cdb[4];
  // The cut comes after the length fields are filled in, so they still tell the full size. A MODE
  // SENSE(6) answer of 24 bytes cut to 4 still begins with 23, and the host can ask again for the
  // rest.
  if (answer.data.size() > allocation) answer.data.resize(allocation);
  return answer;
}

StorageCommands::Answer StorageCommands::InquiryData(std::span<const std::uint8_t> cdb) const {
  std::vector<std::uint8_t> data;
  if ((cdb[1] & kEvpd) == 0) {
    // A page code has meaning only with the EVPD bit set, so a standard inquiry that names one is
    // refused.
    if (cdb[2] != 0) return {kInvalidFieldInCdb, {}};
    data.assign(kInquiryBytes, 0);
    data[0] = 0x00;  // direct-access block device
    data[1] = kRemovableMedium;
    data[2] = kSpc2;
    data[3] = kResponseFormat2;
    // The additional length counts the bytes after this one: 36 - 5 = 31.
    data[4] = static_cast<std::uint8_t>(kInquiryBytes - 5);
    PutPadded(&data[8], 8, identity_.vendor);
    PutPadded(&data[16], 16, identity_.product);
    PutPadded(&data[32], 4, identity_.revision);
    return {kNoSense, std::move(data)};
  }
  const std::uint8_t page = cdb[2];
  data = {0x00, page, 0, 0};
  if (page == kSupportedPages) {
    data.insert(data.end(), {kSupportedPages, kUnitSerialNumber, kDeviceIdentification});
  } else if (page == kUnitSerialNumber) {
    data.insert(data.end(), identity_.serial.begin(), identity_.serial.end());
  } else if (page == kDeviceIdentification) {
    // One designator: the T10 vendor identification followed by the product and the serial
    // number, which together name this unit.
    std::vector<std::uint8_t> id(8 + 16, ' ');
    PutPadded(&id[0], 8, identity_.vendor);
    PutPadded(&id[8], 16, identity_.product);
    id.insert(id.end(), identity_.serial.begin(), identity_.serial.end());
    // The designator's length is a single byte and counts vendor, product and serial: a
    // 12-character serial gives 24 + 12 = 36.
    data.insert(data.end(),
                {kCodeSetAscii, kDesignatorT10VendorId, 0, static_cast<std::uint8_t>(id.size())});
    data.insert(data.end(), id.begin(), id.end());
  } else {
    return {kInvalidFieldInCdb, {}};
  }
  // The page length leaves out the four-byte header: the list of supported pages is 7 bytes long
  // and says 3.
  PutBig16(&data[2], data.size() - 4);
  return {kNoSense, std::move(data)};
}

StorageCommands::Answer StorageCommands::ModeSenseData(std::span<const std::uint8_t> cdb,
                                                       bool tenByte) const {
  // The top two bits choose the kind of values and the low six the page: 0x08 asks for the current
  // caching page, 0xC8 for its saved values, which are refused.
  const std::uint8_t control = cdb[2] >> 6;
  const std::uint8_t page = cdb[2] & 0x3F;
  const std::uint8_t subpage = cdb[3];
  if (control == kSavedValues) return {kSavingParametersNotSupported, {}};
  // The caching page alone: the RAM disk writes through (WCE 0), and nothing in it can be
  // changed, so current, changeable and default values are all zero. A host that finds it asks
  // nothing more of a disk at attach.
  if ((page != kCachingPage && page != kAllPages) || (subpage != 0 && subpage != 0xFF) ||
      (subpage == 0xFF && page != kAllPages)) {
    // Subpage 0xFF means all subpages and is taken only with page 0x3F; 0x08 with 0xFF ends here.
    return {kInvalidFieldInCdb, {}};
  }
  std::vector<std::uint8_t> caching(2 + kCachingPageLength, 0);
  caching[0] = kCachingPage;
  caching[1] = kCachingPageLength;
  // Header: mode data length, medium type 0, not write-protected, no block descriptors.
  std::vector<std::uint8_t> data(tenByte ? 8 : 4, 0);
  data.insert(data.end(), caching.begin(), caching.end());
  // The length field does not count itself. The page is 20 bytes, so the short form of 4 + 20 = 24
  // says 23, and the long form of 8 + 20 = 28 says 26.
  if (tenByte) {
    PutBig16(&data[0], data.size() - 2);
  } else {
    data[0] = static_cast<std::uint8_t>(data.size() - 1);
  }
  return {kNoSense, std::move(data)};
}

CommandResult StorageCommands::RequestSense(std::span<const std::uint8_t> cdb) {
  if (cdb.size() < 6) return Fail(kInvalidFieldInCdb);
  std::vector<std::uint8_t> data(kFixedSenseBytes, 0);
  data[0] = kFixedSenseCurrent;
  data[2] = sense_.key;
  // Counts the bytes after the first eight: 18 - 8 = 10.
  data[7] = static_cast<std::uint8_t>(kFixedSenseBytes - 8);
  data[12] = sense_.asc;
  data[13] = sense_.ascq;
  // A sense is reported once: a second REQUEST SENSE right after this one finds no sense, even if
  // the host's allocation length cut the first answer short.
  sense_ = kNoSense;
  data.resize(std::min<std::size_t>(data.size(), cdb[4]));
  return {true, std::move(data), 0};
}

CommandResult StorageCommands::StartStop(std::span<const std::uint8_t> cdb) {
  if (cdb.size() < 6) return Fail(kInvalidFieldInCdb);
  const std::uint8_t bits = cdb[4];
  // A power condition (the high four bits) leaves loading and ejecting alone.
  if ((bits & 0xF0) != 0 || (bits & kLoadEject) == 0) return {};
  // Of the low two bits, 3 loads the medium, 2 ejects it, and 1 or 0 has already returned with
  // nothing changed.
  if ((bits & kStart) != 0) {
    mediumPresent_ = true;
    return {};
  }
  // Prevention holds back only the eject; a load above goes through regardless.
  if (removalPrevented_) return Fail(kMediumRemovalPrevented);
  // The flag alone changes: disk_ keeps its bytes, and a later load brings the same contents back.
  mediumPresent_ = false;
  return {};
}

CommandResult StorageCommands::ReadCapacity() {
  if (!mediumPresent_) return Fail(kMediumNotPresent);
  std::vector<std::uint8_t> data(8, 0);
  // The answer holds the address of the last sector, not their number: a disk of 1000 sectors
  // reports 999.
  PutBig32(&data[0], sectors_ - 1);
  PutBig32(&data[4], kDiskSectorBytes);
  return {true, std::move(data), 0};
}

// Tells why a block command cannot run, or kNoSense when it can. A missing medium is reported
// before a malformed command or a bad range. After kNoSense the caller may read the address and
// count fields and index the disk with them.
Sense StorageCommands::CheckRange(std::span<const std::uint8_t> cdb) const {
  if (!mediumPresent_) return kMediumNotPresent;
  if (cdb.size() < 10) return kInvalidFieldInCdb;
  const std::uint64_t first = Big32(cdb, 2);
  const std::uint64_t count = Big16(cdb, 7);
  // The sum is taken in 64 bits: sector 0xFFFFFFFF with a count of 1 gives 0x100000000 and is
  // refused, where 32 bits would wrap to 0. A count of 0 passes even at the sector just past the
  // end.
  if (first + count > sectors_) return kLbaOutOfRange;
  return kNoSense;
}

CommandResult StorageCommands::ReadWrite(std::span<const std::uint8_t> cdb, std::uint8_t opcode,
                                         std::span<const std::uint8_t> dataOut) {
  // Must come before the iterators below are formed, since it is what keeps them within the disk.
  const Sense refusal = CheckRange(cdb);
  if (refusal != kNoSense) return Fail(refusal);
  const DataPhase phase = Intent(cdb);
  const auto begin = disk_.begin() + static_cast<std::ptrdiff_t>(Big32(cdb, 2)) * kDiskSectorBytes;
  const auto bytes = static_cast<std::ptrdiff_t>(Big16(cdb, 7)) * kDiskSectorBytes;
  if (opcode == kRead10) return {true, std::vector<std::uint8_t>(begin, begin + bytes), 0};
  // A WRITE or VERIFY of 0 blocks also ends here as a success, because MakeDataPhase gives a zero
  // length no direction.
  if (phase.direction != platform::DataDirection::Out) return {};  // VERIFY of the medium alone
  // The copy and the comparison read the full length from dataOut, so a short buffer is refused
  // before the disk is touched; surplus bytes are ignored.
  if (dataOut.size() < phase.length) return Fail(kInvalidFieldInCdb);
  if (opcode == kWrite10) {
    std::copy_n(dataOut.begin(), bytes, begin);
  } else if (!std::equal(begin, begin + bytes, dataOut.begin())) {
    return Fail(kMiscompare);
  }
  return {true, {}, phase.length};
}

// Wraps the command as a ScsiRequest, passes it to the callback and turns the callback's answer
// into a result and, on failure, a sense.
CommandResult StorageCommands::Vendor(std::span<const std::uint8_t> cdb,
                                      std::span<const std::uint8_t> dataOut) {
  if (cdb.size() != 10) return Fail(kInvalidFieldInCdb);
  platform::ScsiRequest request;
  request.cdb = VendorCdb(cdb);
  // An unknown sub-command is not refused here: it reaches the callback with the request's default
  // time-out and no buffer, as Intent gives it no data phase.
  if (const auto op = DecodeVendorOp(request.cdb)) {
    request.timeoutSeconds = CommandInfo(*op).timeoutSeconds;
  }
  const DataPhase phase = Intent(cdb);
  std::vector<std::uint8_t> buffer(phase.length, 0);
  if (phase.direction == platform::DataDirection::Out) {
    if (dataOut.size() < phase.length) return Fail(kInvalidFieldInCdb);
    std::copy_n(dataOut.begin(), phase.length, buffer.begin());
  }
  // Without data, the request keeps its default direction, buffer and length.
  if (phase.length > 0) {
    request.direction = phase.direction;
    request.buffer = buffer.data();
    request.length = phase.length;
  }
  // With no callback set, the command counts as not completed and fails with the sense its
  // sub-command calls for.
  const VendorAnswer answer = vendor_ ? vendor_(request) : VendorAnswer::NotCompleted;
  if (answer == VendorAnswer::NotCompleted) return Fail(SenseForFailedVendorRequest(request.cdb));
  CommandResult result;
  // The request did run, so its data phase still counts: the failed result is given the data or
  // the used length below, unlike the early return above.
  if (answer == VendorAnswer::CompletedWithError) {
    result = Fail(SenseForFailedVendorRequest(request.cdb));
  }
  // The request points into this buffer, so it may be moved out only now that the callback has
  // returned.
  if (phase.direction == platform::DataDirection::In) result.dataIn = std::move(buffer);
  if (phase.direction == platform::DataDirection::Out) result.dataOutUsed = phase.length;
  return result;
}

}  // namespace kma::usb
