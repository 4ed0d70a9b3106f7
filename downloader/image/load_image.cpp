// Loading an image into the download's buffer and checking its key and checksum.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "downloader/image/built_in_image.h"
#include "downloader/image/image_format.h"
#include "downloader/job/download_job.h"
#include "downloader/job/texts.h"
#include "platform/image_file.h"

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

int DownloadJob::LoadImage(const char* path, ImageBuffer& buffer, const std::uint8_t*& image,
                           std::size_t& length) {
  ImageVerdict verdict;
  if (std::strcmp(path, kBuiltInImagePath) == 0) {
    // The built-in image is read where it lies; its bytes never change, so neither does what
    // the checks find in them.
    static const ImageVerdict builtInVerdict = JudgeImage(BuiltInImage.data(), BuiltInImage.size());
    image = BuiltInImage.data();
    length = BuiltInImage.size();
    loadedFileBytes_ = length;
    verdict = builtInVerdict;
  } else {
    buffer.reset(static_cast<std::uint8_t*>(std::malloc(kImageBufferBytes)));
    if (!buffer) return FailImage(texts::kMemoryError, buffer);
    const std::string name(path);
    const std::filesystem::path file_path(std::u8string(name.begin(), name.end()));
    // Plain files only: a FIFO would hold the open until a writer came, which may be never, a
    // file of the kernel's (/proc/kmsg) the read, and a device or a folder is no image.
    if (platform::LookAtImageFile(name) != platform::ImageFileProblem::None) {
      return FailImage(texts::kFileOpenError, buffer);
    }
    std::ifstream file(file_path, std::ios::binary);
    if (!file) return FailImage(texts::kFileOpenError, buffer);
    // One read of at most the buffer's size; a shorter read just makes a shorter image. A read
    // that fails on the way is no shorter image: what the file holds could not be read.
    file.read(reinterpret_cast<char*>(buffer.get()), kImageBufferBytes);
    if (file.bad()) return FailImage(texts::kFileOpenError, buffer);
    length = static_cast<std::size_t>(file.gcount());
    loadedFileBytes_ = length;
    // A file larger than the buffer would be cut short: refused whole instead.
    if (length == kImageBufferBytes && file.peek() != std::ifstream::traits_type::eof()) {
      return FailImage(texts::kFileSizeError, buffer);
    }
    if (file.bad()) return FailImage(texts::kFileOpenError, buffer);
    // Nothing beyond the padded length is ever read, so only the padding up to it is cleared:
    // clearing the whole buffer would cost more than writing the image.
    std::memset(buffer.get() + length, 0, PaddedImageBytes(length) - length);
    image = buffer.get();
    verdict = JudgeImage(image, length);
  }

  if (!verdict.keyMatches) {
    // A wrong key skips this copy; the run goes on.
    ShowMessage(texts::kFileKeyError);
    buffer.reset();
    return 0;
  }
  if (!verdict.headerWhole) return FailImage(texts::kFileHeaderError, buffer);
  if (verdict.storedChecksum != verdict.computedChecksum) {
    return FailImage(texts::kFileCheckSumError, buffer);
  }
  length = verdict.paddedBytes;
  return 1;
}

}  // namespace kma
