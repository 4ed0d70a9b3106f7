// The skinning library on the Win32 window kit: called with 0 and 1 when it lies beside the
// program, and never taken from the current folder or PATH, where anyone could have put a
// library of that name.

#include "platform/win32/win32_window_kit.h"
// After windows.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "downloader/ui/downloader_resources.h"

namespace {

using namespace kma;

// The program's folder, where nothing of the library lies until the test puts it there; the
// build puts the library in "class-xp" beside that folder.
std::filesystem::path ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

std::wstring SkinCall() {
  wchar_t value[64] = {};
  const DWORD length = GetEnvironmentVariableW(L"KMA_CLASSXP_CALL", value, 64);
  return std::wstring(value, length);
}

TEST(SkinLibrary, IsTakenOnlyFromBesideTheProgram) {
  const std::filesystem::path folder = ProgramFolder();
  const std::filesystem::path library = folder.parent_path() / "class-xp" / "ClassXP.dll";
  const std::filesystem::path besideTheProgram = folder / "ClassXP.dll";
  ASSERT_TRUE(std::filesystem::exists(library)) << library;
  std::filesystem::remove(besideTheProgram);  // left by an earlier run
  std::unique_ptr<kit::WindowKit> kit =
      platform::win32::OpenWin32WindowKit(ui::DownloaderResources(), "Downloader");

  // In the current folder and on PATH only: not loaded, not called.
  ASSERT_TRUE(SetCurrentDirectoryW(library.parent_path().c_str()));
  const std::wstring path = library.parent_path().wstring() + L";" + _wgetenv(L"PATH");
  ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", path.c_str()));
  SetEnvironmentVariableW(L"KMA_CLASSXP_CALL", nullptr);
  kit->ApplySkin();
  EXPECT_EQ(SkinCall(), L"");
  EXPECT_EQ(GetModuleHandleW(L"ClassXP.dll"), nullptr);

  // Beside the program: called once with 0 and 1.
  std::filesystem::copy_file(library, besideTheProgram);
  kit->ApplySkin();
  EXPECT_EQ(SkinCall(), L"0,1");
}

}  // namespace
