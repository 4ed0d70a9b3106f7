#pragma once
// Hardware IDs as the device list gives them, and the prefix test that picks out the player's.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kma::remover {

// True when id begins with prefix, ASCII letters compared without regard to case and every
// other byte exactly. An empty prefix never matches.
bool HardwareIdMatches(std::string_view prefix, std::string_view id);

// The texts of a hardware-ID multi-string (UTF-16 in the system's byte order) in UTF-8, in
// order, up to the first empty text or the end of the buffer. A text still running at the end
// of the buffer ends there: the data comes from the device's registry entries and need not be
// terminated. A trailing odd byte is ignored.
std::vector<std::string> HardwareIdTexts(std::span<const std::byte> multiString);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace kma::remover
