// What may be read as an image file: a plain file only, on both systems.

#include "platform/image_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace kma::platform {
namespace {

TEST(ImageFile, OnlyAPlainFileIsAnImageFile) {
  test::TempFolder folder;
  const std::string file = (folder.Path() / "menu.uit").string();
  std::ofstream(file) << "an image";
  struct Case {
    std::string path;
    ImageFileProblem problem;
    const char* text;
  };
  std::vector<Case> cases = {
    {file, ImageFileProblem::None, ""},
    {(folder.Path() / "missing.uit").string(), ImageFileProblem::Missing, "no such file"},
    {folder.Path().string(), ImageFileProblem::Folder, "is a folder"},
#if defined(_WIN32)
    {"NUL", ImageFileProblem::NotPlain, "not a plain file"},
#else
    {"/dev/zero", ImageFileProblem::NotPlain, "not a plain file"},
    // The kernel's own files say they are regular; a read of one may never end.
    {"/proc/self/status", ImageFileProblem::NotPlain, "not a plain file"},
    {"/sys/kernel/uevent_seqnum", ImageFileProblem::NotPlain, "not a plain file"},
#endif
  };
#if !defined(_WIN32)
  const std::string fifo = (folder.Path() / "fifo.uit").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({fifo, ImageFileProblem::NotPlain, "not a plain file"});
  // A link to a plain file is read as the file.
  std::filesystem::create_symlink(file, folder.Path() / "link.uit");
  cases.push_back({(folder.Path() / "link.uit").string(), ImageFileProblem::None, ""});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LookAtImageFile(c.path), c.problem);
    EXPECT_STREQ(ImageFileProblemText(LookAtImageFile(c.path)), c.text);
  }
}

}  // namespace
}  // namespace kma::platform
