/*
 * Turns bytes into hex text through one helper that appends two digits a byte, so both public
 * functions share digit order and letter case.
 */
#include "platform/hex_text.h"

namespace kma::platform {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

void AppendByte(std::string& text, std::uint8_t byte, HexCase letters) {
  const char* digits = letters == HexCase::Upper ? kUpperDigits : kLowerDigits;
  // The high half goes first: 0xC2 gives "C" (12), then "2".
  text += digits[byte >> 4];
  text += digits[byte & 0xF];
}

}  // namespace

std::string HexBytes(std::span<const std::uint8_t> bytes, HexCase letters,
                     std::string_view separator) {
  std::string text;
  // Counts one separator too many: three bytes with " " reserve 9 and use 8.
  text.reserve(bytes.size() * (2 + separator.size()));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += separator;
    AppendByte(text, bytes[i], letters);
  }
  return text;
}

std::string HexByteText(std::uint8_t value, HexCase letters) {
  std::string text = "0x";
  AppendByte(text, value, letters);
  return text;
}

}  // namespace kma::platform
