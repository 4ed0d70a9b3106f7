/*
 * Builds the Remove.ini path and its section and key names by plain concatenation: device name X
 * gives XPIDVID and XKEY, number 3 gives Num3.
 */
#include "remover/remove_ini.h"

namespace kma::remover {

std::string RemoveIniPath(std::string_view windowsDirectory) {
  return std::string(windowsDirectory) + "\\SetupMP3\\Remove.ini";
}

std::string PrefixSection(std::string_view deviceName) {
  return std::string(deviceName) + "PIDVID";
}

std::string KeySection(std::string_view deviceName) {
  return std::string(deviceName) + "KEY";
}

std::string NumberedKey(long long number) {
  return "Num" + std::to_string(number);
}

}  // namespace kma::remover
