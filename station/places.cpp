/*
 * Reads the slots map that gives ports their labels, chooses ports by globs and puts labels in
 * order. ReadSlotsFile hands a file's text to ParseSlots, which fills the caller's map line by
 * line and stops at the first bad one. SplitPatterns cuts a list into globs, and IsOwnPort tries
 * them on a port through GlobMatches. Nothing is kept between calls, and upper and lower case
 * differ throughout.
 */
#include "station/places.h"

#include <fstream>
#include <set>
#include <sstream>

namespace kma::station {
namespace {

// The result is a view into `text` and lives no longer than those characters. '\r' counts as a
// blank, so lines ending in CRLF parse too, though ParseSlots splits at '\n' alone.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool ParseSlots(std::string_view text, SlotMap& slots, std::string& error) {
  slots.clear();
  // The map is keyed by port, so a label used twice shows only in this second set.
  std::set<std::string, std::less<>> labels;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // A comment begins at a '#' that starts the line or follows a blank: Windows port paths
    // carry '#' between their parts ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)").
    for (std::size_t at = line.find('#'); at != std::string_view::npos;
         at = line.find('#', at + 1)) {
      if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
        line = line.substr(0, at);
        break;
      }
    }
    line = Trim(line);
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    // The first '=' divides the line: "1-2=A=3" gives port "1-2" and label "A=3".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = where + "'" + std::string(line) + "' is not PORT = LABEL";
      return false;
    }
    const std::string port(Trim(line.substr(0, equals)));
    const std::string label(Trim(line.substr(equals + 1)));
    if (port.empty() || label.empty()) {
      error = where + (port.empty() && label.empty() ? "no port and no label"
                       : port.empty()                ? "no port before '='"
                                                     : "no label after '='");
      return false;
    }
    if (slots.contains(port)) {
      error = where + "port " + port + " is given a second label";
      return false;
    }
    if (!labels.insert(label).second) {
      error = where + "label " + label + " is given to a second port";
      return false;
    }
    slots.emplace(port, label);
  }
  return true;
}

bool ReadSlotsFile(const std::string& path, SlotMap& slots, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  // If the file cannot be opened, `slots` keeps its old content; after a parse failure it holds
  // the lines before the bad one.
  if (!file) {
    error = "cannot read the slots file " + path;
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (!ParseSlots(text.str(), slots, error)) {
    error = "slots file " + path + ", " + error;
    return false;
  }
  return true;
}

bool GlobMatches(std::string_view pattern, std::string_view text) {
  // The classic walk with one point to go back to: the last '*' and where its run ends so far.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // With "1-*3" on "1-2.33" the star first takes "2." and the '3' after it matches too early;
      // with text left over, the walk comes back here and lets the star take "2.3".
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> SplitPatterns(std::string_view list) {
  std::vector<std::string> patterns;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view part = Trim(list.substr(0, comma));
    if (!part.empty()) patterns.emplace_back(part);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return patterns;
}

bool IsOwnPort(const std::vector<std::string>& patterns, const std::string& port) {
  if (patterns.empty()) return true;
  // Checked before the globs, since "*" would match an empty port as well.
  if (port.empty()) return false;
  for (const std::string& pattern : patterns) {
    if (GlobMatches(pattern, port)) return true;
  }
  return false;
}

bool LabelBefore(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // Leading zeros do not count; a longer run of digits is the larger number.
      std::string_view na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
      // No number is built, so a long run cannot overflow: "2" against "10" is decided by length,
      // 1 against 2.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // At least one label is used up here, and the one with nothing left comes first: "A2" before
  // "A2b".
  if ((a.size() - i) != (b.size() - j)) return a.size() - i < b.size() - j;
  // Labels that differ only in leading zeros get this far; text order puts "A02" before "A2", so
  // they do not count as equal.
  return a < b;
}

}  // namespace kma::station
