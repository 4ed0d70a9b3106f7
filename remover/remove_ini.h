#pragma once
// Remove.ini: the list of what the uninstall step removes, left by the player's setup in the
// folder SetupMP3 under the Windows directory. It is read, never written.
//
//   [CurrentDev]  DevNo=<device name>
//   [<device name>PIDVID]  Num1=<hardware-ID prefix>  Num2=<hardware-ID prefix>
//   [<device name>KEY]  Num=<count, 5 when absent>  Num1=<key path> ... Num<count>=<key path>

#include <string>
#include <string_view>

namespace kma::remover {

inline constexpr std::string_view REMOVE_INI_MISSING_TEXT =
    "Can't locate at file remove.ini,uninstall failed!";

inline constexpr char CURRENT_DEVICE_SECTION[] = "CurrentDev";
inline constexpr char DEVICE_NAME_KEY[] = "DevNo";
inline constexpr char FIRST_PREFIX_KEY[] = "Num1";
inline constexpr char SECOND_PREFIX_KEY[] = "Num2";
inline constexpr char KEY_COUNT_KEY[] = "Num";
inline constexpr int DEFAULT_KEY_COUNT = 5;
// The setup lists a handful of keys; a larger count is a damaged file, and is read as this many,
// so that the walk over the numbered keys ends in a moment instead of reading the file some
// two billion times.
inline constexpr int MAX_KEY_COUNT = 1024;

// "<windowsDirectory>\SetupMP3\Remove.ini". The directory is taken as the system reports it.
std::string RemoveIniPath(std::string_view windowsDirectory);

// The section of the hardware-ID prefixes: the device name followed by "PIDVID".
std::string PrefixSection(std::string_view deviceName);

// The section of the registry keys: the device name followed by "KEY".
std::string KeySection(std::string_view deviceName);

// The name of the number-th registry key: "Num1", "Num2", ...
std::string NumberedKey(long long number);

}  // namespace kma::remover
