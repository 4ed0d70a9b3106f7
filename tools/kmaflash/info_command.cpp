// kmaflash info: identifies a player read-only and prints its chip, geometry, kernel block and
// area table.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <vector>

#include <algorithm>

#include "downloader/device/chip_code_text.h"
#include "downloader/device/vendor_commands.h"
#include "downloader/flash/geometry.h"
#include "downloader/job/download_job.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/console_out.h"
#include "tools/kmaflash/device_options.h"
#include "tools/kmaflash/json_writer.h"

namespace kma::tool {
namespace {

// One row of the area table: `number` is the index into job.areaTable, `value` what the table
// holds there.
struct FilledEntry {
  int number;
  std::int32_t value;
};

// The entries an identification and the backup layout write, in table order.
std::vector<FilledEntry> FilledEntries(const DownloadJob& job) {
  // Collected in the order they are printed. Both the identification and LocateBackupAreas must
  // have run, or the entries read below are not yet filled.
  std::vector<int> numbers;
  // Shifting a sector count right by this gives the blocks an area spans, with one entry for each.
  // With a shift of 8, an area of 1024 sectors would take 4 entries; an area smaller than a block
  // would take none.
  const int shift = job.geometry.blockShift;
  for (int i = 0; i < kKernelTablePositions; ++i) numbers.push_back(job.geometry.unitCount + i);
  numbers.push_back(kFontAreaEntry);
  for (int j = 0; j < (kFourthAreaSectors >> shift); ++j) numbers.push_back(kFourthAreaEntry + j);
  for (int j = 0; j < (kImpmAreaSectors >> shift); ++j) numbers.push_back(kImpmAreaEntry + j);
  for (int n = kUitBackupEntry; n <= kImpmBackupEntry; ++n) numbers.push_back(n);
  std::vector<FilledEntry> entries;
  for (int n : numbers) entries.push_back({n, job.areaTable[n]});
  return entries;
}

// Pairs a printed name with a pointer to the member it shows, so one loop can read any of the
// fields from a FlashGeometry.
struct GeometryField {
  const char* name;
  std::int32_t FlashGeometry::*field;
};
// PrintJson and PrintText both walk this table, so a field added here appears in both outputs,
// under the same name and in the same place. The names are JSON keys that scripts may read.
constexpr GeometryField kGeometryFields[] = {
    {"largePage", &FlashGeometry::largePage},
    {"unitCount", &FlashGeometry::unitCount},
    {"rowAddressCycles", &FlashGeometry::rowAddressCycles},
    {"sectorsPerPage", &FlashGeometry::sectorsPerPage},
    {"blockShift", &FlashGeometry::blockShift},
    {"sectorsPerBlock", &FlashGeometry::sectorsPerBlock},
    {"capacityMB", &FlashGeometry::capacityMB},
};

// The area table becomes an object keyed by entry number written as text, in the order
// FilledEntries gives, because JsonObject keeps insertion order.
void PrintJson(const DownloadJob& job, std::uint8_t code, std::uint32_t kernelBlock) {
  JsonObject geometry;
  for (const auto& f : kGeometryFields) geometry.Number(f.name, job.geometry.*f.field);
  JsonObject table;
  for (const auto& e : FilledEntries(job)) table.Number(std::to_string(e.number), e.value);
  JsonObject out;
  out.String("deviceCode", HexCode(code))
      .Object("geometry", geometry)
      .Number("kernelBlock", kernelBlock)
      .Object("areaTable", table);
  std::printf("%s\n", out.Text().c_str());
}

// `twoChips` is shown only here; in the JSON a second chip shows only through the doubled
// unitCount.
void PrintText(const DownloadJob& job, std::uint8_t code, bool twoChips,
               std::uint32_t kernelBlock) {
  std::printf("device code   %s (%s)\n", HexCode(code).c_str(),
              twoChips ? "two chips" : "one chip");
  std::printf("geometry     ");
  for (const auto& f : kGeometryFields) std::printf(" %s %d", f.name, job.geometry.*f.field);
  std::printf("\nkernel block  %u\narea table\n", kernelBlock);
  for (const auto& e : FilledEntries(job)) std::printf("  %2d  %d\n", e.number, e.value);
}

// Opens the device, identifies the flash, locates the backup areas and prints, in that order,
// since each step uses what the one before left in the job. The status starts as failed and
// becomes kExitOk only after the result is printed.
int RunInfo(const std::string& deviceName, bool json, const std::string& tracePath, bool verbose,
            bool anyDisk) {
  // With --json a failure is an object too: its error says what went wrong.
  std::string error;
  // Holds `error` by reference, so it prints whatever has been gathered by the time it is called;
  // without --json it does nothing.
  auto printError = [json, &error] {
    if (json) std::printf("%s\n", JsonObject().String("error", error).Text().c_str());
  };
  // A look at the player changes nothing: a simulated player's flash file is not saved.
  OpenedDevice opened =
      OpenForCommand(deviceName, tracePath, verbose, devices::DeviceAccess::ReadOnly, anyDisk);
  if (!opened.device) {
    error = "cannot open the device " + deviceName;
    printError();
    return kExitFailed;
  }
  DownloadJob job;
  // Each message goes to standard error at once and is also kept for the JSON error. Two messages
  // "A" and "B" are kept as "A; B".
  job.showMessage = [&error](const std::string& text) {
    Err(text + "\n");
    error += (error.empty() ? "" : "; ") + text;
  };
  job.formatFlag = 0;  // read the kernel block and the area table; write nothing
  int status = kExitFailed;
  if (job.IdentifyFlash(opened.device)) {
    job.capacity = 0;
    if (job.LocateBackupAreas()) {
      const std::uint8_t code = job.identity.DeviceCode();
      // Identification doubles the row's unit count for a second chip of the same kind.
      const std::optional<FlashGeometry> row = LookUpGeometry(code);
      // A row of 1024 units and a job with 2048 mean two chips. A code without a row counts as one
      // chip.
      const bool twoChips = row && job.geometry.unitCount == 2 * row->unitCount;
      // A negative block number is shown as 0; cast directly, -1 would print as 4294967295.
      const auto kernelBlock = static_cast<std::uint32_t>(std::max(job.identity.kernelBlock, 0));
      if (json) {
        PrintJson(job, code, kernelBlock);
      } else {
        PrintText(job, code, twoChips, kernelBlock);
      }
      status = kExitOk;
    }
  }
  if (status != kExitOk) {
    // Done before the Close below, while the device is still open.
    PrintLastDiagnostics(opened);
    // A step can fail without sending a message; this keeps the JSON error from being empty.
    if (error.empty()) error = "the player could not be identified";
    printError();
  }
  // Reached after success and failure alike. FinishedCleanly is asked only after the close, and
  // its no turns even a printed result into the failure status.
  opened.device->Close();
  if (!FinishedCleanly(opened)) status = kExitFailed;
  return StatusWithOutputWritten(status, kExitFailed);
}

}  // namespace

void AddInfoCommand(CLI::App& app, CommandRun& run) {
  auto* cmd = app.add_subcommand("info", "Identify a player read-only and show its area table");
  // Parsing fills these values after this function has returned, and the run reads them later
  // still, so the lambdas share ownership of them.
  auto device = std::make_shared<std::string>();
  auto trace = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  auto verbose = std::make_shared<bool>(false);
  auto anyDisk = std::make_shared<bool>(false);
  cmd->add_option("--device", *device, "Player: sim:chip=0x73,... or a disk")->required();
  cmd->add_flag("--any-disk", *anyDisk,
                "Send the vendor commands also to a disk that is not removable");
  cmd->add_flag("--json", *json, "Print one JSON object");
  cmd->add_option("--trace", *trace, "Write one line per vendor request to this file");
  cmd->add_flag("-v,--verbose", *verbose,
                "Show every request and what the device reported for it on standard error");
  // Parsing only stores the run, wrapped by CheckDeviceName; the device is opened when the caller
  // invokes it. `run` is held by reference and has to outlive the parse.
  cmd->callback([&run, device, trace, json, verbose, anyDisk] {
    run = CheckDeviceName(*device, [device, trace, json, verbose, anyDisk] {
      return RunInfo(*device, *json, *trace, *verbose, *anyDisk);
    });
  });
}

}  // namespace kma::tool
