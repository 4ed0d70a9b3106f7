#pragma once
// Writing UTF-8 text to standard output or standard error so that it shows correctly where it
// lands. On Windows a console takes the text as UTF-16 through its wide API (the Chinese texts
// then show on every code page); redirected to a file or a pipe the UTF-8 bytes go as they are.
// Elsewhere the bytes always go as they are.

#include <string_view>

namespace kma::platform {

enum class StandardStream { Output, Error };
enum class TextRoute { WideConsole, Utf8Bytes };

// How text written to the stream travels now.
TextRoute RouteOf(StandardStream stream);

// Writes the text (flushing what the C stream still holds first). False when it could not be
// written whole.
bool WriteText(StandardStream stream, std::string_view utf8);

}  // namespace kma::platform
