#pragma once
// Reading Windows initialisation files ("[Section]" and "Key=Value" lines) through the system's
// private-profile functions, so section and key names are compared without regard to case.
// Paths, names and values are UTF-8.

#include <string>

namespace kma::platform {

class ProfileReader {
 public:
  virtual ~ProfileReader() = default;

  // True when the file at path exists and opens for reading while others may read it too. The
  // file is closed again before the call returns.
  virtual bool CanOpenForReading(const std::string& path) = 0;

  // The whole value of key in section, however long, or defaultValue when the file, the
  // section or the key is absent.
  virtual std::string ReadString(const std::string& path, const std::string& section,
                                 const std::string& key, const std::string& defaultValue) = 0;

  // The value of key in section read as an integer the way the system reads it (leading
  // digits; 0 for a value without any), or defaultValue when the file, section or key is absent.
  virtual int ReadInt(const std::string& path, const std::string& section, const std::string& key,
                      int defaultValue) = 0;
};

}  // namespace kma::platform
