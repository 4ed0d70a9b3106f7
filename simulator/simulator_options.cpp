/*
 * Turns a device string into SimulatorOptions and checks the result against the flash it
 * describes. ParseSimulatorOptions cuts the string at commas, refuses unknown, valueless and
 * repeated options, and passes each remaining name and value to ParseOption, which writes straight
 * into the options. Two things wait until the last option is read, because options may come in
 * either order: the chip count becomes a second chip code, and block and sector numbers are
 * compared with the size of the flash. The first failure ends the parse with false and one
 * message, leaving the options half filled.
 */
#include "simulator/simulator_options.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>

#include "platform/device_name.h"
#include "simulator/nand_flash.h"

namespace kma::sim {

namespace {

// Only its length is used here, to skip the start of a string that platform::ParseDeviceName has
// already classified.
constexpr std::string_view kPrefix = "sim";
// A comma ends an option wherever it stands, so no value can contain one, not even a file path: in
// "file=a,b" the "b" is read as the next option and refused as unknown.
constexpr char kOptionSeparator = ',';
constexpr char kListSeparator = '+';
// A request that takes longer than the shortest command time-out (10 s) is no longer a slow
// player but a dead one; fail-after says that better.
constexpr std::uint64_t kMaxLatencyMicroseconds = 10'000'000;
constexpr std::uint64_t kMaxDeviceCode = 0xFF;
// A player that arrives more than an hour after the station starts is a mistake in the string.
constexpr std::uint64_t kMaxArriveMilliseconds = 3'600'000;

// The gate in front of ParseOption, which returns true for a name it has no branch for. A new
// option therefore needs both an entry here and a branch there; with the entry alone it would be
// accepted and ignored.
constexpr std::string_view kOptionNames[] = {
    "chip",        "chips",           "chip1",           "bad",         "file",
    "fail-after",  "latency-us",      "read-error",      "spare-error", "flip",
    "bad-program", "bad-erase",       "kernel-checksum", "arrive-ms",   "leave",
    "leave-at",    "check-condition", "layout",          "port",        "serial",
};

// The requests check-condition= answers with CHECK CONDITION, by name.
constexpr struct {
  // Compared exactly, case included. The error text in ParseCheckConditionAnswers spells these
  // names out by hand, so it must change with the table.
  std::string_view name;
  std::uint16_t bits;
} kCheckConditionNames[] = {
    {"bad-spare", kAnswerBadBlockSpare}, {"read-id", kAnswerReadId},
    {"read", kAnswerReadSector},         {"spare", kAnswerReadSpare},
    {"write", kAnswerWriteSector},       {"erase", kAnswerEraseBlock},
    {"tag", kAnswerSetBlockTag},         {"format", kAnswerFormat},
    {"all", kAnswerEveryCommand},
};

// Reads names joined by '+' and adds the bits of each to those already in bits, so "read+erase"
// sets both masks and a repeated name changes nothing. An empty item, as in "read+", matches no
// entry and fails.
bool ParseCheckConditionAnswers(std::string_view text, std::uint16_t& bits, std::string& error) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(kListSeparator, start);
    // For the last item end is npos; the length is then larger than what remains and substr cuts
    // it to the end of the text. After a trailing '+', start equals the size, which substr still
    // accepts and answers with an empty item.
    const std::string_view item = text.substr(start, end - start);
    const auto* found =
        std::find_if(std::begin(kCheckConditionNames), std::end(kCheckConditionNames),
                     [&](const auto& entry) { return entry.name == item; });
    if (found == std::end(kCheckConditionNames)) {
      error = "sim option 'check-condition': '" + std::string(item) +
              "' is none of bad-spare, read-id, read, spare, write, erase, tag, format, all";
      return false;
    }
    bits |= found->bits;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// TooLarge is kept apart from NotANumber so that ParseBounded can name the limit for a well-formed
// number that does not fit 64 bits.
enum class NumberParse { Ok, NotANumber, TooLarge };

// Decimal, or hexadecimal after 0x; no sign, no blanks, no trailing characters.
NumberParse ParseNumber(std::string_view text, std::uint64_t& value) {
  int base = 10;
  // A bare "0x" stays decimal; parsing then stops at the 'x' and the text is refused as not a
  // number.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return NumberParse::NotANumber;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Tested before the overflow, because from_chars moves end past all the digits even when the
  // value does not fit. Twenty nines are TooLarge, while twenty nines and a letter are NotANumber.
  if (end != text.data() + text.size()) return NumberParse::NotANumber;
  if (ec == std::errc::result_out_of_range) return NumberParse::TooLarge;
  return ec == std::errc() ? NumberParse::Ok : NumberParse::NotANumber;
}

// A number no larger than max; the error names the option.
bool ParseBounded(std::string_view name, std::string_view text, std::uint64_t max,
                  std::uint64_t& value, std::string& error) {
  const NumberParse parse = ParseNumber(text, value);
  if (parse == NumberParse::NotANumber) {
    error = "sim option '" + std::string(name) + "': '" + std::string(text) +
            "' is not a number (decimal, or hexadecimal with 0x)";
    return false;
  }
  // The limit itself is allowed: with max 255, "0xFF" passes and "0x100" fails. On TooLarge
  // from_chars leaves value unwritten, so the parse result has to be looked at as well.
  if (parse == NumberParse::TooLarge || value > max) {
    error = "sim option '" + std::string(name) + "': " + std::string(text) + " is larger than " +
            std::to_string(max);
    return false;
  }
  return true;
}

// Numbers joined by '+'; each must be below limit, which is checked once the flash is known.
bool ParseList(std::string_view name, std::string_view text, std::vector<std::uint32_t>& list,
               std::string& error) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(kListSeparator, start);
    const std::string_view item = text.substr(start, end - start);
    std::uint64_t value = 0;
    // The UINT32_MAX bound makes the cast below lossless. An empty item, as in "7++300", fails
    // here as not a number.
    if (!ParseBounded(name, item, UINT32_MAX, value, error)) return false;
    list.push_back(static_cast<std::uint32_t>(value));
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Here limit is exclusive, unlike max in ParseBounded: of 1024 blocks, 1023 is the last one
// accepted. The first number outside is the one reported.
bool CheckRange(const char* name, const std::vector<std::uint32_t>& list, std::uint32_t limit,
                const char* unit, std::string& error) {
  for (const std::uint32_t value : list) {
    if (value >= limit) {
      error = std::string("sim option '") + name + "': " + unit + " " + std::to_string(value) +
              " is outside the flash, which has " + std::to_string(limit) + " " + unit + "s";
      return false;
    }
  }
  return true;
}

// Gathers the names it passes while searching, so when nothing matches the message already lists
// every layout and needs no edit when kLayoutVariants grows.
bool ParseLayoutName(std::string_view text, LayoutVariant& variant, std::string& error) {
  std::string names;
  for (const auto& spec : kLayoutVariants) {
    if (text == spec.name) {
      variant = spec.variant;
      return true;
    }
    names += names.empty() ? "" : ", ";
    names += spec.name;
  }
  error = "sim option 'layout': '" + std::string(text) + "' is none of " + names;
  return false;
}

// Applies one option whose name has already been checked. The chip count goes to chipCount instead
// of options, since the code it duplicates may not have been read yet.
bool ParseOption(std::string_view name, std::string_view value, SimulatorOptions& options,
                 std::optional<std::uint64_t>& chipCount, std::string& error) {
  std::uint64_t number = 0;
  FaultPlan& faults = options.faults;
  if (name == "chip") {
    if (!ParseBounded(name, value, kMaxDeviceCode, number, error)) return false;
    options.chipCode = static_cast<std::uint8_t>(number);
  } else if (name == "chips") {
    // One message covers zero, three and plain text alike, so this calls ParseNumber directly
    // rather than ParseBounded.
    if (ParseNumber(value, number) != NumberParse::Ok || number < 1 || number > 2) {
      error = "sim option 'chips': '" + std::string(value) + "' must be 1 or 2";
      return false;
    }
    chipCount = number;
  } else if (name == "chip1") {
    if (!ParseBounded(name, value, kMaxDeviceCode, number, error)) return false;
    options.secondChipCode = static_cast<std::uint8_t>(number);
  } else if (name == "bad") {
    return ParseList(name, value, options.factoryBadBlocks, error);
  } else if (name == "file") {
    if (value.empty()) {
      error = "sim option 'file': the path is empty";
      return false;
    }
    options.flashFile = std::string(value);
  } else if (name == "fail-after") {
    if (!ParseBounded(name, value, UINT64_MAX, number, error)) return false;
    faults.failAfterRequests = number;
  } else if (name == "latency-us") {
    if (!ParseBounded(name, value, kMaxLatencyMicroseconds, number, error)) return false;
    faults.latencyMicroseconds = static_cast<std::uint32_t>(number);
  } else if (name == "read-error") {
    return ParseList(name, value, faults.readErrorSectors, error);
  } else if (name == "spare-error") {
    return ParseList(name, value, faults.spareErrorSectors, error);
  } else if (name == "flip") {
    return ParseList(name, value, faults.flipSectors, error);
  } else if (name == "bad-program") {
    return ParseList(name, value, faults.badProgramBlocks, error);
  } else if (name == "bad-erase") {
    return ParseList(name, value, faults.badEraseBlocks, error);
  } else if (name == "kernel-checksum") {
    if (value != "bad" && value != "good") {
      error = "sim option 'kernel-checksum': '" + std::string(value) + "' must be bad or good";
      return false;
    }
    faults.damagedKernelChecksum = value == "bad";
  } else if (name == "check-condition") {
    return ParseCheckConditionAnswers(value, faults.checkConditionAnswers, error);
  } else if (name == "layout") {
    return ParseLayoutName(value, options.layout, error);
  } else if (name == "port") {
    if (value.empty()) {
      error = "sim option 'port': the port path is empty";
      return false;
    }
    options.port = std::string(value);
  } else if (name == "serial") {
    if (value.empty()) {
      error = "sim option 'serial': the serial number is empty";
      return false;
    }
    options.serial = std::string(value);
  } else if (name == "arrive-ms") {
    if (!ParseBounded(name, value, kMaxArriveMilliseconds, number, error)) return false;
    options.arriveMilliseconds = static_cast<std::uint32_t>(number);
  } else if (name == "leave") {
    if (value != "0" && value != "1") {
      error = "sim option 'leave': '" + std::string(value) + "' must be 0 or 1";
      return false;
    }
    options.leaveAfterRun = value == "1";
  } else if (name == "leave-at") {
    if (!ParseBounded(name, value, 99, number, error)) return false;
    // ParseBounded checks only the upper end. Zero is refused because it is the value
    // leaveAtPercent has when the option is absent.
    if (number < 1) {
      error = "sim option 'leave-at': '" + std::string(value) + "' must be 1 to 99";
      return false;
    }
    options.leaveAtPercent = static_cast<int>(number);
  }
  return true;
}

}  // namespace

bool IsSimulatorDeviceString(const std::string& deviceString) {
  std::string error;
  const auto name = platform::ParseDeviceName(deviceString, error);
  return name && name->kind == platform::DeviceNameKind::Simulated;
}

bool ParseSimulatorOptions(const std::string& deviceString, SimulatorOptions& options,
                           std::string& error) {
  // Clears what an earlier call left behind; ParseList appends, so old list entries would
  // otherwise survive.
  options = SimulatorOptions{};
  if (!IsSimulatorDeviceString(deviceString)) {
    error = "'" + deviceString + "' is not a simulated player (sim:OPTIONS)";
    return false;
  }
  std::string_view rest = deviceString;
  // Drops "sim:". The min covers a plain "sim", where removing four characters from three would be
  // undefined behaviour.
  rest.remove_prefix(std::min(rest.size(), kPrefix.size() + 1));

  std::set<std::string, std::less<>> seen;
  std::optional<std::uint64_t> chipCount;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(kOptionSeparator);
    const std::string_view option = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    // The second half catches a trailing comma: after "bad=7," the rest is empty, and the loop
    // would otherwise end as if the comma were not there.
    if (option.empty() || (comma != std::string_view::npos && rest.empty())) {
      error = "sim options: an empty option (two commas, or a comma at an end)";
      return false;
    }
    // Only the first '=' separates, so "file=a=b.flash" gives the path "a=b.flash".
    const std::size_t equals = option.find('=');
    const std::string_view name = option.substr(0, equals);
    if (std::find(std::begin(kOptionNames), std::end(kOptionNames), name) ==
        std::end(kOptionNames)) {
      error = "unknown sim option '" + std::string(name) + "'";
      return false;
    }
    if (equals == std::string_view::npos) {
      error =
          "sim option '" + std::string(name) + "' needs a value (" + std::string(name) + "=...)";
      return false;
    }
    // A repeat would overwrite a single value but extend a list, so it is refused for both.
    if (!seen.insert(std::string(name)).second) {
      error = "sim option '" + std::string(name) + "' is given twice";
      return false;
    }
    if (!ParseOption(name, option.substr(equals + 1), options, chipCount, error)) return false;
  }

  if (chipCount && options.secondChipCode) {
    error = "sim options 'chips' and 'chip1' both describe the second chip; give one of them";
    return false;
  }
  // Runs after the loop so that "chips=2,chip=0xF1" and "chip=0xF1,chips=2" both give two chips of
  // code 0xF1. With chips=1 or no count, the second code stays as it is.
  if (chipCount == 2u) options.secondChipCode = options.chipCode;

  return ValidateSimulatorOptions(options, error);
}

bool ValidateSimulatorOptions(const SimulatorOptions& options, std::string& error) {
  const FlashGeometry geometry = AddressedGeometry(options.chipCode, options.secondChipCode);
  const std::uint32_t blocks = static_cast<std::uint32_t>(geometry.unitCount) * kBlocksPerUnit;
  // Each block holds 2 to the power blockShift sectors: with a shift of 5, 1024 blocks give 32768
  // sectors, numbered 0 to 32767.
  const std::uint32_t sectors = blocks << geometry.blockShift;
  const FaultPlan& faults = options.faults;
  // The && chain stops at the first list that fails, so error keeps that list's message.
  return CheckRange("bad", options.factoryBadBlocks, blocks, "block", error) &&
         CheckRange("bad-program", faults.badProgramBlocks, blocks, "block", error) &&
         CheckRange("bad-erase", faults.badEraseBlocks, blocks, "block", error) &&
         CheckRange("read-error", faults.readErrorSectors, sectors, "sector", error) &&
         CheckRange("spare-error", faults.spareErrorSectors, sectors, "sector", error) &&
         CheckRange("flip", faults.flipSectors, sectors, "sector", error);
}

}  // namespace kma::sim
