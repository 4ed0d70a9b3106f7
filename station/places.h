#pragma once
// Where a station's players are: each is named by the USB port path it sits on ("1-2.3" on Linux,
// the location path Windows gives), a slots map gives those places the labels written on the
// hub ("A3"), and a station's own ports are chosen by globs. Pure, so that the tests read it
// without a system.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kma::station {

// Port path -> label.
using SlotMap = std::map<std::string, std::string>;

// Reads a slots map: one "PORT = LABEL" a line, blanks around either side ignored, a '#' at the
// start of a line or after a blank begins a comment to the end of the line, empty lines skipped.
// False with the reason (and its line number) for a line without '=', an empty port or label, or a
// port or label given twice.
bool ParseSlots(std::string_view text, SlotMap& slots, std::string& error);

// ParseSlots on the file at `path`; the reason names the file.
bool ReadSlotsFile(const std::string& path, SlotMap& slots, std::string& error);

// Whether `text` matches the glob `pattern`: '*' stands for any run of characters (none too),
// '?' for any one character, everything else for itself.
bool GlobMatches(std::string_view pattern, std::string_view text);

// The globs of "--ports A,B": split at commas, empty parts dropped.
std::vector<std::string> SplitPatterns(std::string_view list);

// Whether a player on `port` is this station's: always with no patterns, else only a known port
// that one of them matches.
bool IsOwnPort(const std::vector<std::string>& patterns, const std::string& port);

// Label order: runs of digits compare by their value, everything else by character, so that
// "A2" stands before "A10".
bool LabelBefore(std::string_view a, std::string_view b);

}  // namespace kma::station
