#pragma once
// Signals handled outside the signal handler: the handler only writes the signal's number into
// a pipe, and a thread of this object's own reads it and calls the program's handler, where
// anything may be done. The signals' former handling comes back when it is destroyed.

#include <functional>
#include <initializer_list>
#include <memory>

namespace kma::platform {

class SignalPipe {
 public:
  using Handler = std::function<void(int signal)>;
  // Takes over `signals` unless another SignalPipe has one of them; `handler` is called once
  // per signal, one call at a time.
  SignalPipe(std::initializer_list<int> signals, Handler handler);
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // False when the signals could not be taken over (their handling then stays as it was).
  bool Installed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kma::platform
