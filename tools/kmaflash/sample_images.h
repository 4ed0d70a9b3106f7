#pragma once
// Bodies of the sample UI and font files: the same bytes on every machine, so that demos and
// tests can rely on them.

#include <cstdint>
#include <vector>

namespace kma::tool {

enum class SampleKind { Uit, Font };

// The UI body is 196,000 bytes (not a whole number of sectors, so it gets padded); the font body
// is 261,696 bytes, the size of a 16x16 GB2312 bitmap font.
std::vector<std::uint8_t> SampleBody(SampleKind kind);

}  // namespace kma::tool
