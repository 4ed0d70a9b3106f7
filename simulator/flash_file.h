#pragma once
// The flash file that keeps a simulated player between runs: every sector of the flash in address
// order, each as its 512 data bytes followed by its 16 spare bytes (528 bytes a sector, no header),
// so that it can be inspected with any hex viewer.

#include <cstdint>
#include <string>

#include "simulator/nand_flash.h"

namespace kma::sim {

// Whether something exists at path (UTF-8).
bool FlashFileExists(const std::string& path);

// The size a flash file of this flash must have.
std::uint64_t FlashFileBytes(const NandFlash& flash);

// Replaces the flash's contents with the file's. False with a message when the file cannot be
// read or its size does not fit the flash; the flash is then unspecified.
bool LoadFlashFile(const std::string& path, NandFlash& flash, std::string& error);

// Writes the whole flash to the file, replacing it. False with a message on failure.
bool SaveFlashFile(const std::string& path, const NandFlash& flash, std::string& error);

}  // namespace kma::sim
