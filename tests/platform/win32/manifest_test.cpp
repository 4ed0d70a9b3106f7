// The administrator manifest as a program carries it: a manifest resource that asks for
// administrator rights, which Windows accepts when it starts the program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/program_folder.h"

namespace kma::platform {
namespace {

using ::testing::HasSubstr;

constexpr DWORD kTimeoutMs = 30000;
constexpr DWORD kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED

std::string ProbePath() {
  return ProgramFolder() + "\\kma_manifest_probe.exe";
}

TEST(Win32ManifestTest, TheProgramsManifestAsksForAdministratorRights) {
  const HMODULE probe = LoadLibraryExA(ProbePath().c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(probe, nullptr) << GetLastError();
  // A program's manifest is resource 1 of type RT_MANIFEST (24).
  const HRSRC found = FindResourceW(probe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << GetLastError();
  const HGLOBAL loaded = LoadResource(probe, found);
  ASSERT_NE(loaded, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(probe, found));
  FreeLibrary(probe);
  EXPECT_THAT(manifest, HasSubstr(R"(<requestedExecutionLevel level="requireAdministrator")"));
  EXPECT_THAT(manifest, HasSubstr(R"(xmlns="urn:schemas-microsoft-com:asm.v3")"));
}

// A malformed manifest stops the program from starting at all (a side-by-side error). Without
// administrator rights Windows refuses to start it with "elevation required"; wine starts it.
TEST(Win32ManifestTest, TheProgramStartsOrAsksForElevation) {
  std::string commandLine = "\"" + ProbePath() + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(ProbePath().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    EXPECT_EQ(GetLastError(), kElevationRequired);
    return;
  }
  CloseHandle(process.hThread);
  ASSERT_EQ(WaitForSingleObject(process.hProcess, kTimeoutMs), WAIT_OBJECT_0);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace kma::platform
