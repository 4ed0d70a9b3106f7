#pragma once
// A private copy of the fake sysfs tree (tests/platform/fake_sysfs, with device nodes from
// tests/platform/fake_dev) that a test may change: plug a disk in, take one out, change a size.
//
// The tree, as the real one is laid out: block/<name> links to the disk's folder below
// devices/, which holds uevent, removable, size, diskseq and hidden. Real paths carry colons
// ("0000:00:14.0"); the copy writes '_' so that it also checks out on Windows.
//   loop0      virtual, no medium                 diskseq 1
//   sr0        CD-ROM drive (major 11), medium    diskseq 2
//   sda        fixed SATA disk                    diskseq 3
//   nvme0n1    fixed, no device node              diskseq 4
//   sdc        USB card reader, no medium         diskseq 5
//   nvme0c0n1  hidden by the kernel               diskseq 6
//   sdb        USB player, 128 MiB                diskseq 9

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/volume_table.h"

namespace kma::test {

class FakeSysfs {
 public:
  // Copies the tree into a folder named after `tag` and this process.
  explicit FakeSysfs(const std::string& tag) {
    namespace fs = std::filesystem;
    root_ = fs::temp_directory_path() / ("kma-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::copy(KMA_FAKE_SYSFS, root_ / "sys",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::copy(KMA_FAKE_DEV, root_ / "dev", fs::copy_options::recursive);
  }
  ~FakeSysfs() { std::filesystem::remove_all(root_); }
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  platform::disks::VolumeTableOptions Options(bool virtualDisks = false) const {
    return {root_ / "sys", root_ / "dev", virtualDisks};
  }
  std::string Node(const std::string& name) const { return (root_ / "dev" / name).string(); }

  // Plugs in a USB disk called `name`, with a device node.
  void Plug(const std::string& name, bool removable, std::uint64_t sectors, std::uint64_t diskseq) {
    namespace fs = std::filesystem;
    const std::string devpath = "devices/pci0000_00/0000_00_14.0/usb2/2-1/block/" + name;
    const fs::path folder = root_ / "sys" / devpath;
    fs::create_directories(folder);
    Write(folder / "uevent", "MAJOR=8\nMINOR=48\nDEVNAME=" + name +
                                 "\nDEVTYPE=disk\nDISKSEQ=" + std::to_string(diskseq) + "\n");
    Write(folder / "removable", removable ? "1\n" : "0\n");
    Write(folder / "size", std::to_string(sectors) + "\n");
    Write(folder / "diskseq", std::to_string(diskseq) + "\n");
    fs::create_directory_symlink("../" + devpath, root_ / "sys" / "block" / name);
    Write(root_ / "dev" / name, "");
  }

  // Takes the disk out: its link, its folder and its node go.
  void Unplug(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path link = root_ / "sys" / "block" / name;
    const fs::path folder = (link.parent_path() / fs::read_symlink(link)).lexically_normal();
    fs::remove(link);
    fs::remove_all(folder);
    fs::remove(root_ / "dev" / name);
  }

  void SetAttribute(const std::string& name, const std::string& attribute,
                    const std::string& value) {
    Write(root_ / "sys" / "block" / name / attribute, value + "\n");
  }

 private:
  static void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
  }

  std::filesystem::path root_;
};

}  // namespace kma::test
