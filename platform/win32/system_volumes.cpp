#include <windows.h>

#include "platform/volumes.h"
#include "platform/win32/system_error.h"

namespace kma::platform {
namespace {

// The drive types are numbered as GetDriveTypeW numbers them.
static_assert(static_cast<UINT>(DriveType::Unknown) == DRIVE_UNKNOWN);
static_assert(static_cast<UINT>(DriveType::NoRootDir) == DRIVE_NO_ROOT_DIR);
static_assert(static_cast<UINT>(DriveType::Removable) == DRIVE_REMOVABLE);
static_assert(static_cast<UINT>(DriveType::Fixed) == DRIVE_FIXED);
static_assert(static_cast<UINT>(DriveType::Remote) == DRIVE_REMOTE);
static_assert(static_cast<UINT>(DriveType::CdRom) == DRIVE_CDROM);
static_assert(static_cast<UINT>(DriveType::RamDisk) == DRIVE_RAMDISK);

bool IsLetter(char letter) {
  return letter >= 'A' && letter <= 'Z';
}

// "G:\", the root that the drive queries take.
std::wstring RootPath(char letter) {
  return {static_cast<wchar_t>(letter), L':', L'\\'};
}

// Asks the system not to put up its own "insert a disk" box while a query runs into a drive
// without a medium: the query fails instead, which is the answer the caller wants.
class QuietDriveErrors {
 public:
  QuietDriveErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_); }
  ~QuietDriveErrors() { SetThreadErrorMode(previous_, nullptr); }
  QuietDriveErrors(const QuietDriveErrors&) = delete;
  QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

 private:
  DWORD previous_ = 0;
};

class SystemVolumes final : public Volumes {
 public:
  DriveType TypeOf(char letter) override {
    if (!IsLetter(letter)) return DriveType::NoRootDir;
    const UINT type = GetDriveTypeW(RootPath(letter).c_str());
    return type <= DRIVE_RAMDISK ? static_cast<DriveType>(type) : DriveType::Unknown;
  }

  bool QueryFreeSpace(char letter, DiskSpace& space, std::string& reason) override {
    if (!IsLetter(letter)) {
      reason = "not a drive letter";
      return false;
    }
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER totalFree{};
    BOOL answered = FALSE;
    DWORD error = ERROR_SUCCESS;
    {
      QuietDriveErrors quiet;
      answered = GetDiskFreeSpaceExW(RootPath(letter).c_str(), &available, &total, &totalFree);
      if (!answered) error = GetLastError();
    }
    if (!answered) {
      reason = std::string(1, letter) + ": does not answer: " + win32::DescribeError(error);
      return false;
    }
    space.freeBytesAvailable = available.QuadPart;
    space.totalBytes = total.QuadPart;
    space.totalFreeBytes = totalFree.QuadPart;
    return true;
  }

  std::string DevicePath(char letter) override {
    if (TypeOf(letter) == DriveType::NoRootDir) return {};
    return std::string(R"(\\.\)") + letter + ':';
  }

  std::vector<DriveInfo> Drives() override {
    std::vector<DriveInfo> drives;
    const DWORD present = GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if ((present & UnitMaskOf(letter)) == 0) continue;
      DriveInfo info;
      info.letter = letter;
      info.type = TypeOf(letter);
      info.devicePath = std::string(R"(\\.\)") + letter + ':';
      // The size of the volume on the medium; a drive without a medium has none.
      DiskSpace space;
      std::string reason;
      if (QueryFreeSpace(letter, space, reason)) info.sizeBytes = space.totalBytes;
      drives.push_back(std::move(info));
    }
    return drives;
  }
};

}  // namespace

std::unique_ptr<Volumes> OpenSystemVolumes() {
  return std::make_unique<SystemVolumes>();
}

}  // namespace kma::platform
