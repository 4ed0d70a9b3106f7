/*
 * Keeps a simulated flash chip's raw contents in a plain file, block after block with no header,
 * so block n starts at n times RawBlockBytes(). Loading accepts a file only when its length
 * matches the chip exactly, then copies it in one block at a time. Saving writes the same layout
 * through a file replacement that is committed only after every block has been written. Failures
 * come back as a false or empty result with the reason in error.
 */
#include "simulator/flash_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/file_store.h"

namespace kma::sim {

namespace {

// Paths are UTF-8 throughout; on Windows a plain std::string would be read in the ANSI code page.
std::filesystem::path PathFromUtf8(const std::string& path) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

}  // namespace

// A path that is not a symbolic link comes back unchanged. For a link, canonical follows the whole
// chain and needs an existing target, so a dangling link gives an empty string and sets error.
std::string ResolveFlashFilePath(const std::string& path, std::string& error) {
  const std::filesystem::path file = PathFromUtf8(path);
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) return path;
  const std::filesystem::path target = std::filesystem::canonical(file, ec);
  if (ec) {
    error = "flash file " + path + " is a link that leads to no file: " + ec.message();
    return {};
  }
  const std::u8string text = target.u8string();
  return std::string(text.begin(), text.end());
}

bool FlashFileIsEmpty(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path file = PathFromUtf8(path);
  if (!std::filesystem::exists(file, ec)) return true;
  // Anything but a plain file is for the load to refuse.
  return std::filesystem::is_regular_file(file, ec) && std::filesystem::file_size(file, ec) == 0;
}

// Widening before the multiplication keeps it in 64 bits: even at 512 bytes a sector, 8388608
// sectors would wrap to 0 in 32 bits.
std::uint64_t FlashFileBytes(const NandFlash& flash) {
  return std::uint64_t{flash.SectorCount()} * kRawSectorBytes;
}

bool LoadFlashFile(const std::string& path, NandFlash& flash, std::string& error) {
  const std::filesystem::path file = PathFromUtf8(path);
  std::error_code ec;
  // Reading a FIFO would wait for a writer forever, and a device has no size to check.
  const auto status = std::filesystem::status(file, ec);
  // If the status query fails, the file_size call below reports the error.
  if (!ec && !std::filesystem::is_regular_file(status)) {
    error = "flash file " + path + " is not a plain file";
    return false;
  }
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
    // Blocks go straight into flash, so a later read failure leaves the earlier ones already
    // replaced.
    flash.StoreRawBlock(block, raw);
  }
  return true;
}

void RemoveLeftoverSave(const std::string& path) {
  std::error_code ec;
  // A link goes, not what it points at.
  std::filesystem::remove(PathFromUtf8(platform::ReplacementFilePath(path)), ec);
}

bool SaveFlashFile(const std::string& path, const NandFlash& flash, std::string& error,
                   std::unique_ptr<platform::FileLock> lock) {
  std::string reason;
  auto replacement = platform::BeginFileReplacement(path, reason);
  if (!replacement) {
    error = "flash file " + path + ": " + reason;
    return false;
  }
  // Ownership of the lock passes to the replacement before the first write; a null lock is
  // skipped.
  if (lock) replacement->TakeLock(std::move(lock));
  const std::vector<std::uint8_t> erased(flash.RawBlockBytes(), kErasedByte);
  for (std::uint32_t block = 0; block < flash.BlockCount(); ++block) {
    const std::uint8_t* raw = flash.RawBlock(block);
    // A block without stored data is written as erased bytes, not left out, which keeps later
    // offsets right and the total at the size LoadFlashFile demands.
    if (raw == nullptr) raw = erased.data();
    if (!replacement->Write(raw, erased.size(), reason)) {
      error = "flash file " + path + ": " + reason;
      return false;
    }
  }
  if (!replacement->Commit(reason)) {
    error = "flash file " + path + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace kma::sim
