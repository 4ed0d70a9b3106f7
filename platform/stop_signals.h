#pragma once
// Stop requests from the system, delivered to a handler on a thread of this object's own
// (never inside a signal handler): SIGINT and SIGTERM on Linux, Ctrl-C and Ctrl-Break on
// Windows. While one is installed, SIGHUP (a closed terminal) is ignored. The default
// behaviour comes back when it is destroyed.

#include <functional>
#include <memory>

namespace kma::platform {

class StopSignals {
 public:
  using Handler = std::function<void()>;
  // Installs the handlers; handler is called once per request, one call at a time.
  explicit StopSignals(Handler handler);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // False when the handlers could not be installed (the default behaviour then stays).
  bool Installed() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kma::platform
