#include "history/record_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "history/pending_records.h"
#include "history/record_text.h"

namespace kma::history {
namespace {

// Of Close's wait, the part kept for interrupting the store's call in progress and joining the
// thread: a server's cancel goes out on a connection of its own, with a time limit of this.
constexpr std::chrono::milliseconds kInterruptShare{1000};

// One record on its way: its pending file, empty when none could be written.
struct Item {
  RunRecord record;
  std::string file;
};

}  // namespace

struct RecordWriter::State {
  StoppableOpener open;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::string pendingFolder;
  std::string asideFolder;
  Warn warn;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Item> queue;
  bool busy = false;      // the thread has a record in hand
  bool closing = false;   // Close has begun: the thread ends once the queue is empty
  bool stopping = false;  // out of time: the thread ends after the call in progress
  bool hurry = false;
  bool closed = false;
  bool pendingWaiting = true;           // records may wait in the pending folder
  std::shared_ptr<HistoryStore> store;  // once opened; Interrupt reaches it from Close
  std::thread thread;

  void Tell(const std::string& text) const {
    if (warn) warn(text);
  }

  // Into the pending folder before anything else, so that a crash keeps it.
  std::string Durable(const RunRecord& record) {
    if (pendingFolder.empty()) return {};
    std::string file, error;
    if (!KeepPending(pendingFolder, record, file, error)) {
      Tell("the run's record cannot be kept on disk until it is stored: " + error +
           "; it is stored from memory if the program lives long enough");
      return {};
    }
    return file;
  }

  // A record the store did not take now: it waits in its file, or is lost without one.
  void Waits(const Item& item, const std::string& why) {
    if (item.file.empty()) {
      Tell("the run could not be recorded: " + why);
      return;
    }
    Tell("the run could not be recorded now: " + why + "; it waits in " + pendingFolder +
         " and is recorded with a later run");
    std::lock_guard lock(mutex);
    pendingWaiting = true;
  }

  // A record the store will never take: out of the way, with its reason, told of.
  void PutAside(const std::string& file, const RunRecord* record, const std::string& id,
                const std::string& why) {
    std::string where, error;
    if (SetAside(asideFolder, file, record, why, where, error)) {
      Tell("the record " + id + " is set aside in " + where + ": " + why +
           "; the other records are stored");
    } else {
      Tell("the record " + id + " cannot be stored (" + why + ") nor set aside: " + error);
    }
  }

  // The store, opened at the first need; only the writer's thread calls this.
  std::shared_ptr<HistoryStore> Store(std::string& error) {
    {
      std::lock_guard lock(mutex);
      if (store) return store;
    }
    // Opening may wait on a lock of the file: not while holding the writer's.
    std::shared_ptr<HistoryStore> opened = open(stop, error);
    std::lock_guard lock(mutex);
    store = opened;
    // Close may have looked for a store to interrupt while this one was being opened.
    if (store && stopping) store->Interrupt();
    return store;
  }

  bool Queued(const std::string& file) {
    std::lock_guard lock(mutex);
    return std::any_of(queue.begin(), queue.end(),
                       [&](const Item& item) { return item.file == file; });
  }

  bool Stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // The records that waited from before, oldest first, until the store refuses one that may
  // pass later. A file that is not a whole record, or a record refused for good, goes aside.
  void HandInPending(HistoryStore& target) {
    if (pendingFolder.empty()) return;
    for (const std::string& file : PendingFiles(pendingFolder)) {
      if (Stopping()) return;
      if (Queued(file)) continue;  // its own turn comes
      RunRecord record;
      std::string error;
      if (!ReadPending(file, record, error)) {
        // Gone meanwhile: another program took it in.
        if (!PendingFileExists(file)) continue;
        PutAside(file, nullptr, file, error);
        continue;
      }
      std::string note;
      Refusal refusal = Refusal::kMayPassLater;
      if (target.AppendRecord(record, note, refusal)) {
        RemovePending(file);
        continue;
      }
      if (refusal == Refusal::kNeverPasses) {
        PutAside(file, &record, record.id, note);
        continue;
      }
      std::lock_guard lock(mutex);
      pendingWaiting = true;
      return;
    }
  }

  void Store(const Item& item) {
    std::string error;
    std::shared_ptr<HistoryStore> target = Store(error);
    if (!target) {
      Waits(item, error);
      return;
    }
    std::string note;
    Refusal refusal = Refusal::kMayPassLater;
    if (!target->AppendRecord(item.record, note, refusal)) {
      if (refusal == Refusal::kNeverPasses) {
        PutAside(item.file, &item.record, item.record.id, note);
      } else {
        Waits(item, note);
      }
      return;
    }
    if (!item.file.empty()) RemovePending(item.file);
    if (!note.empty()) Tell(note);
    bool handIn;
    {
      std::lock_guard lock(mutex);
      handIn = std::exchange(pendingWaiting, false);
    }
    if (handIn) HandInPending(*target);
  }

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !queue.empty() || closing; });
      if (queue.empty() || stopping) break;
      Item item = std::move(queue.front());
      queue.pop_front();
      busy = true;
      lock.unlock();
      Store(item);
      lock.lock();
      busy = false;
      // A store that did not take a record now takes none of those queued behind it either:
      // they are on disk already, and wait there for the next record instead of each waiting
      // out its own busy time.
      if (pendingWaiting && !queue.empty() && !stopping) {
        std::size_t left = 0;
        for (auto it = queue.begin(); it != queue.end();) {
          if (it->file.empty()) {
            ++it;
          } else {
            it = queue.erase(it);
            ++left;
          }
        }
        if (left > 0) {
          lock.unlock();
          Tell(std::to_string(left) + " more record" + (left == 1 ? "" : "s") + " wait" +
               (left == 1 ? "s" : "") + " in " + pendingFolder +
               " and are recorded with a later run");
          lock.lock();
        }
      }
      changed.notify_all();
    }
    busy = false;
    changed.notify_all();
  }
};

RecordWriter::RecordWriter(Opener open, std::string pendingFolder, Warn warn,
                           std::string asideFolder)
    : RecordWriter(StoppableOpener([open = std::move(open)](const StopFlag&, std::string& error) {
                     return open(error);
                   }),
                   std::move(pendingFolder), std::move(warn), std::move(asideFolder)) {}

RecordWriter::RecordWriter(StoppableOpener open, std::string pendingFolder, Warn warn,
                           std::string asideFolder)
    : state_(std::make_unique<State>()) {
  state_->open = std::move(open);
  state_->asideFolder =
      asideFolder.empty() ? SetAsideFolderOf(pendingFolder) : std::move(asideFolder);
  state_->pendingFolder = std::move(pendingFolder);
  state_->warn = std::move(warn);
  state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

RecordWriter::~RecordWriter() {
  Close();
}

void RecordWriter::Add(RunRecord record) {
  MakeTextsValid(record);
  Item item{std::move(record), {}};
  item.file = state_->Durable(item.record);
  std::unique_lock lock(state_->mutex);
  if (state_->closing) {
    lock.unlock();
    if (item.file.empty()) {
      state_->Tell("the run could not be recorded: the program is ending");
    } else {
      state_->Tell("the run's record waits in " + state_->pendingFolder +
                   " and is recorded with a later run");
    }
    return;
  }
  state_->queue.push_back(std::move(item));
  state_->changed.notify_all();
}

bool RecordWriter::WaitIdle(std::chrono::milliseconds wait) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, wait,
                                  [&] { return state_->queue.empty() && !state_->busy; });
}

void RecordWriter::Hurry() {
  std::lock_guard lock(state_->mutex);
  state_->hurry = true;
  state_->changed.notify_all();
}

void RecordWriter::Close(std::chrono::milliseconds wait) {
  std::unique_lock lock(state_->mutex);
  if (state_->closed) return;
  state_->closed = true;
  state_->closing = true;
  state_->changed.notify_all();
  const std::chrono::milliseconds idleWait = wait - std::min(wait / 4, kInterruptShare);
  const bool idle = state_->changed.wait_for(lock, idleWait, [&] {
    return (state_->queue.empty() && !state_->busy) || state_->hurry;
  }) && !state_->hurry;
  std::shared_ptr<HistoryStore> store;
  std::size_t left = 0;
  if (!idle) {
    // Out of time, or asked to end now: what is not stored yet is in the pending folder.
    state_->stopping = true;
    state_->stop->store(true);
    for (const Item& item : state_->queue) left += item.file.empty() ? 0 : 1;
    state_->queue.clear();
    store = state_->store;
  }
  state_->changed.notify_all();
  lock.unlock();
  if (store) store->Interrupt();
  state_->thread.join();
  if (left > 0) {
    state_->Tell(std::to_string(left) + " record" + (left == 1 ? "" : "s") +
                 " not stored in time wait" + (left == 1 ? "s" : "") + " in " +
                 state_->pendingFolder + " and are recorded with a later run");
  }
  // The store goes here, on the thread that closes: its file and connection are closed before
  // Close returns.
  lock.lock();
  store = std::move(state_->store);
  lock.unlock();
}

}  // namespace kma::history
