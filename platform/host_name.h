#pragma once
// The name of the machine the program runs on, as the run history records it.

#include <string>

namespace kma::platform {

// This machine's host name; empty when the system does not tell it.
std::string HostName();

}  // namespace kma::platform
