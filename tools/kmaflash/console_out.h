#pragma once
// kmaflash's text output: UTF-8 in the source, shown correctly on a Windows console too.

#include <cstdio>
#include <string>

#include "platform/console_text.h"

namespace kma::tool {

inline void Out(const std::string& text) {
  platform::WriteText(platform::StandardStream::Output, text);
}
inline void Err(const std::string& text) {
  platform::WriteText(platform::StandardStream::Error, text);
}

// What was asked for is the output: lost to a closed pipe or a full disk, the command failed.
// `status`, or `failed` (said on standard error) when standard output could not be written.
inline int StatusWithOutputWritten(int status, int failed) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kmaflash: standard output could not be written\n");
    return failed;
  }
  return status;
}

}  // namespace kma::tool
