#include "platform/host_name.h"

#include <windows.h>

#include "platform/win32/utf16_text.h"

namespace kma::platform {

std::string HostName() {
  // The DNS host name, as Linux's gethostname gives it, not the NetBIOS name in capitals.
  DWORD size = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return {};
  name.resize(size);
  return win32::Narrow(name);
}

}  // namespace kma::platform
