#pragma once
// The few Remove.ini settings that can only be a mistake, and would aim the uninstall step at
// the whole system: a key path of one part (SOFTWARE), a key that is or holds one that Windows
// keeps for itself (SOFTWARE\Microsoft, SYSTEM\CurrentControlSet\Services), a key of the
// system's own hives, a hardware-ID prefix that names no vendor (USB, USB\VID_). Each is skipped
// with a line that says why; every other setting is acted on as it is, a driver's own service
// key (SYSTEM\CurrentControlSet\Services\KmaDrv) too.

#include <optional>
#include <string>
#include <string_view>

namespace kma::remover {

// The hives below HKEY_LOCAL_MACHINE that belong to Windows itself, every key in them.
inline constexpr std::string_view SYSTEM_HIVES[] = {"HARDWARE", "SAM", "SECURITY"};

// Why the key at `path` (from HKEY_LOCAL_MACHINE) must not be deleted: fewer than two parts (a
// hive's root), under one of SYSTEM_HIVES, or the key or a key above one of those Windows keeps
// for itself: SOFTWARE\Microsoft, \Classes, \Policies and \Wow6432Node; SYSTEM\Setup,
// \MountedDevices and \Select; and of SYSTEM\CurrentControlSet and every SYSTEM\ControlSetNNN
// their Services, Enum, Control and Hardware Profiles. Letter case aside. Nothing for any other
// path (what lies below a container's children), the empty one too.
std::optional<std::string> KeyPathRefusal(std::string_view path);

// Why devices must not be removed by `prefix`: it names no vendor, so it would match devices
// of every maker: no enumerator and a backslash ("USB", "USBSTOR\"), or after it no more than a
// vendor or product field begun ("USB\VID_0A1", "PCI\VEN_") or a device type word alone
// ("USBSTOR\Disk"). Nothing for any other prefix, the empty one (which matches nothing) too.
std::optional<std::string> HardwareIdPrefixRefusal(std::string_view prefix);

}  // namespace kma::remover
