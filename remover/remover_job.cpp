/*
 * Carries out the uninstall from the settings in Remove.ini, reaching the system only through the
 * RemoverSystem it is given. The device name read first selects the two sections that hold the
 * prefixes and the key paths. Each setting passes its guard before it is used, and a refused one
 * costs a line of output but does not stop the rest.
 */
#include "remover/remover_job.h"

#include <algorithm>

#include "remover/device_removal.h"
#include "remover/registry_purge.h"
#include "remover/remove_ini.h"
#include "remover/setting_guard.h"

namespace kma::remover {

std::optional<std::string> LocateRemoveIni(RemoverSystem& system) {
  const std::optional<std::string> windowsDirectory = system.windowsDirectory.Path();
  if (!windowsDirectory) {
    return std::nullopt;
  }
  std::string path = RemoveIniPath(*windowsDirectory);
  if (!system.profile.CanOpenForReading(path)) {
    return std::nullopt;
  }
  return path;
}

JobOutcome RunRemoverJob(RemoverSystem& system) {
  const std::optional<std::string> iniPath = LocateRemoveIni(system);
  if (!iniPath) {
    return JobOutcome::RemoveIniMissing;
  }
  platform::ProfileReader& profile = system.profile;

  const std::string deviceName =
      profile.ReadString(*iniPath, CURRENT_DEVICE_SECTION, DEVICE_NAME_KEY, "");
  const std::string prefixSection = PrefixSection(deviceName);
  std::string firstPrefix = profile.ReadString(*iniPath, prefixSection, FIRST_PREFIX_KEY, "");
  std::string secondPrefix = profile.ReadString(*iniPath, prefixSection, SECOND_PREFIX_KEY, "");
  // A prefix that can only be a mistake matches nothing; the line says why, on standard output
  // with the others, since a silent uninstall must not stop on a message box.
  for (std::string* prefix : {&firstPrefix, &secondPrefix}) {
    if (const auto refusal = HardwareIdPrefixRefusal(*prefix)) {
      system.writeOutput(*refusal + "\n");
      prefix->clear();
    }
  }
  RemoveDevicesByHardwareId(system, firstPrefix, secondPrefix);

  const std::string keySection = KeySection(deviceName);
  // A count of 5000 is cut to 1024; zero or a negative count makes the loop below run no pass.
  const int keyCount = std::min(
      profile.ReadInt(*iniPath, keySection, KEY_COUNT_KEY, DEFAULT_KEY_COUNT), MAX_KEY_COUNT);
  for (long long number = 1; number <= keyCount; ++number) {
    const std::string keyPath = profile.ReadString(*iniPath, keySection, NumberedKey(number), "");
    // KeyPathRefusal also gives nothing for an empty path, so emptiness needs its own test before
    // the deletion. A gap does not end the walk: with Num2 empty, Num3 is still read.
    if (const auto refusal = KeyPathRefusal(keyPath)) {
      system.writeOutput(*refusal + "\n");
    } else if (!keyPath.empty()) {
      DeleteRegistryTree(system.registry, keyPath);
    }
  }
  return JobOutcome::Done;
}

}  // namespace kma::remover
