// flash_walk_check FLASHFILE CHIPCODE CHIPS UITFILE HZKFILE: walks a flash file as the player
// does at boot and says where it finds each copy of a download and whether it reads back whole.
// Exit 0 when the player would find everything, 1 when not, 2 for wrong arguments.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "downloader/image/built_in_image.h"
#include "tests/matrix/chips.h"
#include "tests/matrix/player_walk.h"

namespace {

constexpr std::size_t kHeaderBytes = 512;

bool BodyOf(const char* path, std::vector<std::uint8_t>& body) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (bytes.size() < kHeaderBytes) return false;
  body.assign(bytes.begin() + kHeaderBytes, bytes.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: flash_walk_check FLASHFILE CHIPCODE CHIPS UITFILE HZKFILE\n");
    return 2;
  }
  const kma::matrix::Chip* chip = kma::matrix::FindChip(std::strtoul(argv[2], nullptr, 0));
  const int chips = std::atoi(argv[3]);
  kma::matrix::ExpectedImages images;
  images.impm.assign(kma::BuiltInImage.begin() + kHeaderBytes, kma::BuiltInImage.end());
  if (!chip || (chips != 1 && chips != 2) || !BodyOf(argv[4], images.uit) ||
      !BodyOf(argv[5], images.font)) {
    std::fprintf(stderr, "flash_walk_check: bad chip, chip count or image file\n");
    return 2;
  }
  const auto view = kma::matrix::WalkAsThePlayer(kma::matrix::ShapeOf(*chip, chips),
                                                 kma::matrix::FlashFileSectors(argv[1]), images);
  if (view.kernelFound) {
    std::printf("boot %u kernel %u checksum %s\n", view.bootBlock, view.kernelBlock,
                view.kernelChecksumMatches ? "ok" : "wrong");
  }
  for (const auto& copy : view.copies) {
    std::printf("%-12s blocks", copy.name.c_str());
    for (std::uint32_t b : copy.blocks) std::printf(" %u", b);
    std::printf(" %s\n", copy.whole ? "whole" : "NOT WHOLE");
  }
  std::printf("%s\n", view.Usable() ? "player finds every copy" : view.problem.c_str());
  return view.Usable() ? 0 : 1;
}
