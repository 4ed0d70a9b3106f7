#include "platform/output_files.h"

#include <windows.h>

#include <array>
#include <cwctype>

#include "platform/win32/system_error.h"
#include "platform/win32/utf16_text.h"

namespace kma::platform {
namespace {

using win32::DescribeError;
using win32::Widen;

constexpr const char* kWhatToName =
    "an output goes only to a plain file or to a name not taken yet; name another";

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

// Whether the path names a device by the system's own names: the device namespace ("\\.\X",
// "\\?\GLOBALROOT\...") or, in any folder and with any extension, a name Windows keeps for a
// device ("NUL", "con.txt", "COM1", "CONOUT$").
bool NamesADevice(const std::wstring& path) {
  auto starts = [&path](const wchar_t* prefix) {
    const std::size_t n = wcslen(prefix);
    if (path.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const wchar_t a = path[i] == L'/' ? L'\\' : static_cast<wchar_t>(std::towupper(path[i]));
      if (a != prefix[i]) return false;
    }
    return true;
  };
  if (starts(L"\\\\.\\") || starts(L"\\\\?\\GLOBALROOT")) return true;
  const std::size_t slash = path.find_last_of(L"\\/:");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  // The name before its first dot, without the spaces Windows drops.
  name = name.substr(0, name.find(L'.'));
  while (!name.empty() && name.back() == L' ') name.pop_back();
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  static constexpr std::array<const wchar_t*, 6> kNames = {L"CON", L"PRN",    L"AUX",
                                                           L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kNames) {
    if (name == device) return true;
  }
  // COM1-COM9 and LPT1-LPT9, and the superscript digits Windows takes as well.
  if (name.size() == 4 && (name.starts_with(L"COM") || name.starts_with(L"LPT"))) {
    const wchar_t digit = name[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
           digit == L'\u00B3';
  }
  return false;
}

// What is at `path`, its last part not followed: true with `exists` false when nothing is.
bool Look(const std::string& path, bool& exists, DWORD& attributes, std::string& error) {
  exists = false;
  const std::wstring wide = Widen(path);
  if (path.empty()) {
    error = "an empty path names no file";
    return false;
  }
  if (NamesADevice(wide)) {
    error = path + " names a device, not a plain file: " + kWhatToName;
    return false;
  }
  attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return true;
    error = "cannot look at " + path + ": " + DescribeError(err);
    return false;
  }
  exists = true;
  return true;
}

// What an output may replace: a plain file (no folder, no reparse point, no device).
bool MayReplace(const std::string& path, DWORD attributes, std::string& error) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    error = path + " is a link (a reparse point), not a plain file: name the file it leads to";
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = path + " is a folder, not a plain file: name a file in it";
    return false;
  }
  Handle file(CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.Valid() && GetFileType(file.Get()) != FILE_TYPE_DISK) {
    error = path + " is a device, not a plain file: " + kWhatToName;
    return false;
  }
  return true;
}

class HandleOutput final : public OutputFile {
 public:
  HandleOutput(std::string path, HANDLE file) : path_(std::move(path)), file_(file) {}
  ~HandleOutput() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  HandleOutput(const HandleOutput&) = delete;
  HandleOutput& operator=(const HandleOutput&) = delete;

  bool Write(const void* data, std::size_t size, std::string& error) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(file_, bytes, chunk, &written, nullptr) || written == 0) {
        error = "cannot write " + path_ + ": " + DescribeError(GetLastError());
        return false;
      }
      bytes += written;
      size -= written;
    }
    return true;
  }

  bool Close(std::string& error) override {
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE || CloseHandle(file)) return true;
    error = "cannot write " + path_ + ": " + DescribeError(GetLastError());
    return false;
  }

 private:
  std::string path_;
  HANDLE file_;
};

}  // namespace

bool FindOutputPlace(const std::string& path, OutputPlace& place, std::string& error) {
  place = {};
  bool exists = false;
  DWORD attributes = 0;
  if (!Look(path, exists, attributes, error)) return false;
  if (exists && !MayReplace(path, attributes, error)) return false;
  place.path = path;
  place.exists = exists;
  return true;
}

bool FindOutputFolder(const std::string& path, std::string& folder, std::string& error) {
  bool exists = false;
  DWORD attributes = 0;
  if (!Look(path, exists, attributes, error)) return false;
  if (exists &&
      ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))) {
    error = path + " is not a folder: name a folder of yours, or a name not taken yet";
    return false;
  }
  folder = path;
  return true;
}

std::unique_ptr<OutputFile> OpenOutputFile(const std::string& path, std::string& error) {
  OutputPlace place;
  if (!FindOutputPlace(path, place, error)) return nullptr;
  // The path itself, a reparse point put there since not followed; emptied once it is told to
  // be a plain file.
  Handle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) {
    error = "cannot write " + path + ": " + DescribeError(GetLastError());
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    error = path + " is not a plain file: " + kWhatToName;
    return nullptr;
  }
  if (!SetEndOfFile(file.Get())) {
    error = "cannot write " + path + ": " + DescribeError(GetLastError());
    return nullptr;
  }
  return std::make_unique<HandleOutput>(path, file.Release());
}

bool MayReplaceOutput(const std::string& path, std::string& error) {
  bool exists = false;
  DWORD attributes = 0;
  if (!Look(path, exists, attributes, error)) return false;
  return !exists || MayReplace(path, attributes, error);
}

}  // namespace kma::platform
