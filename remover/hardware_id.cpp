/*
 * Compares device hardware IDs with a configured prefix and turns a raw registry multi-string into
 * UTF-8 texts. HardwareIdTexts copies the bytes into UTF-16 units, cuts them at the nulls and
 * hands each piece to Utf16ToUtf8, which joins surrogate pairs and lets AppendUtf8 write the
 * bytes. Nothing is shared between calls.
 */
#include "remover/hardware_id.h"

#include <cstring>

namespace kma::remover {
namespace {

// Leaves bytes outside A to Z alone whatever the locale, so the bytes of multi-byte UTF-8
// characters compare exactly.
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool HardwareIdMatches(std::string_view prefix, std::string_view id) {
  if (prefix.empty() || id.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(prefix[i]) != AsciiLower(id[i])) {
      return false;
    }
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // The bound is tested before the next unit is read; a high surrogate at the very end falls
    // through to the replacement branch.
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      const char16_t low = text[++i];
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, REPLACEMENT_CHARACTER);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::vector<std::string> HardwareIdTexts(std::span<const std::byte> multiString) {
  // The buffer is plain bytes from the free store; units are copied out rather than read in
  // place, so its alignment does not matter.
  std::u16string units(multiString.size() / sizeof(char16_t), u'\0');
  if (!units.empty()) {
    std::memcpy(units.data(), multiString.data(), units.size() * sizeof(char16_t));
  }

  std::vector<std::string> texts;
  std::u16string_view rest = units;
  while (!rest.empty() && rest.front() != u'\0') {
    const std::size_t end = rest.find(u'\0');
    const std::u16string_view text = rest.substr(0, end);
    texts.push_back(Utf16ToUtf8(text));
    if (end == std::u16string_view::npos) {
      break;
    }
    // Dropping the null with the text means that a second null directly after it shows up as an
    // empty text and ends the loop.
    rest.remove_prefix(end + 1);
  }
  return texts;
}

}  // namespace kma::remover
