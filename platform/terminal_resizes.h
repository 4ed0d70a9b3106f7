#pragma once
// Tells when the terminal of standard output changes its size, on a thread of this object's own
// (never inside a signal handler): SIGWINCH on Linux. Elsewhere nothing is watched; a display
// then follows a new size at its next redraw.

#include <functional>
#include <memory>

namespace kma::platform {

class TerminalResizes {
 public:
  using Handler = std::function<void()>;
  // `handler` is called once per change, one call at a time.
  explicit TerminalResizes(Handler handler);
  ~TerminalResizes();
  TerminalResizes(const TerminalResizes&) = delete;
  TerminalResizes& operator=(const TerminalResizes&) = delete;

  // False where changes are not watched.
  bool Watching() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kma::platform
