// The settings of Remove.ini that would aim the uninstall step at the whole system.

#include "remover/setting_guard.h"

#include <gtest/gtest.h>

namespace kma::remover {
namespace {

// One row of a table: a setting as it would stand in the file, and whether the guard must answer
// with a refusal.
struct GuardCase {
  const char* setting;
  bool refused;
};

TEST(KeyPathRefusal, OnePartOrASystemHiveIsRefusedAndEveryOtherPathIsNot) {
  const GuardCase cases[] = {
      {"SOFTWARE", true},
      {"software", true},
      {"SOFTWARE\\", true},
      {"\\SOFTWARE\\\\", true},
      {"Anything", true},
      {"SYSTEM\\CurrentControlSet\\Services\\usbstor", true},
      {"system\\Select", true},
      {"HARDWARE\\DESCRIPTION", true},
      {"SAM\\SAM", true},
      {"Security\\Policy", true},
      {"\\SYSTEM\\Setup", true},
      {"SOFTWARE\\KMA2700", false},
      {"SOFTWARE\\Vendor\\One", false},
      {"SOFTWARE\\SYSTEM", false},
      {"SYSTEMS\\Vendor", false},
      {"", false},  // skipped as before, without a line
  };
  for (const GuardCase& c : cases) {
    const auto refusal = KeyPathRefusal(c.setting);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.setting;
    if (refusal) {
      // The message must quote the setting exactly as it was given, in brackets, not a trimmed or
      // upper-cased form of it.
      EXPECT_NE(refusal->find(std::string("[") + c.setting + "]"), std::string::npos) << *refusal;
      EXPECT_EQ(refusal->find('\n'), std::string::npos);
    }
  }
}

// A USB vendor must be complete: vid_0a1 has three digits and is refused, VID_0A11 has four and
// passes. USBSTOR\Disk gives just a kind of device, while USBSTOR\DiskKMA goes on into a vendor.
TEST(HardwareIdPrefixRefusal, APrefixThatNamesNoVendorIsRefused) {
  const GuardCase cases[] = {
      {"USB", true},
      {"usbstor", true},
      {"USB\\", true},
      {"USB\\V", true},
      {"USB\\VID", true},
      {"USB\\VID_", true},
      {"usb\\vid_0a1", true},
      {"PCI\\VEN_", true},
      {"USBSTOR\\", true},
      {"USBSTOR\\Disk", true},
      {"USBSTOR\\d", true},
      {"SCSI\\CdRom", true},
      {"USB\\VID_0A11", false},
      {"usb\\vid_0a11&pid_2700", false},
      {"USB\\VID_0A11&PID_2700", false},
      {"USBSTOR\\DiskKMA", false},
      {"PCI\\VEN_8086", false},
      {"KMA\\PLAYER", false},
      {"", false},  // matches nothing, as before
  };
  for (const GuardCase& c : cases) {
    const auto refusal = HardwareIdPrefixRefusal(c.setting);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.setting;
    if (refusal) {
      EXPECT_NE(refusal->find(std::string("[") + c.setting + "]"), std::string::npos) << *refusal;
    }
  }
}

}  // namespace
}  // namespace kma::remover
