#pragma once
// Which devices the vendor commands may go to. The player shows itself as a removable disk;
// opcode 0xC2 means something else, or nothing, to other disks, so a vendor command goes only to
// a disk the system knows as removable (the rule by which the station and the window find
// players), unless the person insists.

#include <string>

#include "platform/device_name.h"
#include "platform/volumes.h"

namespace kma::devices {

// True for a simulated player, and for a disk that `volumes` lists as removable, named by its
// device path ("/dev/sdb") or its letter ("G:", "g", "\\.\G:"); true also for a name
// that names nothing (no such node, a letter no volume has), which the open then refuses with
// what is missing. Otherwise false, with `found` saying what the name is instead ("/dev/sda is
// a fixed disk", "no disk the system lists is /dev/null").
bool IsPlayerDisk(const platform::DeviceName& name, platform::Volumes& volumes, std::string& found);

// The same against the system's own drives.
bool IsPlayerDisk(const platform::DeviceName& name, std::string& found);

// What the command line says when IsPlayerDisk refuses: what was found and how to insist.
std::string NotAPlayerDiskText(const std::string& name, const std::string& found);

}  // namespace kma::devices
