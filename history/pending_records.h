#pragma once
// The folder where records wait that no store could take in time (a file locked by another
// program, a server away with no outbox to hold them): one small JSON file a record, named by
// its id, written whole or not at all. A later run hands them to the store and removes them.

#include <string>
#include <vector>

#include "history/run_record.h"

namespace kma::history {

// The record as a pending file's text, and back. Reading never throws: false with the reason
// for text that is not a whole record.
std::string RecordToJson(const RunRecord& record);
bool RecordFromJson(const std::string& text, RunRecord& record, std::string& error);

// Writes the record into `folder` (made, the user's alone, when missing). A record that waits
// there already is left as it is. False with the reason when it cannot be written.
bool KeepPending(const std::string& folder, const RunRecord& record, std::string& error);
// The same; `file` is the record's file in the folder.
bool KeepPending(const std::string& folder, const RunRecord& record, std::string& file,
                 std::string& error);

// The files waiting in `folder`, oldest first; none when the folder does not exist.
std::vector<std::string> PendingFiles(const std::string& folder);

// Reads one pending file. False with the reason when it cannot be read or is damaged.
bool ReadPending(const std::string& file, RunRecord& record, std::string& error);

// False once the file is gone (another program took the record in).
bool PendingFileExists(const std::string& file);

// The record has reached a store: its file goes.
void RemovePending(const std::string& file);

// Where records go that a store refuses for good: beside the pending folder history.db-pending,
// history.db-set-aside.
std::string SetAsideFolderOf(const std::string& pendingFolder);

// Moves the pending `file` (or, when it is empty, writes `record`) into `asideFolder` (made,
// the user's alone, when missing), with a file beside it that holds `reason`. `where` is the
// record's new place. False with the reason when neither could be done.
bool SetAside(const std::string& asideFolder, const std::string& file, const RunRecord* record,
              const std::string& reason, std::string& where, std::string& error);

}  // namespace kma::history
