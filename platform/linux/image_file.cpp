#include "platform/image_file.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <array>
#include <cerrno>

namespace kma::platform {
namespace {

// The kernel's own file systems: their files say they are regular, but a read of one may wait
// for ever (/proc/kmsg) or never end, and none holds an image.
constexpr std::array<unsigned long, 13> kKernelFileSystems = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x62656570,  // configfs
    0xde5e81e4,  // efivarfs
    0x0027e0eb,  // cgroup
    0x63677270,  // cgroup2
    0xcafe4a11,  // bpf
    0x6165676c,  // pstore
    0x42494e4d,  // binfmt_misc
    0x1cd1,      // devpts
};

}  // namespace

ImageFileProblem LookAtImageFile(const std::string& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return ImageFileProblem::Missing;
  if (S_ISDIR(facts.st_mode)) return ImageFileProblem::Folder;
  if (!S_ISREG(facts.st_mode)) return ImageFileProblem::NotPlain;
  struct statfs system {};
  if (::statfs(path.c_str(), &system) != 0) return ImageFileProblem::Missing;
  const auto type = static_cast<unsigned long>(system.f_type);
  for (const unsigned long kernel : kKernelFileSystems) {
    if (type == kernel) return ImageFileProblem::NotPlain;
  }
  return ImageFileProblem::None;
}

}  // namespace kma::platform
