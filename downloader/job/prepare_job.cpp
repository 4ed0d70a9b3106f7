#include "downloader/job/prepare_job.h"

#include <cstring>
#include <string>

#include "downloader/image/image_format.h"

namespace kma {
namespace {

void CopyPath(char (&target)[kJobPathBytes], const std::string& path) {
  std::memcpy(target, path.c_str(), path.size() + 1);
}

// Only the code image's slot may name the built-in image: a UI or font path that a person gave
// is always a file, also one called "bin" in the working folder.
void CopyFilePath(char (&target)[kJobPathBytes], const std::string& path) {
  CopyPath(target, path == kBuiltInImagePath ? std::string("./") + path : path);
}

}  // namespace

std::size_t PathCharacters(const std::string& path) {
  std::size_t characters = 0;
  for (const char c : path) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return characters;
}

PrepareResult PrepareJob(DownloadJob& job, const DownloadSettings& settings,
                         platform::DeviceHandle device) {
  for (const std::string* path : {&settings.impmPath, &settings.uitPath, &settings.fontPath}) {
    // The limit counts characters, as its message says; the bytes must fit the buffer too,
    // which only a path that is not UTF-8 could miss.
    if (PathCharacters(*path) > kLongestJobPath || path->size() >= kJobPathBytes) {
      return PrepareResult::PathTooLong;
    }
  }
  // A new run begins here: its requests and messages are counted from its identification on.
  job.requestsSent = 0;
  job.ClearLastMessage();
  // formatFlag first: it decides how far identification reads.
  job.formatFlag = settings.formatFlag ? 1 : 0;
  if (!job.IdentifyFlash(device)) return PrepareResult::NotIdentified;
  job.deviceHandle = device;
  job.capacity = settings.capacity;  // sign-extended
  if (!job.LocateBackupAreas()) return PrepareResult::NotIdentified;
  job.verifyFlag = settings.verifyFlag ? 1 : 0;
  job.backupFlag = settings.backupFlag ? 1 : 0;
  job.imageSelection |= kSelectImpm;
  CopyPath(job.impmPath, settings.impmPath);
  job.imageSelection |= kSelectUit;
  CopyFilePath(job.uitPath, settings.uitPath);
  job.imageSelection |= kSelectFont;
  CopyFilePath(job.fontPath, settings.fontPath);
  return PrepareResult::Ready;
}

}  // namespace kma
