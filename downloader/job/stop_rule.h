#pragma once
// What a stop request (Ctrl-C, a termination request) does to a running download. Stopping
// halfway leaves the player unusable, so the first request is refused; a second one within the
// grace period stops the run at its next request to the player, where the worker ends as on a
// failure and the device is closed. Shared by every program that runs downloads from a console.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "platform/scsi_device.h"

namespace kma {

class StopRule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kGracePeriod = std::chrono::seconds(5);

  enum class Verdict { Refused, Stop };

  // A request at `now`: refused unless one was refused less than the grace period before.
  Verdict Request(Clock::time_point now) {
    if (refusedAt_ && now - *refusedAt_ < kGracePeriod) return Verdict::Stop;
    refusedAt_ = now;
    return Verdict::Refused;
  }

 private:
  std::optional<Clock::time_point> refusedAt_;
};

// A device that, once asked to stop, calls onStop in place of the next request instead of
// sending it. onStop runs on the thread that sends (the worker) and is meant to end it
// (ProgressNotifier::EndWorker); should it return, the request is reported as not completed.
class StoppableDevice : public platform::ScsiDevice {
 public:
  StoppableDevice(platform::DeviceHandle inner, std::function<void()> onStop)
      : inner_(std::move(inner)), onStop_(std::move(onStop)) {}

  // Safe from any thread.
  void RequestStop() { stop_.store(true); }
  bool StopRequested() const { return stop_.load(); }

  int Send(const platform::ScsiRequest& request) override {
    if (stop_.load()) {
      if (onStop_) onStop_();
      return 0;
    }
    return inner_->Send(request);
  }
  void Close() override { inner_->Close(); }
  std::string LastDiagnostics() const override { return inner_->LastDiagnostics(); }
  std::string CloseError() const override { return inner_->CloseError(); }

 private:
  platform::DeviceHandle inner_;
  std::function<void()> onStop_;
  std::atomic<bool> stop_{false};
};

}  // namespace kma
