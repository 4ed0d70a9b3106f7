#pragma once
// The texts of a record as the stores keep them and as a table shows them. A store keeps valid
// UTF-8 only (a server refuses anything else), yet a file's name may be in another encoding
// (GBK on a Chinese system): the bytes that are not UTF-8 are kept as \xHH escapes, so that the
// name can be told back byte for byte and is shown the same way everywhere.

#include <string>
#include <string_view>

#include "history/run_record.h"

namespace kma::history {

// `bytes` as valid UTF-8: each byte that is not part of a valid UTF-8 sequence, and each NUL,
// becomes \xHH (two upper-case hex digits); a backslash that would read as such an escape
// becomes \x5C. Valid UTF-8 without such backslashes comes back as it was.
std::string ValidText(std::string_view bytes);

// The bytes ValidText was given, from what it made.
std::string OriginalBytes(std::string_view text);

// Every text of the record through ValidText.
void MakeTextsValid(RunRecord& record);

// A stored text as a terminal shows it: control characters (C0, DEL and C1, which can move the
// cursor or change a terminal's state) written as \xHH escapes of their bytes, the rest as
// ValidText makes it.
std::string TerminalText(std::string_view text);

// False with what is wrong when a record read from outside (a pending file) holds a value no
// run makes: an id that is not 32 hex digits, a NUL in a text, a negative or impossible count,
// a chip code that is not a byte, an end or copy that does not exist.
bool CheckRecord(const RunRecord& record, std::string& error);

}  // namespace kma::history
