#pragma once
// The Windows SCSI pass-through request block (header for a direct data buffer, a filler and a
// 32-byte sense area), built as bytes so that both word sizes can be checked on any host.
// The Windows back end copies the block of its own word size into its request structure.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/scsi_device.h"

namespace kma::platform {

struct PassThroughLayout {
  std::size_t headerBytes;       // value of the Length field
  std::size_t dataBufferOffset;  // where the buffer address goes
  std::size_t pointerBytes;
  std::size_t senseInfoOffsetField;
  std::size_t cdbOffset;
  std::size_t senseArea;  // offset of the sense area, after the 4-byte filler
  std::size_t totalBytes;
};

// 32-bit Windows: 44-byte header, filler at 44, sense area at 48, 80 bytes in all.
inline constexpr PassThroughLayout kPassThroughLayout32 = {44, 20, 4, 24, 28, 48, 80};
// 64-bit Windows: the buffer pointer is 8-aligned, so the header grows to 56 bytes; the filler
// sits at 56, the sense area at 60, and the block is padded to 96 bytes.
inline constexpr PassThroughLayout kPassThroughLayout64 = {56, 24, 8, 32, 36, 60, 96};

inline constexpr std::size_t kSenseAreaBytes = 32;
inline constexpr std::uint8_t kPassThroughTargetId = 1;

// The whole block for a request: zeroed, then Length, TargetId 1, CdbLength 10, DataIn (1 for
// reads, 0 otherwise), DataTransferLength, TimeOutValue, DataBuffer, SenseInfoOffset and the CDB.
// Integers are little-endian, as on every Windows machine.
std::vector<std::uint8_t> BuildVendorRequest(const ScsiRequest& request,
                                             const PassThroughLayout& layout,
                                             std::uint64_t bufferAddress);

}  // namespace kma::platform
