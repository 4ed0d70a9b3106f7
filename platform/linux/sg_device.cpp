#include "platform/linux/sg_device.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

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
    haveOutcome_ = false;
    if (fd_ < 0) {
      diagnostics_ = "not sent: " + path_ + " is closed";
      return 0;
    }
    if (request.direction != DataDirection::None && (!request.buffer || request.length == 0)) {
      diagnostics_ = "not sent: a data phase without a buffer";
      return 0;
    }
    unsigned char cdb[sizeof request.cdb];
    // A read lands in a buffer of the device's own and reaches the caller's only when the request
    // completed: a read that did not leaves the caller's buffer as it was.
    ScsiRequest sent = request;
    if (request.direction == DataDirection::In) {
      if (incoming_.size() < request.length) incoming_.resize(request.length);
      sent.buffer = incoming_.data();
    }
    sg_io_hdr header = MakeSgHeader(sent, cdb, sense_);
    if (::ioctl(fd_, SG_IO, &header) < 0) {
      const int err = errno;
      diagnostics_ = "failed, SG_IO on " + path_ + ": " + RequestFailureText(err);
      if (err == EPERM || err == EACCES) diagnostics_ += "; " + RawIoRemedyText(ProgramPath());
      return 0;
    }
    // The diagnostics line is made only when asked for: on every request it would cost as much
    // as a good part of the round trip in a slow guest.
    last_ = header;
    last_.cmdp = nullptr;
    lastDirection_ = request.direction;
    haveOutcome_ = true;
    if (!SgCompleted(header, request.direction)) return 0;
    if (request.direction == DataDirection::In) {
      std::memcpy(request.buffer, incoming_.data(), request.length);
    }
    return 1;
  }

  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::string LastDiagnostics() const override {
    return haveOutcome_ ? ReadSgOutcome(last_, lastDirection_).diagnostics : diagnostics_;
  }

 private:
  int fd_;
  std::string path_;
  std::string diagnostics_;  // a request that was not sent or that the kernel refused
  // The last request the kernel answered: its header (the sense pointing at sense_).
  bool haveOutcome_ = false;
  sg_io_hdr last_{};
  DataDirection lastDirection_ = DataDirection::None;
  unsigned char sense_[kSenseBytes] = {};
  std::vector<std::uint8_t> incoming_;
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

namespace {

enum class NodeKind : std::uint8_t { Generic, Disk };

// Opens one node and checks that it takes SG_IO requests; on the disk node, also that this
// process may send vendor commands through it.
// `busy` tells a node another program holds exclusively.
DeviceHandle OpenNode(const std::string& path, NodeKind kind, std::string& error, bool& busy) {
  // Read-write for the commands that write (and, on an sg node, for the vendor commands at all:
  // the sg driver filters commands on read-only opens), non-blocking so that a disk without a
  // medium still opens, as sg3_utils opens its devices (SG_IO itself still waits for its
  // answer). The sg node is opened exclusively: the sg driver then refuses every other opener
  // while this one has it, so no other program's requests come between ours. The disk node is
  // not: the claim (platform/disk_lock.h) holds its exclusive open already.
  const bool needsRawIo = kind == NodeKind::Disk;
  const int exclusive = kind == NodeKind::Generic ? O_EXCL : 0;
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | exclusive);
  busy = fd < 0 && errno == EBUSY;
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
  if (needsRawIo && !HasRawIoRight()) {
    return Refuse(fd, "cannot use " + path + ": " + RawIoRemedyText(ProgramPath()), error);
  }
  return std::make_shared<SgDevice>(fd, path);
}

}  // namespace

std::string ScsiGenericNodeOf(const std::string& diskPath, const SystemTrees& trees) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A link such as /dev/disk/by-id/usb-... names the disk it points at.
  fs::path disk = fs::canonical(diskPath, ec);
  if (ec) disk = diskPath;
  const std::string name = disk.filename().string();
  if (name.empty() || name == "." || name == "..") return {};
  const fs::path generic = trees.sysfs / "block" / name / "device" / "scsi_generic";
  for (const auto& entry : fs::directory_iterator(generic, ec)) {
    const std::string node = entry.path().filename().string();
    if (node.size() > 2 && node.starts_with("sg") &&
        node.find_first_not_of("0123456789", 2) == std::string::npos) {
      return (trees.dev / node).string();
    }
  }
  return {};
}

DeviceHandle OpenSgDevice(const std::string& path, std::string& error, const SystemTrees& trees) {
  const std::string generic = ScsiGenericNodeOf(path, trees);
  if (!generic.empty()) {
    std::string genericError;
    bool busy = false;
    if (auto device = OpenNode(generic, NodeKind::Generic, genericError, busy)) return device;
    // A process with the raw I/O right may still use the disk node; anyone else hears why the
    // node that needs no such right could not be opened. A node another program holds is not
    // to be gone round.
    if (busy || !HasRawIoRight()) {
      error = genericError;
      return nullptr;
    }
  }
  bool busy = false;
  return OpenNode(path, NodeKind::Disk, error, busy);
}

}  // namespace kma::platform::sg
