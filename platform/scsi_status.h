#pragma once
// What a SCSI device's answer says, in words, for every pass-through back end: the status byte
// and the sense data. No system call and no OS type here.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kma::platform {

// GOOD and CONDITION MET end a request that did what it was asked; every other status says it
// did not.
bool ScsiStatusCompleted(unsigned status);

// "GOOD", "CHECK CONDITION", ...; "?" for a code this does not know.
const char* ScsiStatusName(unsigned status);

// The device's sense data in words: "ILLEGAL REQUEST, asc 0x20 ascq 0x00". Empty when there is
// none or its response code is not one this knows.
std::string DescribeSense(const std::uint8_t* sense, std::size_t length);

// "0x1f": one byte as the diagnostics show it.
std::string HexByte(unsigned value);

}  // namespace kma::platform
