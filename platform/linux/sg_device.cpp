#include "platform/linux/sg_device.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/sg_request.h"
#include "platform/program_folder.h"

// glibc has the system call, but no header of its own declares it.
extern "C" int capget(cap_user_header_t header, cap_user_data_t data);

namespace kma::platform::sg {
namespace {

class SgDevice final : public ScsiDevice {
 public:
  SgDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~SgDevice() override { Close(); }
  SgDevice(const SgDevice&) = delete;
  SgDevice& operator=(const SgDevice&) = delete;

  int Send(const ScsiRequest& request) override {
    if (fd_ < 0) {
      diagnostics_ = "not sent: " + path_ + " is closed";
      return 0;
    }
    if (request.direction != DataDirection::None && (!request.buffer || request.length == 0)) {
      diagnostics_ = "not sent: a data phase without a buffer";
      return 0;
    }
    unsigned char cdb[sizeof request.cdb];
    unsigned char sense[kSenseBytes] = {};
    sg_io_hdr header = MakeSgHeader(request, cdb, sense);
    if (::ioctl(fd_, SG_IO, &header) < 0) {
      const int err = errno;
      diagnostics_ = "failed, SG_IO on " + path_ + ": " + RequestFailureText(err);
      if (err == EPERM || err == EACCES) diagnostics_ += "; " + RawIoRemedyText(ProgramPath());
      return 0;
    }
    const SgOutcome outcome = ReadSgOutcome(header, request.direction);
    diagnostics_ = outcome.diagnostics;
    return outcome.completed ? 1 : 0;
  }

  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::string LastDiagnostics() const override { return diagnostics_; }

 private:
  int fd_;
  std::string path_;
  std::string diagnostics_;
};

// Closes `fd` and hands back `text` as the error.
DeviceHandle Refuse(int fd, std::string text, std::string& error) {
  ::close(fd);
  error = std::move(text);
  return nullptr;
}

}  // namespace

bool HasRawIoRight() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (capget(&header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

DeviceHandle OpenSgDevice(const std::string& path, std::string& error) {
  // Read-write for the commands that write, non-blocking so that a disk without a medium still
  // opens, as sg3_utils opens its devices.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    const bool asRoot = ::geteuid() == 0;
    error = OpenFailureText(path, err, asRoot);
    // Tell the whole remedy at once: after the disk opens, the commands need their right too.
    if ((err == EACCES || err == EPERM) && !asRoot && !HasRawIoRight()) {
      error += "; " + RawIoRemedyText(ProgramPath());
    }
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !(S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode))) {
    return Refuse(fd, "cannot use " + path + ": it is not a device", error);
  }
  int version = 0;
  if (::ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < kFirstSgIoVersion) {
    return Refuse(fd,
                  "cannot use " + path +
                      ": it takes no SCSI pass-through requests (not a SCSI or USB disk, or a "
                      "partition rather than the whole disk)",
                  error);
  }
  if (!HasRawIoRight()) {
    return Refuse(fd, "cannot use " + path + ": " + RawIoRemedyText(ProgramPath()), error);
  }
  return std::make_shared<SgDevice>(fd, path);
}

}  // namespace kma::platform::sg
