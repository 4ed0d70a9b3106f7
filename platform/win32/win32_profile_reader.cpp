#include "platform/win32/win32_profile_reader.h"

#include <windows.h>

#include "platform/win32/utf16_text.h"

namespace kma::platform::win32 {
namespace {

// Room for the usual value; longer ones grow the buffer.
constexpr DWORD INITIAL_VALUE_UNITS = 260;

}  // namespace

bool Win32ProfileReader::CanOpenForReading(const std::string& path) {
  const HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(file);
  return true;
}

std::string Win32ProfileReader::ReadString(const std::string& path, const std::string& section,
                                           const std::string& key,
                                           const std::string& defaultValue) {
  const std::wstring widePath = Widen(path);
  const std::wstring wideSection = Widen(section);
  const std::wstring wideKey = Widen(key);
  const std::wstring wideDefault = Widen(defaultValue);
  std::wstring value(INITIAL_VALUE_UNITS, L'\0');
  for (;;) {
    const DWORD length =
        GetPrivateProfileStringW(wideSection.c_str(), wideKey.c_str(), wideDefault.c_str(),
                                 value.data(), static_cast<DWORD>(value.size()), widePath.c_str());
    // The system cuts a value that does not fit and then reports the size minus one; a cut
    // key path would name another key, so the buffer grows until the whole value fits.
    if (length + 1 < value.size()) {
      value.resize(length);
      return Narrow(value);
    }
    value.assign(value.size() * 2, L'\0');
  }
}

int Win32ProfileReader::ReadInt(const std::string& path, const std::string& section,
                                const std::string& key, int defaultValue) {
  return static_cast<int>(GetPrivateProfileIntW(Widen(section).c_str(), Widen(key).c_str(),
                                                defaultValue, Widen(path).c_str()));
}

}  // namespace kma::platform::win32
