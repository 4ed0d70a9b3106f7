// kmaflash list: the drives that have letters, and which of them the player tracking would take:
// a removable drive whose root answers the free-space query.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk_serial.h"
#include "platform/volumes.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/json_writer.h"

namespace kma::tool {
namespace {

// A drive with the verdict on it. `reason` is filled exactly when `player` is false.
struct ListedDrive {
  platform::DriveInfo drive;
  bool answersFreeSpace = false;
  bool player = false;
  std::string reason;  // why the tracking would not take it
};

std::vector<ListedDrive> ListDrives(platform::Volumes& volumes) {
  std::vector<ListedDrive> listed;
  for (const platform::DriveInfo& drive : volumes.Drives()) {
    ListedDrive entry;
    entry.drive = drive;
    platform::DiskSpace space;
    std::string spaceReason;
    // Asked of drives that are not removable too, so that `reason` can name both obstacles and the
    // JSON can report the answer for every drive.
    entry.answersFreeSpace = volumes.QueryFreeSpace(drive.letter, space, spaceReason);
    entry.player = drive.type == platform::DriveType::Removable && entry.answersFreeSpace;
    // These two tests are the negated halves of the `player` condition above, so a change to one
    // must be made to the other. A fixed drive that fails the query gets "not removable; "
    // followed by the query's own reason.
    std::vector<std::string> reasons;
    if (drive.type != platform::DriveType::Removable) reasons.push_back("not removable");
    if (!entry.answersFreeSpace) reasons.push_back(spaceReason);
    for (const std::string& reason : reasons) {
      entry.reason += (entry.reason.empty() ? "" : "; ") + reason;
    }
    listed.push_back(entry);
  }
  return listed;
}

std::string LetterText(char letter) {
  return std::string(1, letter) + ":";
}

// Sizes count in steps of 1024: 1023 gives "1023 B" and 1536 gives "1.5 KiB".
std::string SizeText(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // The second condition stops at the last unit, so 2048 TiB stays "2048.0 TiB" instead of reading
  // past the array.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else {
    // Rounding happens after the unit is chosen, so 1048575 bytes print as "1024.0 KiB".
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

// Builds the array as text and hands it to Raw, which takes it in as JSON rather than as a quoted
// string. No drives give an empty array.
void PrintJson(const std::vector<ListedDrive>& listed) {
  std::string drives = "[";
  for (const ListedDrive& entry : listed) {
    JsonObject drive;
    drive.String("letter", LetterText(entry.drive.letter))
        .String("device", entry.drive.devicePath)
        .String("type", platform::DriveTypeName(entry.drive.type))
        .Number("sizeBytes", static_cast<std::int64_t>(entry.drive.sizeBytes))
        .Bool("answersFreeSpace", entry.answersFreeSpace)
        .Bool("player", entry.player);
    // Left out for a drive taken as a player, so readers must not expect the member in every
    // object.
    if (!entry.reason.empty()) drive.String("reason", entry.reason);
    // The USB port it sits on, as a station's --slots and --ports name it.
    if (const std::string port = platform::UsbPortOfDisk(entry.drive.devicePath); !port.empty()) {
      drive.String("port", port);
    }
    // The text starts as "[", so a length above 1 means a drive is already in it and needs a comma
    // after it.
    if (drives.size() > 1) drives += ", ";
    drives += drive.Text();
  }
  drives += "]";
  std::printf("%s\n", JsonObject().Raw("drives", drives).Text().c_str());
}

void PrintText(const std::vector<ListedDrive>& listed) {
  if (listed.empty()) {
    std::printf("no drives\n");
    return;
  }
  // Starts at the length of the heading "DEVICE", so short paths cannot push the heading out of
  // line; the longest path widens the column.
  std::size_t deviceWidth = 6;
  for (const ListedDrive& entry : listed) {
    deviceWidth = std::max(deviceWidth, entry.drive.devicePath.size());
  }
  // The `*` width in printf takes an int, not a size_t.
  const int width = static_cast<int>(deviceWidth);
  std::printf("DRIVE  %-*s  %-9s  %10s  PLAYER\n", width, "DEVICE", "TYPE", "SIZE");
  for (const ListedDrive& entry : listed) {
    const std::string player = entry.player ? "yes" : "no (" + entry.reason + ")";
    std::printf("%-5s  %-*s  %-9s  %10s  %s\n", LetterText(entry.drive.letter).c_str(), width,
                entry.drive.devicePath.c_str(), platform::DriveTypeName(entry.drive.type),
                SizeText(entry.drive.sizeBytes).c_str(), player.c_str());
  }
}

// Finding no drives, or none that is a player, still counts as success; scripts have to read the
// output to tell.
int RunList(bool json) {
  const std::unique_ptr<platform::Volumes> volumes = platform::OpenSystemVolumes();
  const std::vector<ListedDrive> listed = ListDrives(*volumes);
  if (json) {
    PrintJson(listed);
  } else {
    PrintText(listed);
  }
  return kExitOk;
}

}  // namespace

void AddListCommand(CLI::App& app, CommandRun& run) {
  auto* cmd = app.add_subcommand(
      "list", "List the drives with their letters, and which of them is taken for a player");
  // Shared with the stored run, which reads the flag after this function has returned.
  auto json = std::make_shared<bool>(false);
  cmd->add_flag("--json", *json, "Print one JSON object");
  cmd->callback([&run, json] { run = [json] { return RunList(*json); }; });
}

}  // namespace kma::tool
