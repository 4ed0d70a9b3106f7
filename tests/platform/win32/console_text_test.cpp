// Which way text goes to a standard stream: UTF-8 bytes when redirected, UTF-16 through the
// console's wide API when the stream is a console.

#include "platform/console_text.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace kma::platform {
namespace {

TEST(ConsoleText, RedirectedOutputGoesAsUtf8Bytes) {
  // ctest reads the test's output through a pipe.
  EXPECT_EQ(RouteOf(StandardStream::Output), TextRoute::Utf8Bytes);
  EXPECT_EQ(RouteOf(StandardStream::Error), TextRoute::Utf8Bytes);
  EXPECT_TRUE(WriteText(StandardStream::Output, "状态：已完成\n"));
}

TEST(ConsoleText, AConsoleTakesTheTextAsWideCharacters) {
  // A console of the process's own, its screen buffer made standard output for the test.
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  DWORD mode = 0;
  if (!GetConsoleMode(screen, &mode)) {
    // Wine without a console back end (no terminal, no display) hands out a screen buffer that
    // is no console; the test needs a real one.
    CloseHandle(screen);
    FreeConsole();
    GTEST_SKIP() << "no console screen buffer can be made here";
  }
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, screen);

  EXPECT_EQ(RouteOf(StandardStream::Output), TextRoute::WideConsole);
  CONSOLE_SCREEN_BUFFER_INFO before{};
  GetConsoleScreenBufferInfo(screen, &before);
  EXPECT_TRUE(WriteText(StandardStream::Output, "状态"));
  // The characters themselves are in the screen buffer, not their UTF-8 bytes.
  wchar_t cell = 0;
  DWORD read = 0;
  EXPECT_TRUE(ReadConsoleOutputCharacterW(screen, &cell, 1, before.dwCursorPosition, &read));
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(cell, L'状');

  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(screen);
  FreeConsole();
}

}  // namespace
}  // namespace kma::platform
