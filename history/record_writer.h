#pragma once
// Takes finished run records off the thread that ran them and keeps them, on a thread of its
// own: a run's end never waits on a store. The store is opened on that thread too, so a file
// locked by another program or a server that is away never delays a start.
//
// A record the store does not take (it cannot be opened, its file stays locked past the busy
// time, the server is away and no outbox holds it) waits in the pending folder, and is handed to
// the store by the next writer that opens it. At the end, Close waits a bounded time; what is
// still in hand then goes to the pending folder too. Nothing is dropped.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "history/history_store.h"
#include "history/run_record.h"

namespace kma::history {

using Warn = std::function<void(const std::string& text)>;

// How long the program's end waits for the records still being written.
inline constexpr std::chrono::milliseconds kWriterCloseWait{5000};

class RecordWriter {
 public:
  // Opens a store; called on the writer's thread, again after a failure when the next record
  // comes. Null with the reason when the store cannot be opened now.
  using Opener = std::function<std::unique_ptr<HistoryStore>(std::string& error)>;

  // `pendingFolder` empty: records that no store takes are told of and lost.
  RecordWriter(Opener open, std::string pendingFolder, Warn warn);
  ~RecordWriter();  // Close(kWriterCloseWait)
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Hands a record over; returns at once.
  void Add(RunRecord record);

  // Waits until every record handed in so far has been dealt with (kept in the store or in the
  // pending folder), for at most `wait`. True when it was.
  bool WaitIdle(std::chrono::milliseconds wait);

  // Takes no more records and waits for those in hand, for at most `wait`. Then what is still
  // in hand is written to the pending folder, a store call in progress is interrupted, and the
  // thread ends on its own. Later calls do nothing.
  void Close(std::chrono::milliseconds wait = kWriterCloseWait);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kma::history
