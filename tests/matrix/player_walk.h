#pragma once
// Where the player itself will look for its copies after a download, found the way its boot
// code finds them: by the block marks in the flash's own spare bytes, never by what the
// downloader believed. Written on its own, apart from the downloader's walks, so that a mistake
// in those cannot hide here too.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kma::matrix {

// A sector as the flash file stores it: 512 data bytes, then the 16 spare bytes.
inline constexpr std::uint32_t kFileSectorBytes = 528;
inline constexpr std::uint32_t kDataBytes = 512;

// The shape of the flash as the player knows it from its chip.
struct FlashShape {
  std::uint32_t sectorsPerBlock;  // 32 or 256
  std::uint32_t markByte;         // the spare byte that marks a bad block: 5 or 0
  std::uint32_t unitCount;        // 1024-block units of the addressed flash
  std::uint32_t BlockCount() const { return unitCount * 1024; }
};

// Reads sector s of the flash (kFileSectorBytes into raw). False past the end or when the
// source cannot be read.
using SectorSource = std::function<bool(std::uint32_t s, std::uint8_t* raw)>;

// Sectors from a flash file on disk.
SectorSource FlashFileSectors(const std::string& path);

// The six copies of one download, each with the body it must hold (the image without its
// header), as written: padded with zeros to whole sectors.
struct ExpectedImages {
  std::vector<std::uint8_t> impm;
  std::vector<std::uint8_t> uit;
  std::vector<std::uint8_t> font;
};

struct CopyFound {
  std::string name;                   // "IMPM", "IMPM backup", ...
  bool backward = false;              // backup copies run downward
  std::vector<std::uint32_t> blocks;  // the blocks the player reads it from, in order
  bool whole = false;                 // every sector there holds the body
};

struct PlayerView {
  bool kernelFound = false;
  bool kernelChecksumMatches = false;
  std::uint32_t bootBlock = 0;
  std::uint32_t kernelBlock = 0;
  std::vector<CopyFound> copies;
  std::string problem;  // the first thing the player would stumble on; empty when none

  bool Usable() const { return problem.empty(); }
};

// Walks the flash as the player does at boot and reads back every copy.
PlayerView WalkAsThePlayer(const FlashShape& shape, const SectorSource& sectors,
                           const ExpectedImages& images);

}  // namespace kma::matrix
