#pragma once
// Files that one program keeps for itself while it works on them, and files replaced whole.
// Paths are UTF-8. Linux: open file description locks and a rename; Windows: LockFileEx and
// MoveFileEx.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kma::platform {

// Held while this program works on what the lock guards. Destroying it lets the next program
// in; so does the end of the process, however it ends.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

enum class FileLockClaim : std::uint8_t {
  Acquired,  // `lock` holds the lock now
  Busy,      // another program holds it; nothing waits for it
  Missing,   // a lock for reading on a file that is not there: there is nothing to hold
  Failed,    // the file cannot be opened or locked; `error` says why
};

enum class FileLockMode : std::uint8_t {
  Write,  // one holder, and only one that may write the file: its owner decides who that is
  Read,   // shared among readers, keeps writers out (and is kept out by a writer)
};

// Locks the file at `path` itself, never a file beside it, so that nobody who may not open the
// file can hold it. Either lock needs the right to write it: a lock for reading keeps the file's
// writers out as well, which is not for a user who may only read it. A missing file is made
// empty for a writer and left missing for a reader. The file is never opened
// through a link (pass a path whose links are followed), never truncated and never written
// here. A replacement (below) renames new content over the locked file: the lock then stays
// with the old content, so a holder replaces the file once, at its end.
FileLockClaim LockFileItself(const std::string& path, FileLockMode mode,
                             std::unique_ptr<FileLock>& lock, std::string& error);

// A new content for the file at `path`, written to a temporary file beside it and renamed over
// it at Commit, so that the file is always either the old one or the new one, whole. `path` is
// an output (platform/output_files.h): a plain file of the caller's or nothing; a link on the
// way is followed where that is safe, and its target is replaced. Commit looks again just before
// the rename, and replaces nothing that has become anything else.
// The temporary file is "<path>.partial", made exclusively and never through a link; one left
// by a program that was killed while saving is removed first (the caller holds the lock that
// keeps other savers out). Destroying an uncommitted replacement removes the temporary file.
class FileReplacement {
 public:
  virtual ~FileReplacement() = default;
  // Appends bytes. False with a message when they cannot be written.
  virtual bool Write(const void* data, std::size_t size, std::string& error) = 0;
  // Writes the new content through to the disk, gives it the mode (and, when allowed, the owner)
  // of the file it replaces, and renames it over `path`. False with a message; the file at
  // `path` is then as it was.
  virtual bool Commit(std::string& error) = 0;
  // Hands over the lock the caller holds on the file at `path` (LockFileItself). It is let go
  // with the replacement, or, where the system refuses to rename over a file that is open
  // (Windows), at Commit just before the rename.
  virtual void TakeLock(std::unique_ptr<FileLock> lock) = 0;
};

// Null with a message when the temporary file cannot be made.
std::unique_ptr<FileReplacement> BeginFileReplacement(const std::string& path, std::string& error);

// The name of the temporary file BeginFileReplacement uses for `path`.
std::string ReplacementFilePath(const std::string& path);

// True when `path` is a FIFO that nobody reads: opening it to write would wait for a reader,
// perhaps for ever. Told without waiting. Always false where there are no FIFOs.
bool IsFifoWithoutReader(const std::string& path);

}  // namespace kma::platform
