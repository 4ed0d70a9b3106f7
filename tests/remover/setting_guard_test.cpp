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

// A hive's root, a key that is or lies above one Windows keeps for itself, and the whole of
// SAM, SECURITY and HARDWARE are refused; what lies below a container's children is not.
TEST(KeyPathRefusal, AKeyThatIsOrHoldsOneWindowsKeepsIsRefusedAndWhatLiesBelowIsNot) {
  const GuardCase cases[] = {
      // Hive roots, and keys of one part.
      {"SOFTWARE", true},
      {"software", true},
      {"SOFTWARE\\", true},
      {"\\SOFTWARE\\\\", true},
      {"SYSTEM", true},
      {"Anything", true},
      // The whole of SAM, SECURITY and HARDWARE.
      {"SAM\\SAM", true},
      {"SAM\\SAM\\Domains\\Account", true},
      {"Security\\Policy", true},
      {"HARDWARE\\DESCRIPTION", true},
      {"hardware\\DEVICEMAP\\Scsi", true},
      // Windows' own branches of SOFTWARE, and nothing below them is refused for them.
      {"SOFTWARE\\Microsoft", true},
      {"software\\microsoft\\", true},
      {"SOFTWARE\\Classes", true},
      {"SOFTWARE\\Policies", true},
      {"SOFTWARE\\Wow6432Node", true},
      {"SOFTWARE\\Microsoft\\KmaPlayer", false},
      {"SOFTWARE\\Wow6432Node\\Vendor\\Player", false},
      // The control sets, and their containers.
      {"SYSTEM\\CurrentControlSet", true},
      {"system\\currentcontrolset\\services", true},
      {"SYSTEM\\CurrentControlSet\\Services\\", true},
      {"SYSTEM\\CurrentControlSet\\Enum", true},
      {"SYSTEM\\CurrentControlSet\\Control", true},
      {"SYSTEM\\CurrentControlSet\\Hardware Profiles", true},
      {"SYSTEM\\ControlSet001", true},
      {"SYSTEM\\ControlSet002\\Services", true},
      {"SYSTEM\\controlset003\\Enum", true},
      {"\\SYSTEM\\Setup", true},
      {"SYSTEM\\MountedDevices", true},
      {"system\\Select", true},
      // Below a container's children: a driver's service key, a device's or a class's key.
      {"SYSTEM\\CurrentControlSet\\Services\\KmaDrv", false},
      {"SYSTEM\\CurrentControlSet\\Services\\usbstor\\Enum", false},
      {"SYSTEM\\ControlSet001\\Services\\KmaDrv", false},
      {"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0A11&PID_2700", false},
      {"SYSTEM\\ControlSet01\\Services", false},  // no control set: two digits
      {"SYSTEM\\ControlSetABC", false},
      {"SYSTEM\\Vendor", false},
      {"SOFTWARE\\KMA2700", false},
      {"SOFTWARE\\Vendor\\Player", false},
      {"SOFTWARE\\SYSTEM", false},
      {"SYSTEMS\\Vendor", false},
      {"", false},  // skipped as before, without a line
  };
  for (const GuardCase& c : cases) {
    const auto refusal = KeyPathRefusal(c.setting);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.setting;
    if (refusal) {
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
