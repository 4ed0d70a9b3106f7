#pragma once
// The flash file that keeps a simulated player between runs: every sector of the flash in address
// order, each as its 512 data bytes followed by its 16 spare bytes (528 bytes a sector, no header),
// so that it can be inspected with any hex viewer.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_store.h"
#include "simulator/nand_flash.h"

namespace kma::sim {

// The file that a flash file's path names: the path itself, or the file its links lead to, so
// that a link stays a link and its target is what is read and saved. Empty with a message for a
// link that leads nowhere (or round in a circle).
std::string ResolveFlashFilePath(const std::string& path, std::string& error);

// Whether nothing, or an empty file, is at path: a player never saved.
bool FlashFileIsEmpty(const std::string& path);

// The size a flash file of this flash must have.
std::uint64_t FlashFileBytes(const NandFlash& flash);

// Removes the temporary file of a save that was cut short (the program killed while saving),
// if there is one. Only for the holder of the file's lock.
void RemoveLeftoverSave(const std::string& path);

// Replaces the flash's contents with the file's. False with a message when the file cannot be
// read, is no plain file (a FIFO, a device, a folder) or its size does not fit the flash; the
// flash is then unspecified.
bool LoadFlashFile(const std::string& path, NandFlash& flash, std::string& error);

// Writes the whole flash to the file, replacing it whole: a temporary file beside it, made
// exclusively, written through to the disk and renamed over it, with the old file's mode. The
// caller holds the file's lock, and may hand it over (`lock`): it is let go once the save is
// done, or where the system needs it, just before the rename. False with a message on failure;
// the file is then as it was.
bool SaveFlashFile(const std::string& path, const NandFlash& flash, std::string& error,
                   std::unique_ptr<platform::FileLock> lock = nullptr);

}  // namespace kma::sim
