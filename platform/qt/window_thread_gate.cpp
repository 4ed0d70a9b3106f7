#include "platform/qt/window_thread_gate.h"

#include <QMetaObject>

namespace kma::qt {

WindowThreadGate::WindowThreadGate()
    : windowThread_(std::this_thread::get_id()), receiver_(new QObject) {}

std::shared_ptr<WindowThreadGate> WindowThreadGate::Open() {
  return std::shared_ptr<WindowThreadGate>(new WindowThreadGate);
}

WindowThreadGate::~WindowThreadGate() {
  // Normally released at Close; a gate dropped without it must not leave its receiver behind.
  if (open_) receiver_->deleteLater();
}

bool WindowThreadGate::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool WindowThreadGate::Call(const std::function<void()>& work) {
  if (OnWindowThread()) {
    if (!IsOpen()) return false;
    work();
    return true;
  }
  auto pending = std::make_shared<PendingCall>();
  std::unique_lock lock(mutex_);
  if (!open_) return false;
  // The call keeps its own copy of the work: the caller may have been let go (the gate
  // closed) while the window thread still runs it.
  QMetaObject::invokeMethod(
      receiver_,
      [self = shared_from_this(), pending, work] {
        if (self->IsOpen()) work();
        std::lock_guard done(self->mutex_);
        pending->done = true;
        self->finished_.notify_all();
      },
      Qt::QueuedConnection);
  finished_.wait(lock, [&] { return pending->done || !open_; });
  return pending->done;
}

void WindowThreadGate::Post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  QMetaObject::invokeMethod(
      receiver_,
      [self = shared_from_this(), work = std::move(work)] {
        if (self->IsOpen()) work();
      },
      Qt::QueuedConnection);
}

void WindowThreadGate::Close() {
  {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    open_ = false;
    finished_.notify_all();
  }
  // Later, not now: Close may run inside one of the receiver's own calls (a message box that
  // is still open while the window ends). Whatever is still queued finds the gate closed.
  receiver_->deleteLater();
}

}  // namespace kma::qt
