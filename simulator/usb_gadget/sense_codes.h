#pragma once
// The sense data the player's disk leaves for the next REQUEST SENSE: the standard answers, and
// the sense of a vendor request the player failed, chosen by what the request does.

#include <array>
#include <cstdint>

namespace kma::usb {

// Fixed-format sense data: key, additional sense code and its qualifier.
struct Sense {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;

  friend bool operator==(const Sense&, const Sense&) = default;
};

inline constexpr Sense kNoSense{};
inline constexpr Sense kMediumNotPresent{0x02, 0x3A, 0x00};
inline constexpr Sense kUnrecoveredReadError{0x03, 0x11, 0x00};
inline constexpr Sense kWriteError{0x03, 0x0C, 0x00};
inline constexpr Sense kEraseFailure{0x03, 0x51, 0x00};
inline constexpr Sense kFormatCommandFailed{0x03, 0x31, 0x01};
inline constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr Sense kLbaOutOfRange{0x05, 0x21, 0x00};
inline constexpr Sense kInvalidFieldInCdb{0x05, 0x24, 0x00};
inline constexpr Sense kSavingParametersNotSupported{0x05, 0x39, 0x00};
inline constexpr Sense kMediumRemovalPrevented{0x05, 0x53, 0x02};
inline constexpr Sense kMiscompare{0x0E, 0x1D, 0x00};

// The sense of a vendor request (`cdb`, 10 bytes) that the player did not complete, or completed
// with an error status. Always a MEDIUM ERROR for the seven commands, chosen by what the command
// does to the flash; INVALID FIELD IN CDB for a sub-command that is none of them.
Sense SenseForFailedVendorRequest(const std::array<std::uint8_t, 10>& cdb);

}  // namespace kma::usb
