// A stand-in for the skinning library: its one function leaves its arguments in the process's
// environment, where the test reads them.

#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) BOOL WINAPI ClassXP(DWORD first, DWORD second) {
  const std::wstring call = std::to_wstring(first) + L"," + std::to_wstring(second);
  return SetEnvironmentVariableW(L"KMA_CLASSXP_CALL", call.c_str());
}
