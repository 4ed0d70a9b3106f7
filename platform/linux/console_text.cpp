/*
 * Hands the bytes to the C stream itself, so they keep their order with other stdio output.
 */
#include "platform/console_text.h"

#include <cstdio>

namespace kma::platform {

TextRoute RouteOf(StandardStream) {
  return TextRoute::Utf8Bytes;
}

bool WriteText(StandardStream stream, std::string_view utf8) {
  std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
  return std::fwrite(utf8.data(), 1, utf8.size(), file) == utf8.size();
}

}  // namespace kma::platform
