#include "platform/file_store.h"

#include <windows.h>

#include "platform/output_files.h"
#include "platform/win32/system_error.h"
#include "platform/win32/utf16_text.h"

namespace kma::platform {
namespace {

using win32::DescribeError;
using win32::Widen;

class RangeLock final : public FileLock {
 public:
  explicit RangeLock(HANDLE file) : file_(file) {}
  ~RangeLock() override { CloseHandle(file_); }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;

 private:
  HANDLE file_;
};

class MovedReplacement final : public FileReplacement {
 public:
  MovedReplacement(std::string path, std::string partial, HANDLE file)
      : path_(std::move(path)), partial_(std::move(partial)), file_(file) {}
  ~MovedReplacement() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if (!committed_) DeleteFileW(Widen(partial_).c_str());
  }
  MovedReplacement(const MovedReplacement&) = delete;
  MovedReplacement& operator=(const MovedReplacement&) = delete;

  bool Write(const void* data, std::size_t size, std::string& error) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(file_, bytes, chunk, &written, nullptr) || written == 0) {
        error = "cannot write " + partial_ + ": " + DescribeError(GetLastError());
        return false;
      }
      bytes += written;
      size -= written;
    }
    return true;
  }

  void TakeLock(std::unique_ptr<FileLock> lock) override { lock_ = std::move(lock); }

  bool Commit(std::string& error) override {
    if (!FlushFileBuffers(file_)) {
      error = "cannot write " + partial_ + " through to the disk: " + DescribeError(GetLastError());
      return false;
    }
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    // Windows renames over no file that is open, the lock's handle included. Whoever takes the
    // lock in the moment before the rename keeps the old file, and the save fails whole.
    lock_.reset();
    // What the path names now: the move replaces a plain file or nothing, never a folder or a
    // device put there while the content was written.
    if (std::string refused; !MayReplaceOutput(path_, refused)) {
      error = "cannot replace it: " + refused;
      return false;
    }
    if (!MoveFileExW(Widen(partial_).c_str(), Widen(path_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = "cannot replace it: " + DescribeError(GetLastError());
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  std::string path_;
  std::string partial_;
  HANDLE file_;
  bool committed_ = false;
  std::unique_ptr<FileLock> lock_;
};

// Bytes 2^62 onward: no flash file or record reaches them.
constexpr DWORD kLockedRangeHigh = 0x40000000;

// Whether `path` still names the file whose information `opened` holds.
bool NamesTheSameFile(const std::string& path, const BY_HANDLE_FILE_INFORMATION& opened) {
  const HANDLE named =
      CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool same = GetFileInformationByHandle(named, &info) &&
                    info.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
                    info.nFileIndexHigh == opened.nFileIndexHigh &&
                    info.nFileIndexLow == opened.nFileIndexLow;
  CloseHandle(named);
  return same;
}

HANDLE MakeExclusively(const std::string& path) {
  // CREATE_NEW fails for anything already there, a link included.
  return CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

FileLockClaim LockFileItself(const std::string& path, FileLockMode mode,
                             std::unique_ptr<FileLock>& lock, std::string& error) {
  const bool forWriting = mode == FileLockMode::Write;
  // The right to write the file whatever the lock: a shared lock keeps writers out too.
  const DWORD access = GENERIC_READ | GENERIC_WRITE;
  // Others may still read the file, and the holder's save may rename new content over it.
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  constexpr int kTries = 8;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    HANDLE file =
        CreateFileW(Widen(path).c_str(), access, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr);
    DWORD err = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (err == ERROR_FILE_NOT_FOUND) {
      if (!forWriting) return FileLockClaim::Missing;
      file = CreateFileW(Widen(path).c_str(), access, kShare, nullptr, CREATE_NEW, kFlags, nullptr);
      err = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
      if (err == ERROR_FILE_EXISTS) continue;  // made by another program just now
    }
    if (err != ERROR_SUCCESS) {
      error = "cannot open it: " + DescribeError(err);
      return FileLockClaim::Failed;
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &opened) ||
        (opened.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      CloseHandle(file);
      error = "it is not a plain file";
      return FileLockClaim::Failed;
    }
    // A range far past any end the file will have: Windows locks bytes for every reader, and the
    // holder itself reads the file's content through handles of its own.
    OVERLAPPED at{};
    at.OffsetHigh = kLockedRangeHigh;
    const DWORD how = LOCKFILE_FAIL_IMMEDIATELY | (forWriting ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!LockFileEx(file, how, 0, 1, 0, &at)) {
      err = GetLastError();
      CloseHandle(file);
      if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return FileLockClaim::Busy;
      error = "cannot lock it: " + DescribeError(err);
      return FileLockClaim::Failed;
    }
    if (NamesTheSameFile(path, opened)) {
      lock = std::make_unique<RangeLock>(file);
      return FileLockClaim::Acquired;
    }
    CloseHandle(file);
  }
  error = "it was replaced again and again while it was being locked";
  return FileLockClaim::Failed;
}

bool IsFifoWithoutReader(const std::string&) {
  return false;
}

std::string ReplacementFilePath(const std::string& path) {
  return path + ".partial";
}

std::unique_ptr<FileReplacement> BeginFileReplacement(const std::string& given,
                                                      std::string& error) {
  OutputPlace place;
  if (std::string refused; !FindOutputPlace(given, place, refused)) {
    error = "cannot replace it: " + refused;
    return nullptr;
  }
  const std::string& path = place.path;
  const std::string partial = ReplacementFilePath(path);
  HANDLE file = MakeExclusively(partial);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    // Left by a killed run, or planted: removed (a link goes, not its target) and made anew.
    DeleteFileW(Widen(partial).c_str());
    file = MakeExclusively(partial);
  }
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot make " + partial + ": " + DescribeError(GetLastError());
    return nullptr;
  }
  return std::make_unique<MovedReplacement>(path, partial, file);
}

}  // namespace kma::platform
