// The decoding of WM_DEVICECHANGE into volume notices, from the message's bytes alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win32/volume_broadcast.h"

namespace kma::platform::win32 {
namespace {

// A DEV_BROADCAST_VOLUME as the system lays it out: size, device type, reserved, unit mask,
// flags (16 bits) and two bytes of padding.
std::vector<std::uint8_t> Broadcast(std::uint32_t unitMask, std::uint32_t deviceType = 2,
                                    std::uint32_t size = 20) {
  // The buffer is 20 bytes long whatever `size` says, so a case can make the size field disagree
  // with the real byte count, as Broadcast(kG, 2, 12) does.
  std::vector<std::uint8_t> bytes(20, 0);
  const auto put = [&](std::size_t at, std::uint32_t value) {
    // Lowest byte first, as Windows stores a DWORD; `*` binds tighter than `>>`, so the shift is
    // 0, 8, 16, 24. The mask 0x40 put at 12 gives bytes 40 00 00 00.
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> 8 * i);
  };
  put(0, size);
  put(4, deviceType);
  put(12, unitMask);
  bytes[16] = 0x01;  // DBTF_MEDIA: does not matter to the notice
  return bytes;
}

// Works on its own copy and leaves the size field as it was: cut to 15 bytes, the message still
// claims 20.
std::vector<std::uint8_t> FirstBytes(std::vector<std::uint8_t> bytes, std::size_t count) {
  bytes.resize(count);
  return bytes;
}

// Bit 0 is A:, so G: is bit 6, mask 0x40.
constexpr UnitMask kG = 1u << 6;

// The mask fills bytes 12 to 15, so 16 is the shortest length that yields a notice, for the size
// field and for the bytes alike. 0xFC000000 sets bits 26 to 31 only, which name no drive letter.
TEST(VolumeBroadcastTest, ArrivalsAndRemovalsOfVolumesBecomeNotices) {
  const struct {
    const char* name;
    std::uintptr_t event;
    std::vector<std::uint8_t> bytes;
    // Empty when the message must not become a notice.
    std::optional<VolumeNotice> notice;
  } kCases[] = {
      {"arrival of G:", 0x8000, Broadcast(kG), VolumeNotice{VolumeEvent::Arrival, kG}},
      {"removal of G:", 0x8004, Broadcast(kG), VolumeNotice{VolumeEvent::Removal, kG}},
      {"A: is bit 0", 0x8000, Broadcast(1), VolumeNotice{VolumeEvent::Arrival, 1}},
      {"Z: is bit 25", 0x8004, Broadcast(1u << 25), VolumeNotice{VolumeEvent::Removal, 1u << 25}},
      {"several letters stay together", 0x8000, Broadcast(0x0C),
       VolumeNotice{VolumeEvent::Arrival, 0x0C}},
      {"bits above Z: are dropped", 0x8000, Broadcast(0xFC000000u | kG),
       VolumeNotice{VolumeEvent::Arrival, kG}},
      {"a mask without a letter", 0x8000, Broadcast(0xFC000000u), std::nullopt},
      {"an empty mask", 0x8004, Broadcast(0), std::nullopt},
      {"a port, not a volume", 0x8000, Broadcast(kG, 3), std::nullopt},
      {"a device interface", 0x8000, Broadcast(kG, 5), std::nullopt},
      {"remove pending", 0x8003, Broadcast(kG), std::nullopt},
      {"query remove", 0x8001, Broadcast(kG), std::nullopt},
      {"nodes changed", 0x0007, {}, std::nullopt},
      {"size field short of the mask", 0x8000, Broadcast(kG, 2, 12), std::nullopt},
      {"bytes short of the mask", 0x8000, FirstBytes(Broadcast(kG), 15), std::nullopt},
      {"just up to the mask", 0x8000, FirstBytes(Broadcast(kG, 2, 16), 16),
       VolumeNotice{VolumeEvent::Arrival, kG}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Compares the whole optional, so a wrong event, a wrong mask and an unexpected notice all
    // fail here.
    EXPECT_EQ(DecodeVolumeBroadcast(c.event, c.bytes), c.notice);
  }
}

}  // namespace
}  // namespace kma::platform::win32
