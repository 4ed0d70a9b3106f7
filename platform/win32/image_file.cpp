#include "platform/image_file.h"

#include <windows.h>

#include "platform/win32/utf16_text.h"

namespace kma::platform {

ImageFileProblem LookAtImageFile(const std::string& path) {
  const std::wstring wide = win32::Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ImageFileProblem::Missing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ImageFileProblem::Folder;
  // A device name (NUL, CON, COM1, \\.\...) or a pipe also has attributes: only a file on a disk
  // is an image file. Opened for its attributes alone, so nothing waits.
  HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ImageFileProblem::Missing;
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  return type == FILE_TYPE_DISK ? ImageFileProblem::None : ImageFileProblem::NotPlain;
}

}  // namespace kma::platform
