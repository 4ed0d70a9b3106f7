/*
 * Stands in for the kernel behind the wrapped open, ioctl, close, capget and geteuid calls while
 * the fake is switched on. An open of a scripted path records the attempt and returns a real
 * descriptor, whose number goes into openFds; that set then decides which ioctl calls are answered
 * from the script. An SG_IO request is copied into seen and takes the next entry of answers. Tests
 * fill the script after ResetFake, which discards what was there, and read the records afterwards
 * through Fake().
 */
#include "tests/platform/fake_kernel.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_ioctl(int fd, unsigned long request, ...);
int __real_close(int fd);
int __real_capget(cap_user_header_t header, cap_user_data_t data);
uid_t __real_geteuid();
}

namespace kma::test {
namespace {

FakeKernel fake;
bool active = false;

}  // namespace

FakeKernel& Fake() {
  return fake;
}

void ResetFake(const std::string& diskPath) {
  // Assigns into the one object, so references handed out earlier by Fake() stay valid and see the
  // fresh script.
  fake = FakeKernel{};
  fake.diskPath = diskPath;
  active = true;
}

void DisableFake() {
  active = false;
}

}  // namespace kma::test

using kma::test::fake;

namespace {

mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

// Opens the fake disk or its generic node when `path` names one; -2 when it does not.
int OpenFake(const char* path, int flags) {
  // -1 already means a failed open with errno set, so -2 is what sends the wrappers on to the real
  // call.
  if (!kma::test::active) return -2;
  const bool generic = !fake.genericPath.empty() && fake.genericPath == path;
  if (fake.diskPath != path && !generic) return -2;
  // Recorded before the error check, so a refused open shows up in openedPaths too.
  fake.openedPaths.push_back(path);
  fake.openFlags.push_back(flags);
  const int error = generic ? fake.genericOpenError : fake.openError;
  if (error != 0) {
    errno = error;
    return -1;
  }
  const int fd = __real_open(fake.backingPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) fake.openFds.insert(fd);
  return fd;
}

int AnswerSgIo(sg_io_hdr* header) {
  kma::test::SeenRequest seen;
  seen.header = *header;
  // The pointers belong to the caller, whose buffers may be gone or reused once the ioctl has
  // returned.
  if (header->cmdp) seen.cdb.assign(header->cmdp, header->cmdp + header->cmd_len);
  if (header->dxfer_direction == SG_DXFER_TO_DEV && header->dxferp) {
    const auto* data = static_cast<const std::uint8_t*>(header->dxferp);
    seen.outData.assign(data, data + header->dxfer_len);
  }
  fake.seen.push_back(seen);

  kma::test::SgAnswer answer;
  if (!fake.answers.empty()) {
    answer = fake.answers.front();
    fake.answers.pop_front();
  }
  if (answer.error != 0) {
    errno = answer.error;
    return -1;
  }
  header->host_status = answer.hostStatus;
  header->driver_status = answer.driverStatus;
  header->status = answer.scsiStatus;
  // The status without its lowest bit: CHECK CONDITION, 0x02, becomes 0x01.
  header->masked_status = static_cast<unsigned char>((answer.scsiStatus >> 1) & 0x7F);
  const std::size_t senseLength = std::min<std::size_t>(answer.sense.size(), header->mx_sb_len);
  if (senseLength > 0) std::memcpy(header->sbp, answer.sense.data(), senseLength);
  header->sb_len_wr = static_cast<unsigned char>(senseLength);
  // Copied whatever the statuses and resid say, so a script can deliver bytes along with a failed
  // transfer.
  if (header->dxfer_direction == SG_DXFER_FROM_DEV && header->dxferp) {
    const std::size_t length = std::min<std::size_t>(answer.data.size(), header->dxfer_len);
    if (length > 0) std::memcpy(header->dxferp, answer.data.data(), length);
  }
  header->resid = answer.resid;
  header->duration = 1;
  // A resid does not count here: a short transfer with zero statuses still reports SG_INFO_OK.
  const bool noisy = answer.hostStatus || answer.driverStatus || answer.scsiStatus;
  header->info = noisy ? SG_INFO_CHECK : SG_INFO_OK;
  return 0;
}

}  // namespace

extern "C" {

int __wrap_open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  const int fake_fd = OpenFake(path, flags);
  return fake_fd != -2 ? fake_fd : __real_open(path, flags, mode);
}

int __wrap_open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  const int fake_fd = OpenFake(path, flags);
  return fake_fd != -2 ? fake_fd : __real_open64(path, flags, mode);
}

int __wrap_ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (!kma::test::active || !fake.openFds.contains(fd)) return __real_ioctl(fd, request, argument);
  if (request == SG_GET_VERSION_NUM) {
    if (fake.versionError != 0) {
      errno = fake.versionError;
      return -1;
    }
    *static_cast<int*>(argument) = fake.sgVersion;
    return 0;
  }
  if (request == SG_IO) return AnswerSgIo(static_cast<sg_io_hdr*>(argument));
  errno = ENOTTY;
  return -1;
}

int __wrap_close(int fd) {
  // erase gives 0 for a foreign descriptor, so closes counts fake-disk ones only. The descriptor
  // is a real one and needs the real close either way.
  if (fake.openFds.erase(fd) > 0) ++fake.closes;
  return __real_close(fd);
}

int __wrap_capget(cap_user_header_t header, cap_user_data_t data) {
  if (!kma::test::active) return __real_capget(header, data);
  // A version 1 caller passes one data element, later versions two.
  const int words = header->version == _LINUX_CAPABILITY_VERSION_1 ? 1 : 2;
  std::memset(data, 0, sizeof(*data) * words);
  if (fake.rawIo) data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective = CAP_TO_MASK(CAP_SYS_RAWIO);
  return 0;
}

uid_t __wrap_geteuid() {
  return kma::test::active ? fake.euid : __real_geteuid();
}

}  // extern "C"
