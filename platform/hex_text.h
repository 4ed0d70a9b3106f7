#pragma once
// Bytes and codes as hex text, for traces, diagnostics, records and digests: one formatter for
// every place that shows them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kma::platform {

enum class HexCase : std::uint8_t { Upper, Lower };

// Two digits a byte, in order, with `separator` between bytes: "C2 01 00" with " ", "c201" with
// none.
std::string HexBytes(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::Upper,
                     std::string_view separator = {});

// A one-byte code as people read it: "0x73" ("0x0a" in lower case).
std::string HexByteText(std::uint8_t value, HexCase letters = HexCase::Upper);

}  // namespace kma::platform
