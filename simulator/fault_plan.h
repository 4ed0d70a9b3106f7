#pragma once
// The faults a simulated player is asked to show, so that every failure path of the downloader
// can be reached without a broken player at hand. The firmware reads the flash faults; the player
// itself applies the transport faults (failing requests, latency).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace kma::sim {

// Requests the player answers with CHECK CONDITION although they did their work and moved their
// whole data, as a real player may report an error status (an uncorrectable spare area of a bad
// block, a format that noted something) on a request that still completed. One bit each.
enum CheckConditionAnswer : std::uint16_t {
  kAnswerBadBlockSpare = 1u << 0,  // ReadSpare of a sector in a bad block
  kAnswerReadId = 1u << 1,
  kAnswerReadSector = 1u << 2,
  kAnswerReadSpare = 1u << 3,  // every ReadSpare
  kAnswerWriteSector = 1u << 4,
  kAnswerEraseBlock = 1u << 5,
  kAnswerSetBlockTag = 1u << 6,
  kAnswerFormat = 1u << 7,
  kAnswerEveryCommand = 0xFF,  // every bit above
};

struct FaultPlan {
  // Sector addresses whose ReadSector requests do not complete.
  std::vector<std::uint32_t> readErrorSectors;
  // Sector addresses whose ReadSpare requests do not complete.
  std::vector<std::uint32_t> spareErrorSectors;
  // Sector addresses whose data come back with the lowest bit of byte 0 inverted.
  std::vector<std::uint32_t> flipSectors;
  // Blocks where programming fails: the block becomes a grown bad block, nothing is stored.
  std::vector<std::uint32_t> badProgramBlocks;
  // Blocks where erasing fails: the block becomes a grown bad block.
  std::vector<std::uint32_t> badEraseBlocks;
  // The format writes a kernel block checksum that does not match.
  bool damagedKernelChecksum = false;
  // Every request after this many fails (0: every request), as when the player is unplugged.
  std::optional<std::uint64_t> failAfterRequests;
  // Time each request takes.
  std::uint32_t latencyMicroseconds = 0;
  // CheckConditionAnswer bits: completed requests answered with CHECK CONDITION.
  std::uint16_t checkConditionAnswers = 0;
};

inline bool Lists(const std::vector<std::uint32_t>& list, std::uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace kma::sim
