/*
 * Asks the system for the host name and gives an empty string when that fails.
 */
#include "platform/host_name.h"

#include <limits.h>
#include <unistd.h>

namespace kma::platform {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is held back and stays zero, so a name that fills the buffer still ends.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace kma::platform
