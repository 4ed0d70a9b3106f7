#pragma once
// Outputs: the files this program writes at a path the user names (a dump, a simulated player's
// flash file, a trace, an image file, the history). An output goes only to a plain file of the
// caller's own or to a name that is not taken yet: never into a device, a FIFO, a socket or a
// folder. Links on the way are followed as the Linux kernel's protected-symlinks rule follows
// them, whether or not the system turns that rule on: in a folder that everyone may write and
// that is sticky (/tmp), a link is followed only when it belongs to the caller or to the
// folder's owner. Paths are UTF-8. Linux: a walk with openat and O_NOFOLLOW; Windows: device
// names and reparse points refused, the file's type asked of its handle.

#include <cstddef>
#include <memory>
#include <string>

namespace kma::platform {

// Where an output goes, its links followed.
struct OutputPlace {
  std::string path;     // the path itself when no link is on the way, else where the links lead
  bool exists = false;  // a plain file of the caller's is there now (else nothing is)
};

// Checks `path` as an output. True with the place to write; false with a text that names the
// path, says what it is and what to do instead. Nothing is opened but folders on the way.
bool FindOutputPlace(const std::string& path, OutputPlace& place, std::string& error);

// A folder for outputs of the caller's (the folder beside a store that holds its waiting
// records): true when `path` is a folder of the caller's or nothing yet, with links on the way
// followed by the same rule; `folder` is then where it is. False with the text otherwise.
bool FindOutputFolder(const std::string& path, std::string& folder, std::string& error);

// An output file open for writing from its start: what it held is gone.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Appends bytes. False with a message when they cannot be written.
  virtual bool Write(const void* data, std::size_t size, std::string& error) = 0;
  // Closes the file. False with a message when what was written did not reach it whole.
  virtual bool Close(std::string& error) = 0;
};

// Opens the output at `path` (FindOutputPlace's rules), making it when it is missing, and empties
// it. Opening never waits: a FIFO put in its place after the check is refused too. Null with the
// text when it is refused or cannot be opened.
std::unique_ptr<OutputFile> OpenOutputFile(const std::string& path, std::string& error);

// Whether `path` names what an output may replace right now: nothing, or a plain file of the
// caller's (its last part not followed). The last look before a save renames its new content
// over `path`. False with the text otherwise.
bool MayReplaceOutput(const std::string& path, std::string& error);

}  // namespace kma::platform
