#pragma once
// Whether a path can be read as an image file: a plain file that a read takes whole and ends.
// Linux: stat, and statfs for the kernel's own file systems; Windows: the file's attributes and
// type.

#include <cstdint>
#include <string>

namespace kma::platform {

enum class ImageFileProblem : std::uint8_t {
  None,      // a plain file
  Missing,   // nothing of that name
  Folder,    // a folder
  NotPlain,  // a device, a FIFO, a socket, or a file of the kernel's (/proc, /sys): a read of it
             // may wait for ever or never end
};

// What keeps `path` (UTF-8; links followed) from being read as an image file. A path the system
// cannot look at counts as missing.
ImageFileProblem LookAtImageFile(const std::string& path);

// The cause in a few words, for a message after "File open error": "no such file", "is a
// folder", "not a plain file"; empty for None.
const char* ImageFileProblemText(ImageFileProblem problem);

}  // namespace kma::platform
