#pragma once
// What a FunctionFS function writes to its ep0 before the host may see it: the interface and
// endpoint descriptors (full and high speed) and the strings. Pure byte layouts.

#include <cstdint>
#include <string>
#include <vector>

namespace kma::usb {

// The endpoint files FunctionFS makes, in the order the descriptors list the endpoints.
inline constexpr const char* kBulkInFile = "ep1";
inline constexpr const char* kBulkOutFile = "ep2";

// One mass-storage interface (SCSI transparent command set, Bulk-Only Transport) with a bulk-in
// and a bulk-out endpoint, for full speed (64-byte packets) and high speed (512).
std::vector<std::uint8_t> MassStorageDescriptors();

// The strings block: US English, one string, the interface's name.
std::vector<std::uint8_t> InterfaceStrings(const std::string& interfaceName);

}  // namespace kma::usb
