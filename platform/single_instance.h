#pragma once
// The mark of the one running copy of a program in the user's session. Windows: a named
// semaphore. Linux: a lock on a file in the user's runtime folder. In both the system drops the
// mark with the process, so a copy that crashed never locks the program out.

#include <cstdint>
#include <memory>
#include <string>

namespace kma::platform {

// Held while this copy runs. Destroying it lets the next copy start; so does the end of the
// process, however it ends.
class InstanceMark {
 public:
  virtual ~InstanceMark() = default;
};

enum class InstanceClaim : std::uint8_t {
  Acquired,        // `mark` holds the mark now
  AlreadyRunning,  // another process holds it
  Failed,          // the mark cannot be made; `error` says why
};

// Takes the mark called `name` (any text; the back end derives a valid object name from it).
InstanceClaim ClaimSingleInstance(const std::string& name, std::unique_ptr<InstanceMark>& mark,
                                  std::string& error);

}  // namespace kma::platform
