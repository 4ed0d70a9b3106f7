// Loading an image into the download's buffer and checking its key and checksum.

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "downloader/image/built_in_image.h"
#include "downloader/image/image_format.h"
#include "downloader/job/download_job.h"
#include "downloader/job/texts.h"

namespace kma {

// Shows the message, releases the buffer, and when a notifier is attached reports the failure
// and ends the worker. Returns 0 to a caller without a notifier.
int DownloadJob::FailImage(const char* text, ImageBuffer& buffer) {
  ShowMessage(text);
  buffer.reset();
  if (notifier) {
    notifier->SetStatusText(texts::kStatusFailed);
    notifier->SetProgress(0);
    notifier->EndWorker();
  }
  return 0;
}

int DownloadJob::LoadImage(const char* path, ImageBuffer& buffer, std::size_t& length) {
  // Zero-filled pages straight from the system: only the pages an image touches cost anything.
  buffer.reset(static_cast<std::uint8_t*>(std::calloc(kImageBufferBytes, 1)));
  if (!buffer) return FailImage(texts::kMemoryError, buffer);

  if (std::strcmp(path, kBuiltInImagePath) == 0) {
    std::memcpy(buffer.get(), BuiltInImage.data(), BuiltInImage.size());
    length = BuiltInImage.size();
  } else {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return FailImage(texts::kFileOpenError, buffer);
    // One read of at most the buffer's size; a shorter read just makes a shorter image.
    length = std::fread(buffer.get(), 1, kImageBufferBytes, file);
    std::fclose(file);
  }

  const ImageVerdict verdict = JudgeImage(buffer.get(), length);
  if (!verdict.keyMatches) {
    // A wrong key skips this copy; the run goes on.
    ShowMessage(texts::kFileKeyError);
    buffer.reset();
    return 0;
  }
  if (verdict.storedChecksum != verdict.computedChecksum) {
    return FailImage(texts::kFileCheckSumError, buffer);
  }
  // The zero padding up to the next whole sector is already in the zero-filled buffer.
  length = verdict.paddedBytes;
  return 1;
}

}  // namespace kma
