/*
 * Reads INI values on demand: each call names the file it wants and the reader keeps nothing
 * between calls, so calls can come in whatever order and for different files.
 */
#pragma once
// Initialisation files through CreateFileW and the wide private-profile functions.

#include "platform/profile_reader.h"

namespace kma::platform::win32 {

class Win32ProfileReader final : public ProfileReader {
 public:
  bool CanOpenForReading(const std::string& path) override;
  std::string ReadString(const std::string& path, const std::string& section,
                         const std::string& key, const std::string& defaultValue) override;
  int ReadInt(const std::string& path, const std::string& section, const std::string& key,
              int defaultValue) override;
};

}  // namespace kma::platform::win32
