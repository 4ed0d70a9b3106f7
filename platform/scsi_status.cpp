#include "platform/scsi_status.h"

#include <array>
#include <span>

#include "platform/byte_order.h"
#include "platform/hex_text.h"

namespace kma::platform {
namespace {

constexpr unsigned kStatusGood = 0x00;
constexpr unsigned kStatusConditionMet = 0x04;

struct StatusName {
  std::uint8_t code;
  const char* name;
};
constexpr StatusName kScsiStatusNames[] = {
    {0x00, "GOOD"},          {0x02, "CHECK CONDITION"},      {0x04, "CONDITION MET"},
    {0x08, "BUSY"},          {0x18, "RESERVATION CONFLICT"}, {0x22, "COMMAND TERMINATED"},
    {0x28, "TASK SET FULL"}, {0x30, "ACA ACTIVE"},           {0x40, "TASK ABORTED"},
};

// Indexed by the sense key itself, so the order matters and all 16 values of the four-bit key need
// an entry.
constexpr const char* kSenseKeyNames[] = {
    "NO SENSE",       "RECOVERED ERROR", "NOT READY",      "MEDIUM ERROR",
    "HARDWARE ERROR", "ILLEGAL REQUEST", "UNIT ATTENTION", "DATA PROTECT",
    "BLANK CHECK",    "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
    "EQUAL",          "VOLUME OVERFLOW", "MISCOMPARE",     "COMPLETED",
};

// Sense response codes: fixed format (current, deferred) and descriptor format.
constexpr std::uint8_t kFixedCurrent = 0x70;
constexpr std::uint8_t kFixedDeferred = 0x71;
constexpr std::uint8_t kDescriptorCurrent = 0x72;
constexpr std::uint8_t kDescriptorDeferred = 0x73;

}  // namespace

bool ScsiStatusCompleted(unsigned status) {
  return status == kStatusGood || status == kStatusConditionMet;
}

const char* ScsiStatusName(unsigned status) {
  for (const auto& s : kScsiStatusNames) {
    if (s.code == status) return s.name;
  }
  return "?";
}

std::string HexByte(unsigned value) {
  if (value <= 0xFF) return HexByteText(static_cast<std::uint8_t>(value), HexCase::Lower);
  // A wider status word keeps all its digits.
  std::array<std::uint8_t, 4> bytes{};
  StoreBigEndian(bytes.data(), bytes.size(), value);
  std::span<const std::uint8_t> digits(bytes);
  while (digits.size() > 1 && digits.front() == 0) digits = digits.subspan(1);
  return "0x" + HexBytes(digits, HexCase::Lower);
}

std::string DescribeSense(const std::uint8_t* sense, std::size_t length) {
  if (!sense || length < 1) return {};
  // The top bit is a flag outside the response code: 0xF0 is read as 0x70, fixed format.
  const std::uint8_t response = sense[0] & 0x7F;
  unsigned key = 0;
  unsigned asc = 0;
  unsigned ascq = 0;
  // Byte 13 is the last one read here, hence at least 14 bytes; the descriptor layout ends at byte
  // 3 and needs only 4.
  if ((response == kFixedCurrent || response == kFixedDeferred) && length >= 14) {
    key = sense[2] & 0x0F;
    asc = sense[12];
    ascq = sense[13];
  } else if ((response == kDescriptorCurrent || response == kDescriptorDeferred) && length >= 4) {
    key = sense[1] & 0x0F;
    asc = sense[2];
    ascq = sense[3];
  } else {
    return {};
  }
  std::string text = kSenseKeyNames[key];
  text += ", asc " + HexByte(asc) + " ascq " + HexByte(ascq);
  if (response == kFixedDeferred || response == kDescriptorDeferred) text += ", deferred";
  return text;
}

}  // namespace kma::platform
