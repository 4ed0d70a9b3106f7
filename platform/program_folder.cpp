/*
 * Cuts the program's path at its last slash or backslash; with neither, the folder is empty.
 */
#include "platform/program_folder.h"

namespace kma::platform {

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  const auto last = path.find_last_of("/\\");
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

}  // namespace kma::platform
