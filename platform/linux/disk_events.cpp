/*
 * Sorts a device event by its properties: only whole block disks pass, then the action picks the
 * kind of event, and DiskFromProperties describes the disk from the device path. Everything else
 * gives nothing.
 */
#include "platform/linux/disk_events.h"

namespace kma::platform::disks {
namespace {

// A missing key counts as no match.
bool Has(const Properties& properties, const char* key, const char* value) {
  const auto found = properties.find(key);
  return found != properties.end() && found->second == value;
}

}  // namespace

std::optional<DiskEvent> DiskEventFromProperties(const Properties& properties,
                                                 const std::filesystem::path& devRoot) {
  if (!Has(properties, "SUBSYSTEM", "block") || !Has(properties, "DEVTYPE", "disk")) {
    return std::nullopt;
  }
  DiskEvent event;
  if (Has(properties, "ACTION", "add")) {
    event.action = DiskAction::Add;
  } else if (Has(properties, "ACTION", "remove")) {
    // A "change" without DISK_MEDIA_CHANGE set to "1" says nothing of the medium and is dropped.
    event.action = DiskAction::Remove;
  } else if (Has(properties, "ACTION", "change") && Has(properties, "DISK_MEDIA_CHANGE", "1")) {
    event.action = DiskAction::MediumChange;
  } else {
    return std::nullopt;
  }
  const auto devpath = properties.find("DEVPATH");
  // A path that is empty or ends in '/' has no last part.
  if (devpath == properties.end() || devpath->second.empty() || devpath->second.back() == '/') {
    return std::nullopt;
  }
  event.disk = DiskFromProperties(devpath->second, properties, devRoot);
  return event;
}

}  // namespace kma::platform::disks
