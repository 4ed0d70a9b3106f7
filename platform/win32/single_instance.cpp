#include "platform/single_instance.h"

#include <windows.h>

#include "platform/win32/instance_name.h"
#include "platform/win32/system_error.h"
#include "platform/win32/utf16_text.h"

namespace kma::platform {
namespace win32 {

std::wstring InstanceObjectName(std::string_view name) {
  std::wstring object = Widen(name);
  for (wchar_t& c : object) {
    if (c == L'\\') c = L'_';
  }
  return object.empty() ? std::wstring(L"instance") : object;
}

}  // namespace win32

namespace {

// The semaphore exists while any process holds a handle to it, so the system drops the mark
// with the last holder, however it ends.
class SemaphoreMark final : public InstanceMark {
 public:
  explicit SemaphoreMark(HANDLE semaphore) : semaphore_(semaphore) {}
  ~SemaphoreMark() override { CloseHandle(semaphore_); }
  SemaphoreMark(const SemaphoreMark&) = delete;
  SemaphoreMark& operator=(const SemaphoreMark&) = delete;

 private:
  HANDLE semaphore_;
};

}  // namespace

InstanceClaim ClaimSingleInstance(const std::string& name, std::unique_ptr<InstanceMark>& mark,
                                  std::string& error) {
  const std::wstring object = win32::InstanceObjectName(name);
  // Initial and maximum count 1, as every copy of the program has made it.
  const HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, object.c_str());
  if (semaphore == nullptr) {
    // ERROR_INVALID_HANDLE: another kind of object has the name.
    error = "cannot make the semaphore \"" + win32::Narrow(object) +
            "\": " + win32::DescribeError(GetLastError());
    return InstanceClaim::Failed;
  }
  // The count tells: a running copy has taken it and keeps it until it ends. A semaphore that
  // merely exists, its count free, belongs to no running copy.
  if (WaitForSingleObject(semaphore, 0) == WAIT_TIMEOUT) {
    CloseHandle(semaphore);
    return InstanceClaim::AlreadyRunning;
  }
  mark = std::make_unique<SemaphoreMark>(semaphore);
  return InstanceClaim::Acquired;
}

}  // namespace kma::platform
