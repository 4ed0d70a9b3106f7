#pragma once
// The object name of the single-instance semaphore. Pure, for the tests.

#include <string>
#include <string_view>

namespace kma::platform::win32 {

// `name` as a kernel object name in the session's namespace: UTF-16, with '\' (which would name
// a namespace) turned into '_'; "instance" when `name` is empty.
std::wstring InstanceObjectName(std::string_view name);

}  // namespace kma::platform::win32
