#pragma once
// Whether the system has a font for the window's texts. Without one, Qt draws every Chinese
// character as an empty box, and the window is unreadable without a word of why.

#include <string>

namespace kma::qt {

// Empty when an installed font covers Simplified Chinese; otherwise one line that names the
// font missing and the packages that bring one. Needs the application object.
std::string MissingChineseFontText();

}  // namespace kma::qt
