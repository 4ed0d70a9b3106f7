/*
 * Lays a SCSI request out as the bytes of a pass-through block, field by field at the layout's
 * offsets, so that nothing depends on the struct packing or word size of the building compiler.
 */
#include "platform/pass_through_request.h"

namespace kma::platform {
namespace {

// Lowest byte first: 0x1234 in two bytes becomes 34 12. Bits beyond the width are dropped, so a
// 4-byte pointer field takes the low 32 bits of the address.
void StoreLittleEndian(std::uint8_t* bytes, std::size_t width, std::uint64_t value) {
  for (std::size_t i = 0; i < width; ++i) {
    bytes[i] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

// Byte offsets of the fixed header fields, the same for both word sizes.
constexpr std::size_t kLengthField = 0;
constexpr std::size_t kTargetIdField = 4;
constexpr std::size_t kCdbLengthField = 6;
constexpr std::size_t kDataInField = 8;
constexpr std::size_t kTransferLengthField = 12;
constexpr std::size_t kTimeOutField = 16;

}  // namespace

std::vector<std::uint8_t> BuildVendorRequest(const ScsiRequest& request,
                                             const PassThroughLayout& layout,
                                             std::uint64_t bufferAddress) {
  // Starting from zeros leaves the filler, the sense area and the padding at 0. The layout's
  // offsets must lie inside totalBytes, as they are not checked here.
  std::vector<std::uint8_t> block(layout.totalBytes, 0);
  StoreLittleEndian(&block[kLengthField], 2, layout.headerBytes);
  block[kTargetIdField] = kPassThroughTargetId;
  block[kCdbLengthField] = static_cast<std::uint8_t>(request.cdb.size());
  block[kDataInField] = request.direction == DataDirection::In ? 1 : 0;
  StoreLittleEndian(&block[kTransferLengthField], 4, request.length);
  StoreLittleEndian(&block[kTimeOutField], 4, request.timeoutSeconds);
  StoreLittleEndian(&block[layout.dataBufferOffset], layout.pointerBytes,
                    request.buffer ? bufferAddress : 0);
  StoreLittleEndian(&block[layout.senseInfoOffsetField], 4,
                    request.senseArea ? layout.senseArea : 0);
  for (std::size_t i = 0; i < request.cdb.size(); ++i) block[layout.cdbOffset + i] = request.cdb[i];
  return block;
}

}  // namespace kma::platform
