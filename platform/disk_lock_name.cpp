#include <cstdio>

#include "platform/disk_lock.h"

namespace kma::platform {
namespace {

// Names stay well below every file system's limit of 255 bytes.
constexpr std::size_t kLongestReadableName = 80;

std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

std::string DiskLockName(std::string_view identity) {
  std::string name;
  for (const char c : identity) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    name += kept ? c : '_';
  }
  // A name that is not the identity itself (characters replaced, or cut to its end, where a path
  // has its file name) carries the hash of the whole, so that "a/b" and "a_b" stay apart.
  if (name == identity && !name.empty()) return name + ".lock";
  if (name.size() > kLongestReadableName) name = name.substr(name.size() - kLongestReadableName);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(identity)));
  return (name.empty() ? std::string("disk") : name) + "-" + hash + ".lock";
}

}  // namespace kma::platform
