#include "history/record_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "history/pending_records.h"

namespace kma::history {

// Shared with the thread, which may outlive the writer after a Close that did not wait for it.
struct RecordWriter::State {
  Opener open;
  std::string pendingFolder;
  Warn warn;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<RunRecord> queue;
  std::optional<RunRecord> inHand;  // being given to the store
  bool closing = false;
  bool pendingWaiting = true;           // records may wait in the pending folder
  std::shared_ptr<HistoryStore> store;  // once opened; Interrupt reaches it from Close
  std::thread thread;

  void Tell(const std::string& text) const {
    if (warn) warn(text);
  }

  // Into the pending folder; told of when even that fails.
  void Keep(const RunRecord& record, const std::string& why) {
    std::string error;
    if (pendingFolder.empty()) {
      Tell("the run could not be recorded: " + why);
    } else if (!KeepPending(pendingFolder, record, error)) {
      Tell("the run could not be recorded: " + why + "; " + error);
    } else {
      Tell("the run could not be recorded now: " + why + "; it waits in " + pendingFolder +
           " and is recorded with a later run");
      std::lock_guard lock(mutex);
      pendingWaiting = true;
    }
  }

  // The store, opened at the first need; only the writer's thread calls this.
  std::shared_ptr<HistoryStore> Store(std::string& error) {
    {
      std::lock_guard lock(mutex);
      if (store) return store;
    }
    // Opening may wait on a lock of the file: not while holding the writer's.
    std::shared_ptr<HistoryStore> opened = open(error);
    std::lock_guard lock(mutex);
    store = opened;
    return store;
  }

  // The records that waited from before, oldest first, until the store refuses one.
  void HandInPending(HistoryStore& target) {
    if (pendingFolder.empty()) return;
    for (const std::string& file : PendingFiles(pendingFolder)) {
      RunRecord record;
      std::string error;
      if (!ReadPending(file, record, error)) {
        Tell(error);
        continue;
      }
      std::string note;
      if (!target.Append(record, note)) break;
      RemovePending(file);
    }
  }

  void Run() {
    for (;;) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !queue.empty() || closing; });
      if (queue.empty()) return;
      inHand = std::move(queue.front());
      queue.pop_front();
      const RunRecord record = *inHand;
      lock.unlock();

      std::string error;
      std::shared_ptr<HistoryStore> target = Store(error);
      if (!target) {
        Keep(record, error);
      } else {
        std::string note;
        if (!target->Append(record, note)) {
          Keep(record, note);
        } else {
          if (!note.empty()) Tell(note);
          lock.lock();
          const bool handIn = std::exchange(pendingWaiting, false);
          lock.unlock();
          if (handIn) HandInPending(*target);
        }
      }
      lock.lock();
      inHand.reset();
      changed.notify_all();
    }
  }
};

RecordWriter::RecordWriter(Opener open, std::string pendingFolder, Warn warn)
    : state_(std::make_shared<State>()) {
  state_->open = std::move(open);
  state_->pendingFolder = std::move(pendingFolder);
  state_->warn = std::move(warn);
  state_->thread = std::thread([state = state_] { state->Run(); });
}

RecordWriter::~RecordWriter() {
  Close();
}

void RecordWriter::Add(RunRecord record) {
  std::unique_lock lock(state_->mutex);
  if (state_->closing) {
    lock.unlock();
    state_->Keep(record, "the program is ending");
    return;
  }
  state_->queue.push_back(std::move(record));
  state_->changed.notify_all();
}

bool RecordWriter::WaitIdle(std::chrono::milliseconds wait) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, wait,
                                  [&] { return state_->queue.empty() && !state_->inHand; });
}

void RecordWriter::Close(std::chrono::milliseconds wait) {
  std::unique_lock lock(state_->mutex);
  if (!state_->thread.joinable()) return;
  state_->closing = true;
  state_->changed.notify_all();
  if (state_->changed.wait_for(lock, wait,
                               [&] { return state_->queue.empty() && !state_->inHand; })) {
    lock.unlock();
    state_->thread.join();
    return;
  }
  // Out of time: what is in hand waits in the pending folder (a record the store takes after
  // all is stored once, as every store keeps one record per id).
  std::deque<RunRecord> left = std::move(state_->queue);
  state_->queue.clear();
  if (state_->inHand) left.push_front(*state_->inHand);
  std::shared_ptr<HistoryStore> store = state_->store;
  std::thread thread = std::move(state_->thread);
  lock.unlock();
  for (const RunRecord& record : left) state_->Keep(record, "the store did not answer in time");
  if (store) store->Interrupt();
  thread.detach();
}

}  // namespace kma::history
