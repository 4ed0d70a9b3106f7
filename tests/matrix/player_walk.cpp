#include "tests/matrix/player_walk.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <optional>

namespace kma::matrix {
namespace {

using RawSector = std::array<std::uint8_t, kFileSectorBytes>;

// Area sizes in 512-byte sectors: the code image's and the fourth area's, and the UIT and Font
// backups' positions below block 1023 follow from them.
constexpr std::uint32_t kCodeAreaSectors = 1280;
constexpr std::uint32_t kFourthAreaSectors = 512;
constexpr std::uint32_t kBackupTop = 1023;

std::uint32_t Be16(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 8) | p[1];
}

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

class Walker {
 public:
  Walker(const FlashShape& shape, const SectorSource& sectors) : shape_(shape), sectors_(sectors) {}

  bool Read(std::uint32_t sector, RawSector& raw) const { return sectors_(sector, raw.data()); }

  // A block is good when the mark byte of its first two sectors reads 0xFF.
  bool Good(std::uint32_t block) const {
    if (block >= shape_.BlockCount()) return false;
    RawSector raw;
    for (std::uint32_t i = 0; i < 2; ++i) {
      if (!Read(block * shape_.sectorsPerBlock + i, raw)) return false;
      if (raw[kDataBytes + shape_.markByte] != 0xFF) return false;
    }
    return true;
  }

  // The first good block at or above `from`.
  std::optional<std::uint32_t> GoodUpFrom(std::uint32_t from) const {
    for (std::uint32_t b = from; b < shape_.BlockCount(); ++b) {
      if (Good(b)) return b;
    }
    return std::nullopt;
  }

  // The first good block at or below `from`.
  std::optional<std::uint32_t> GoodDownFrom(std::uint32_t from) const {
    for (std::int64_t b = from; b >= 0; --b) {
      if (Good(static_cast<std::uint32_t>(b))) return static_cast<std::uint32_t>(b);
    }
    return std::nullopt;
  }

  // `count` good blocks further down from a good block.
  std::optional<std::uint32_t> GoodBlocksDown(std::uint32_t from, std::uint32_t count) const {
    std::optional<std::uint32_t> at = from;
    for (std::uint32_t i = 0; i < count && at; ++i) {
      if (*at == 0) return std::nullopt;
      at = GoodDownFrom(*at - 1);
    }
    return at;
  }

  // Reads `body` from the first sector of `first` on, good block after good block.
  void ReadCopy(CopyFound& copy, std::uint32_t first, std::span<const std::uint8_t> body) const {
    const std::uint32_t spb = shape_.sectorsPerBlock;
    std::uint32_t block = first;
    std::uint32_t inBlock = 0;
    if (block >= shape_.BlockCount()) return;
    copy.blocks.push_back(block);
    RawSector raw;
    for (std::size_t at = 0; at < body.size(); at += kDataBytes) {
      if (inBlock == spb) {
        inBlock = 0;
        const auto next = copy.backward ? (block == 0 ? std::nullopt : GoodDownFrom(block - 1))
                                        : GoodUpFrom(block + 1);
        if (!next) return;
        block = *next;
        copy.blocks.push_back(block);
      }
      if (!Read(block * spb + inBlock, raw)) return;
      if (!std::equal(raw.begin(), raw.begin() + kDataBytes, body.begin() + at)) return;
      ++inBlock;
    }
    copy.whole = true;
  }

 private:
  const FlashShape& shape_;
  const SectorSource& sectors_;
};

std::vector<std::uint8_t> Padded(const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> padded(body);
  padded.resize((body.size() + kDataBytes - 1) / kDataBytes * kDataBytes, 0);
  return padded;
}

}  // namespace

SectorSource FlashFileSectors(const std::string& path) {
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  return [file](std::uint32_t s, std::uint8_t* raw) {
    if (!*file) file->clear();
    file->seekg(static_cast<std::streamoff>(s) * kFileSectorBytes);
    file->read(reinterpret_cast<char*>(raw), kFileSectorBytes);
    return file->gcount() == static_cast<std::streamsize>(kFileSectorBytes);
  };
}

PlayerView WalkAsThePlayer(const FlashShape& shape, const SectorSource& sectors,
                           const ExpectedImages& images) {
  PlayerView view;
  const Walker walker(shape, sectors);
  const std::uint32_t spb = shape.sectorsPerBlock;

  // The system area: the first good block boots, the second holds the area tables.
  const auto boot = walker.GoodUpFrom(0);
  const auto kernel = boot ? walker.GoodUpFrom(*boot + 1) : std::nullopt;
  if (!kernel) {
    view.problem = "no kernel block";
    return view;
  }
  view.kernelFound = true;
  view.bootBlock = *boot;
  view.kernelBlock = *kernel;
  std::array<RawSector, 7> k;
  for (std::uint32_t i = 0; i < k.size(); ++i) {
    if (!walker.Read(*kernel * spb + i, k[i])) {
      view.problem = "kernel block unreadable";
      return view;
    }
  }
  std::uint32_t sum = 0;
  for (std::uint32_t i : {0u, 1u, 2u, 3u, 5u, 6u}) {
    for (std::uint32_t j = 0; j < kDataBytes; ++j) sum += k[i][j];
  }
  view.kernelChecksumMatches = Be32(k[4].data()) == sum;
  if (!view.kernelChecksumMatches) {
    view.problem = "kernel block checksum";
    return view;
  }

  // The primary areas begin where the kernel block says.
  const std::uint32_t uitFirst = Be16(&k[1][2 * shape.unitCount]);
  const std::uint32_t fontFirst = Be16(&k[2][0]);
  const std::uint32_t codeFirst = Be16(&k[5][0]);

  // The backup areas lie below block 1023, counted in good blocks: unitCount + 1 kept free, then
  // the UIT backup, the code image's, the fourth area's and the Font backup.
  const auto top = walker.GoodDownFrom(kBackupTop);
  const auto uitBackup = top ? walker.GoodBlocksDown(*top, shape.unitCount + 1) : std::nullopt;
  const auto codeBackup =
      uitBackup ? walker.GoodBlocksDown(*uitBackup, kCodeAreaSectors / spb) : std::nullopt;
  const auto fourthBackup =
      codeBackup ? walker.GoodBlocksDown(*codeBackup, kCodeAreaSectors / spb) : std::nullopt;
  const auto fontBackup =
      fourthBackup ? walker.GoodBlocksDown(*fourthBackup, kFourthAreaSectors / spb) : std::nullopt;

  const std::vector<std::uint8_t> code = Padded(images.impm);
  const std::vector<std::uint8_t> uit = Padded(images.uit);
  const std::vector<std::uint8_t> font = Padded(images.font);
  struct Place {
    const char* name;
    std::optional<std::uint32_t> first;
    bool backward;
    const std::vector<std::uint8_t>& body;
  };
  for (const Place& p :
       {Place{"IMPM", codeFirst, false, code}, Place{"IMPM backup", codeBackup, true, code},
        Place{"UIT", uitFirst, false, uit}, Place{"UIT backup", uitBackup, true, uit},
        Place{"Font", fontFirst, false, font}, Place{"Font backup", fontBackup, true, font}}) {
    CopyFound copy;
    copy.name = p.name;
    copy.backward = p.backward;
    if (p.first) walker.ReadCopy(copy, *p.first, p.body);
    if (!copy.whole && view.problem.empty())
      view.problem = copy.name + " not where the player looks";
    view.copies.push_back(std::move(copy));
  }
  return view;
}

}  // namespace kma::matrix
