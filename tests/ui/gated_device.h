#pragma once
// A device in front of another that holds back the requests of every thread but the one that
// made it while its gate is shut: a run on a worker thread can be stopped at its first request
// and let go when the test has done what it wants to do meanwhile.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/scsi_device.h"

namespace kma::test {

class GatedDevice final : public platform::ScsiDevice {
 public:
  explicit GatedDevice(platform::DeviceHandle inner)
      : inner_(std::move(inner)), owner_(std::this_thread::get_id()) {}

  int Send(const platform::ScsiRequest& request) override {
    if (std::this_thread::get_id() != owner_) {
      std::unique_lock lock(mutex_);
      held_ = !open_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      held_ = false;
    }
    return inner_->Send(request);
  }
  void Close() override { inner_->Close(); }

  // True while a request waits at the gate.
  bool Held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  // Waits until a request waits at the gate; false after `limit`.
  bool WaitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return held_; });
  }
  void OpenGate() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  platform::DeviceHandle inner_;
  const std::thread::id owner_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool held_ = false;
};

}  // namespace kma::test
