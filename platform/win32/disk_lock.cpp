// Disk claims on Windows: a lock file under ProgramData opened without sharing, which the
// system refuses to every other opener until the handle is closed (also when the process ends).

#include "platform/disk_lock.h"

#include <windows.h>

#include <cctype>

#include "platform/win32/utf16_text.h"

namespace kma::platform {
namespace {

std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result = length ? win32::Narrow(std::wstring_view(text, length))
                              : "system error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

class HandleClaim final : public DiskClaim {
 public:
  explicit HandleClaim(HANDLE handle) : handle_(handle) {}
  ~HandleClaim() override { CloseHandle(handle_); }
  HandleClaim(const HandleClaim&) = delete;
  HandleClaim& operator=(const HandleClaim&) = delete;

 private:
  HANDLE handle_;
};

bool MakeFolder(const std::string& folder, std::string& error) {
  // Each level in turn; the ones that exist already are fine.
  for (std::size_t end = folder.find('\\', 3);; end = folder.find('\\', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (!CreateDirectoryW(win32::Widen(part).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      error = "cannot make the lock folder " + part + ": " + SystemText(GetLastError());
      return false;
    }
    if (end == std::string::npos) return true;
  }
}

}  // namespace

std::string DiskLockFolder() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ProgramData", buffer, MAX_PATH);
  const std::string base = length > 0 && length < MAX_PATH
                               ? win32::Narrow(std::wstring_view(buffer, length))
                               : std::string("C:\\ProgramData");
  return base + "\\KMA2700\\locks";
}

ClaimResult ClaimLockFile(const std::string& folder, std::string_view identity,
                          std::unique_ptr<DiskClaim>& claim, std::string& error) {
  if (!MakeFolder(folder, error)) return ClaimResult::Failed;
  const std::string path = folder + "\\" + DiskLockName(identity);
  const HANDLE file = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION) {
      error = "in use by another program (" + path + " is open)";
      return ClaimResult::InUse;
    }
    error = "cannot open the lock file " + path + ": " + SystemText(code);
    return ClaimResult::Failed;
  }
  claim = std::make_unique<HandleClaim>(file);
  return ClaimResult::Claimed;
}

ClaimResult ClaimDisk(const std::string& deviceName, std::unique_ptr<DiskClaim>& claim,
                      std::string& error) {
  claim.reset();
  // A volume is named by its letter in every form ("G:", "\\.\G:"); other device paths as they are.
  std::string_view name = deviceName;
  constexpr std::string_view kDevicePrefix = R"(\\.\)";
  if (name.starts_with(kDevicePrefix)) name.remove_prefix(kDevicePrefix.size());
  if (name.empty()) return ClaimResult::Claimed;  // the open names the fault
  std::string identity;
  if (name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    identity = std::string("volume-") + static_cast<char>(std::toupper(name[0]));
  } else {
    identity = "device-" + std::string(name);
  }
  const ClaimResult result = ClaimLockFile(DiskLockFolder(), identity, claim, error);
  if (result != ClaimResult::Claimed) error = deviceName + ": " + error;
  return result;
}

}  // namespace kma::platform
