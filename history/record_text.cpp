#include "history/record_text.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace kma::history {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// True when `text` holds \xHH at `at`.
bool EscapeAt(std::string_view text, std::size_t at) {
  return at + 3 < text.size() && text[at] == '\\' && text[at + 1] == 'x' &&
         HexValue(text[at + 2]) >= 0 && HexValue(text[at + 3]) >= 0;
}

// The length of the valid UTF-8 sequence at `at` (RFC 3629: no overlong forms, no surrogates,
// nothing past U+10FFFF), 0 when there is none.
std::size_t SequenceAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

bool HoldsNul(const std::string& text) {
  return text.find('\0') != std::string::npos;
}

}  // namespace

std::string ValidText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = SequenceAt(bytes, at);
    if (length == 0 || bytes[at] == '\0' || EscapeAt(bytes, at)) {
      AppendEscape(out, static_cast<unsigned char>(bytes[at]));
      ++at;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string OriginalBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (EscapeAt(text, at)) {
      out += static_cast<char>(HexValue(text[at + 2]) * 16 + HexValue(text[at + 3]));
      at += 4;
    } else {
      out += text[at++];
    }
  }
  return out;
}

void MakeTextsValid(RunRecord& record) {
  for (std::string* text : {&record.id, &record.program, &record.host, &record.device,
                            &record.serial, &record.end, &record.message}) {
    *text = ValidText(*text);
  }
  for (ImageRecord& image : record.images) {
    image.name = ValidText(image.name);
    image.sha256 = ValidText(image.sha256);
  }
  for (CopyRecord& copy : record.copies) copy.image = ValidText(copy.image);
}

std::string TerminalText(std::string_view text) {
  const std::string valid = ValidText(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t at = 0; at < valid.size(); ++at) {
    const auto byte = static_cast<unsigned char>(valid[at]);
    // C1 controls are U+0080 to U+009F: C2 80 to C2 9F.
    const bool c1 =
        byte == 0xC2 && at + 1 < valid.size() && static_cast<unsigned char>(valid[at + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F) {
      AppendEscape(out, byte);
    } else if (c1) {
      AppendEscape(out, byte);
      AppendEscape(out, static_cast<unsigned char>(valid[++at]));
    } else {
      out += valid[at];
    }
  }
  return out;
}

bool CheckRecord(const RunRecord& record, std::string& error) {
  // Far above any real run, far below what overflows a sum or a column.
  constexpr std::int64_t kMostRequests = std::int64_t{1} << 40;
  constexpr std::int64_t kLatestMs = std::int64_t{1} << 52;
  constexpr std::int64_t kLargestImage = std::int64_t{1} << 40;
  constexpr double kLongestSeconds = 1e9;
  constexpr std::size_t kMostImages = 3;
  constexpr std::size_t kMostCopies = 6;
  constexpr std::size_t kLongestText = 4096;
  auto fail = [&](const std::string& what) {
    error = what;
    return false;
  };
  if (record.id.size() != 32 ||
      record.id.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return fail("an id that is not 32 hex digits");
  }
  for (const std::string* text : {&record.program, &record.host, &record.device, &record.serial,
                                  &record.end, &record.message}) {
    if (HoldsNul(*text)) return fail("a NUL in a text");
    if (text->size() > kLongestText) return fail("a text longer than any run writes");
  }
  if (record.startedMs < 0 || record.startedMs > kLatestMs || record.endedMs < record.startedMs ||
      record.endedMs > kLatestMs) {
    return fail("times that no run has");
  }
  if (record.chipCode < 0 || record.chipCode > 0xFF) return fail("a chip code that is not a byte");
  if (record.chipCount < 0 || record.chipCount > 2) return fail("a chip count other than 0 to 2");
  if (record.requests < 0 || record.requests > kMostRequests) {
    return fail("a request count that no run has");
  }
  if (!std::isfinite(record.seconds) || record.seconds < 0 || record.seconds > kLongestSeconds) {
    return fail("a duration that no run has");
  }
  const FlashGeometry& g = record.geometry;
  for (const std::int32_t value : {g.largePage, g.unitCount, g.rowAddressCycles, g.sectorsPerPage,
                                   g.blockShift, g.sectorsPerBlock, g.capacityMB}) {
    if (value < 0 || value > 1 << 20) return fail("a flash geometry that no chip has");
  }
  if (record.end != kEndDone && record.end != kEndFailed && record.end != kEndInterrupted) {
    return fail("an end that is not done, failed or interrupted");
  }
  if (record.images.size() > kMostImages) return fail("more images than a run writes");
  for (const ImageRecord& image : record.images) {
    if (HoldsNul(image.name) || image.name.size() > kLongestText) {
      return fail("an image name that cannot be a file's");
    }
    if (image.size < 0 || image.size > kLargestImage) return fail("an image size out of range");
    if (!image.sha256.empty() &&
        (image.sha256.size() != 64 ||
         image.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)) {
      return fail("an image digest that is not 64 hex digits");
    }
  }
  if (record.copies.size() > kMostCopies) return fail("more copies than a run writes");
  for (const CopyRecord& copy : record.copies) {
    if (copy.image != "IMPM" && copy.image != "UIT" && copy.image != "Font") {
      return fail("a copy of an image that does not exist");
    }
    if (copy.area < 0 || copy.area > 1 << 20) return fail("a copy's area out of range");
  }
  return true;
}

}  // namespace kma::history
