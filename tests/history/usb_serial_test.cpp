#include "platform/linux/usb_serial.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_folder.h"

namespace kma {
namespace {

namespace fs = std::filesystem;

// A sysfs tree with a disk on a USB stick, one on a USB device without a serial number and one
// on a SATA port.
struct FakeSysfs {
  FakeSysfs() {
    const fs::path usb = root / "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.4";
    Device(usb, "SN-0042  \n");
    Device(root / "devices/pci0000:00/0000:00:14.0/usb1/1-1", nullptr);  // the hub
    Disk("sdb", usb / "1-1.4:1.0/host6/target6:0:0/6:0:0:0/block/sdb");
    const fs::path bare = root / "devices/pci0000:00/0000:00:14.0/usb1/1-3";
    Device(bare, nullptr);
    Disk("sdc", bare / "1-3:1.0/host7/target7:0:0/7:0:0:0/block/sdc");
    Disk("sda", root / "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda");
  }
  void Device(const fs::path& at, const char* serial) {
    fs::create_directories(at);
    std::ofstream(at / "idVendor") << "1234\n";
    if (serial) std::ofstream(at / "serial") << serial;
  }
  void Disk(const std::string& name, const fs::path& at) {
    fs::create_directories(at);
    fs::create_directories(root / "block");
    fs::create_directory_symlink(fs::relative(at, root / "block"), root / "block" / name);
  }

  test::TempFolder folder;
  fs::path root = folder.Path() / "sys";
};

TEST(UsbSerialNumber, IsReadFromTheUsbDeviceAboveTheDisk) {
  FakeSysfs sys;
  EXPECT_EQ(platform::disks::UsbSerialNumber("/dev/sdb", sys.root), "SN-0042");
  EXPECT_EQ(platform::disks::UsbSerialNumber("/dev/sdc", sys.root), "") << "no serial file";
  EXPECT_EQ(platform::disks::UsbSerialNumber("/dev/sda", sys.root), "") << "not on USB";
  EXPECT_EQ(platform::disks::UsbSerialNumber("/dev/sdz", sys.root), "") << "no such disk";
  // Names that are not a plain disk under /dev give an empty text, like a missing serial number.
  EXPECT_EQ(platform::disks::UsbSerialNumber("sim:chip=0x73", sys.root), "");
  EXPECT_EQ(platform::disks::UsbSerialNumber("G:", sys.root), "");
  EXPECT_EQ(platform::disks::UsbSerialNumber("/dev/../sdb", sys.root), "");
}

TEST(UsbPortName, IsThePlaceOfTheUsbDeviceAboveTheDiskBehindItsHubs) {
  FakeSysfs sys;
  EXPECT_EQ(platform::disks::UsbPortName("/dev/sdb", sys.root), "1-1.4") << "behind a hub";
  EXPECT_EQ(platform::disks::UsbPortName("/dev/sdc", sys.root), "1-3") << "no serial: still a port";
  EXPECT_EQ(platform::disks::UsbPortName("/dev/sda", sys.root), "") << "not on USB";
  EXPECT_EQ(platform::disks::UsbPortName("/dev/sdz", sys.root), "") << "no such disk";
  EXPECT_EQ(platform::disks::UsbPortName("sim:chip=0x73", sys.root), "");
}

}  // namespace
}  // namespace kma
