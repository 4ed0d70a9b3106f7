#pragma once
// Texts with mnemonics as the templates write them: '&' before the mnemonic letter, "&&" for
// an '&' of its own. Buttons, group boxes and menus read them the same way in Qt; a static
// text shows them as Windows draws them.

#include <string>

namespace kma::qt {

// The text a static control shows: without kNoPrefix the '&' marks go ("&&" shows one '&'),
// with it the text is shown as it is.
inline std::string StaticTextShown(const std::string& text, bool noPrefix) {
  if (noPrefix) return text;
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 == text.size()) break;
      ++i;  // the character after the mark is shown as it is
    }
    shown += text[i];
  }
  return shown;
}

}  // namespace kma::qt
