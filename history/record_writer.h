#pragma once
// Takes finished run records off the thread that ran them and keeps them, on a thread of its
// own: a run's end never waits on a store. The store is opened on that thread too, so a file
// locked by another program or a server that is away never delays a start.
//
// A record is on disk before Add returns: one small synced file in the pending folder. The
// writer's thread then hands it to the store and removes the file once the store has it. A
// record the store does not take now (it cannot be opened, its file stays locked past the busy
// time, the server is away and no outbox holds it) stays in the pending folder, and is handed to
// the store by the next writer that opens it. A record the store refuses for good (a value it
// can never take) goes aside into the set-aside folder with its reason, and never holds back
// the others. At the end, Close waits a bounded time, then interrupts the store and joins its
// thread; nothing of the writer runs after Close returns. Nothing is dropped.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "history/history_store.h"
#include "history/run_record.h"

namespace kma::history {

using Warn = std::function<void(const std::string& text)>;

// How long the program's end waits for the records still being written, the store's interrupt
// included.
inline constexpr std::chrono::milliseconds kWriterCloseWait{5000};

class RecordWriter {
 public:
  // Opens a store; called on the writer's thread, again after a failure when the next record
  // comes. Null with the reason when the store cannot be opened now.
  using Opener = std::function<std::unique_ptr<HistoryStore>(std::string& error)>;
  // The same, told to give up waiting (on a lock of the file) once `stop` is set: the program's
  // end interrupts an open in progress as it interrupts a store's call.
  using StoppableOpener =
      std::function<std::unique_ptr<HistoryStore>(const StopFlag& stop, std::string& error)>;

  // `pendingFolder` empty: records live in memory only until the store takes them, and those
  // that no store takes are told of and lost. Records refused for good go to `asideFolder`
  // (empty: SetAsideFolderOf(pendingFolder)).
  RecordWriter(Opener open, std::string pendingFolder, Warn warn, std::string asideFolder = {});
  RecordWriter(StoppableOpener open, std::string pendingFolder, Warn warn,
               std::string asideFolder = {});
  ~RecordWriter();  // Close(kWriterCloseWait)
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Hands a record over: written into the pending folder (synced) before it returns, then
  // stored by the writer's thread. Texts that are not valid UTF-8 are escaped (ValidText).
  void Add(RunRecord record);

  // Waits until every record handed in so far has been dealt with (kept in the store, or left
  // in the pending folder), for at most `wait`. True when it was.
  bool WaitIdle(std::chrono::milliseconds wait);

  // A stop request at the program's end: a Close in progress, or the next one, stops waiting
  // at once. Records not stored yet stay in the pending folder. Safe from any thread.
  void Hurry();

  // Takes no more records into the queue and waits for those in hand, for at most `wait` in
  // all: then a store call in progress is interrupted and the writer's thread is joined. Later
  // calls do nothing; a record added afterwards stays in the pending folder.
  void Close(std::chrono::milliseconds wait = kWriterCloseWait);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kma::history
