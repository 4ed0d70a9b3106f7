#pragma once
// kmaflash's text output: UTF-8 in the source, shown correctly on a Windows console too.

#include <string>

#include "platform/console_text.h"

namespace kma::tool {

inline void Out(const std::string& text) {
  platform::WriteText(platform::StandardStream::Output, text);
}
inline void Err(const std::string& text) {
  platform::WriteText(platform::StandardStream::Error, text);
}

}  // namespace kma::tool
