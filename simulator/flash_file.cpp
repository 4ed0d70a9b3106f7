#include "simulator/flash_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace kma::sim {

namespace {

// Paths are UTF-8 throughout; on Windows a plain std::string would be read in the ANSI code page.
std::filesystem::path PathFromUtf8(const std::string& path) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

}  // namespace

bool FlashFileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(PathFromUtf8(path), ec);
}

std::uint64_t FlashFileBytes(const NandFlash& flash) {
  return std::uint64_t{flash.SectorCount()} * kRawSectorBytes;
}

bool LoadFlashFile(const std::string& path, NandFlash& flash, std::string& error) {
  const std::filesystem::path file = PathFromUtf8(path);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) {
    error = "flash file " + path + ": " + ec.message();
    return false;
  }
  if (size != FlashFileBytes(flash)) {
    error = "flash file " + path + " has " + std::to_string(size) + " bytes, but a flash of " +
            std::to_string(flash.SectorCount()) + " sectors needs " +
            std::to_string(FlashFileBytes(flash)) + " (" + std::to_string(kRawSectorBytes) +
            " bytes a sector): it was made for another chip";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "flash file " + path + ": cannot be opened for reading";
    return false;
  }
  std::vector<std::uint8_t> raw(flash.RawBlockBytes());
  for (std::uint32_t block = 0; block < flash.BlockCount(); ++block) {
    if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()))) {
      error = "flash file " + path + ": read failed at block " + std::to_string(block);
      return false;
    }
    flash.StoreRawBlock(block, raw);
  }
  return true;
}

bool SaveFlashFile(const std::string& path, const NandFlash& flash, std::string& error) {
  // Written beside the file, then renamed over it: a save that fails or is cut short leaves the
  // flash file as it was, never half written.
  const std::filesystem::path file = PathFromUtf8(path);
  std::filesystem::path partial = file;
  partial += ".partial";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "flash file " + path + ": cannot write " + partial.string();
    return false;
  }
  const std::vector<std::uint8_t> erased(flash.RawBlockBytes(), kErasedByte);
  for (std::uint32_t block = 0; block < flash.BlockCount(); ++block) {
    const std::uint8_t* raw = flash.RawBlock(block);
    if (raw == nullptr) raw = erased.data();
    out.write(reinterpret_cast<const char*>(raw), static_cast<std::streamsize>(erased.size()));
  }
  out.close();
  std::error_code ec;
  if (!out) {
    std::filesystem::remove(partial, ec);
    error = "flash file " + path + ": write failed";
    return false;
  }
  std::filesystem::rename(partial, file, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    error = "flash file " + path + ": cannot replace it: " + ec.message();
    return false;
  }
  return true;
}

}  // namespace kma::sim
