// Feeds arbitrary Remove.ini texts and hardware-ID lists to the Remover's portable part: the
// reading of the device name, the two prefixes and the numbered key paths, the walk that
// compares hardware IDs, and the registry purge, over the doubles of the system. The file is
// read as the system's profile functions read it: "[Section]" and "Key=Value" lines, names
// without regard to case, the first of a repeated key winning.
//
// Input: byte 0 is the number of devices (0-3); then for each device two bytes of length and
// that many bytes of its raw UTF-16 hardware-ID property; the rest is the file.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "remover/hardware_id.h"
#include "remover/remover_job.h"
#include "tests/remover/fake_system.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kma::remover;
  using namespace kma::remover::testing;
  if (size < 1) return 0;
  std::size_t at = 1;
  Journal journal;
  FakeWindowsDirectory windows;
  FakeProfile profile(journal);
  FakeDeviceManager devices(journal);
  FakeRegistry registry(journal);
  for (int d = 0; d < data[0] % 4 && at + 2 <= size; ++d) {
    const std::size_t length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
    at += 2;
    const auto* bytes = reinterpret_cast<const std::byte*>(data + at);
    devices.devices.push_back(DeviceWithProperty({bytes, bytes + length}));
    for (const std::string& id : HardwareIdTexts({bytes, length})) Check(!id.empty());
    at += length;
  }

  std::string section;
  std::set<std::pair<std::string, std::string>> seen;
  const std::string_view text(reinterpret_cast<const char*>(data + at), size - at);
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.size() >= 2 && line.front() == '[' && line.find(']') != std::string::npos) {
      section = Trim(std::string_view(line).substr(1, line.find(']') - 1));
    } else if (const auto eq = line.find('='); eq != std::string::npos) {
      const std::string key = Trim(std::string_view(line).substr(0, eq));
      std::string value = Trim(std::string_view(line).substr(eq + 1));
      // A key count in the millions makes the purge read that many paths, which proves nothing
      // here but the time it takes: counts are kept small.
      if (AsciiLower(key) == "num" && std::atoll(value.c_str()) > 64) value = "64";
      if (seen.insert({AsciiLower(section), AsciiLower(key)}).second) {
        profile.Set(section, key, value);
      }
    }
  }
  // Keys that might be named, so that the purge has trees to walk.
  registry.Add("SOFTWARE\\Player\\Settings");
  registry.Add("SYSTEM\\CurrentControlSet\\Enum\\USB");

  RemoverSystem system{
      windows, profile, devices, registry, [](std::string_view) {}, [](std::string_view) {}};
  Check(RunRemoverJob(system) == JobOutcome::Done);
  std::set<std::size_t> removed(devices.removed.begin(), devices.removed.end());
  Check(removed.size() == devices.removed.size());  // each device at most once
  for (std::size_t index : removed) Check(index < devices.devices.size());
  return 0;
}
