/*
 * Builds the two byte blocks that describe the function to FunctionFS, its descriptors and its
 * strings. The helpers append to one vector, so the order of the calls is the layout. Each block
 * begins with a magic word and a length word, written as 0 and filled in by PatchLength, which
 * must therefore run after the last append.
 */
#include "simulator/usb_gadget/ffs_descriptors.h"

#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>

#include "platform/byte_order.h"

namespace kma::usb {
namespace {

constexpr std::uint8_t kMassStorageClass = 0x08;
constexpr std::uint8_t kScsiTransparent = 0x06;
constexpr std::uint8_t kBulkOnly = 0x50;
constexpr std::uint16_t kFullSpeedPacket = 64;
constexpr std::uint16_t kHighSpeedPacket = 512;
constexpr std::uint16_t kUsEnglish = 0x0409;
constexpr std::uint32_t kDescriptorsPerSpeed = 3;  // the interface and its two endpoints

// USB and FunctionFS are little-endian.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  platform::AppendLittleEndian(out, 2, value);
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  platform::AppendLittleEndian(out, 4, value);
}

// The length field of a FunctionFS header: its second word.
void PatchLength(std::vector<std::uint8_t>& out) {
  // The length covers the whole block, the magic and the length word included. The block must
  // already hold those first 8 bytes.
  platform::StoreLittleEndian(&out[4], 4, static_cast<std::uint32_t>(out.size()));
}

void PutInterface(std::vector<std::uint8_t>& out) {
  // After size and type come interface number 0, alternate setting 0 and two endpoints. The final
  // 1 is the index of the interface's string, the one InterfaceStrings supplies.
  out.insert(out.end(), {USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 2, kMassStorageClass,
                         kScsiTransparent, kBulkOnly, 1});
}

void PutBulkEndpoint(std::vector<std::uint8_t>& out, std::uint8_t address, std::uint16_t packet) {
  out.insert(out.end(), {USB_DT_ENDPOINT_SIZE, USB_DT_ENDPOINT, address, USB_ENDPOINT_XFER_BULK});
  Put16(out, packet);
  out.push_back(0);  // bInterval: bulk endpoints do not poll
}

}  // namespace

std::vector<std::uint8_t> MassStorageDescriptors() {
  std::vector<std::uint8_t> out;
  Put32(out, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
  Put32(out, 0);  // length, patched below
  Put32(out, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
  // One count for each speed flagged above, full speed first. The loop must append exactly this
  // many descriptors per speed, in the same order.
  Put32(out, kDescriptorsPerSpeed);
  Put32(out, kDescriptorsPerSpeed);
  for (const std::uint16_t packet : {kFullSpeedPacket, kHighSpeedPacket}) {
    PutInterface(out);
    // The direction is the address's top bit, so this endpoint is 0x81 and the next one 0x02.
    PutBulkEndpoint(out, 1 | USB_DIR_IN, packet);
    PutBulkEndpoint(out, 2 | USB_DIR_OUT, packet);
  }
  PatchLength(out);
  return out;
}

std::vector<std::uint8_t> InterfaceStrings(const std::string& interfaceName) {
  std::vector<std::uint8_t> out;
  Put32(out, FUNCTIONFS_STRINGS_MAGIC);
  Put32(out, 0);
  Put32(out, 1);  // strings per language
  Put32(out, 1);  // languages
  Put16(out, kUsEnglish);
  out.insert(out.end(), interfaceName.begin(), interfaceName.end());
  // FunctionFS finds the end of a string by its zero byte, which the length must count too.
  out.push_back(0);
  PatchLength(out);
  return out;
}

}  // namespace kma::usb
