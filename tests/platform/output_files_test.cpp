// Outputs go only to a plain file of the caller's or to a new name: devices, FIFOs, folders and
// sockets are refused and left as they are, and links are followed as the kernel's
// protected-symlinks rule follows them, whatever the machine's setting.

#include "platform/output_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file_store.h"

namespace kma::platform {
namespace {

namespace fs = std::filesystem;

// Users no file of the machine belongs to: the planter of a link, the owner of a shared folder.
constexpr uid_t kPlanter = 64101;
constexpr uid_t kFolderOwner = 64102;

// A file that can't be opened reads as empty text, so this can't tell a missing file from an empty
// one; TypeOf can.
std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The temporary stream is closed at the end of the statement, so the bytes have been handed to the
// system before the next call looks at the file.
void Store(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Uses lstat so that a link counts as a link and not as its target. Returns 0 when nothing can be
// found at the path, a value that no real file type has; tests use it to prove that a name is
// free.
mode_t TypeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

class OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short (a socket's path is at most 107 bytes) and this test's alone.
    static std::atomic<int> next{0};
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // tests within one process apart.
    folder_ = (fs::temp_directory_path() /
               ("kma-out-" + std::to_string(::getpid()) + "-" + std::to_string(next++)))
                  .string();
    // A folder left by an earlier process with the same id would otherwise bring its old files
    // into this test.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(folder_, ec);
  }
  std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
  static bool Root() { return ::geteuid() == 0; }

  // Every way of writing an output refuses `path`, says why, and leaves it of the type it was.
  void ExpectRefused(const std::string& path, const std::string& says) {
    // Taken before the first attempt and compared after the last one. For a link this is the type
    // of the link itself, so replacing a link by a plain file would be noticed even if its target
    // were untouched.
    const mode_t type = TypeOf(path);
    OutputPlace place;
    std::string error;
    EXPECT_FALSE(FindOutputPlace(path, place, error));
    EXPECT_NE(error.find(says), std::string::npos) << error;
    // Each of the three ways has to give its own reason; without clearing, a text left by the
    // previous one could satisfy the next check.
    error.clear();
    EXPECT_EQ(OpenOutputFile(path, error), nullptr);
    EXPECT_NE(error.find(says), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(BeginFileReplacement(path, error), nullptr);
    EXPECT_NE(error.find(says), std::string::npos) << error;
    EXPECT_EQ(TypeOf(path), type);
  }

  std::string folder_;
};

TEST_F(OutputFilesTest, WhatIsNoPlainFileIsRefusedAndLeftAsItIs) {
  ASSERT_EQ(::mkfifo(PathOf("fifo").c_str(), 0600), 0);
  fs::create_directory(PathOf("folder"));
  // Binding is what creates the socket's name in the folder, so the test needs a real socket.
  // Closing it later doesn't remove the name; the folder's cleanup does.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = PathOf("socket");
  // Strictly less leaves at least one byte for the terminating zero. std::string::copy writes
  // none, but address was zero-filled above.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string path;
    const char* says;
  };
  std::vector<Case> cases = {
      {"/dev/null", "/dev/null is a character device, not a plain file"},
      {PathOf("fifo"), "is a FIFO, not a plain file"},
      {PathOf("folder"), "is a folder, not a plain file: name a file in it"},
      {socketPath, "is a socket, not a plain file"},
      // Through a link of the caller's own, the target is what is refused.
      {PathOf("link-to-null"), "/dev/null is a character device"},
  };
  // The table holds just the path, so the link may be made after it, as long as it exists before
  // the loop runs.
  fs::create_symlink("/dev/null", PathOf("link-to-null"));
  // Making a character device node takes privilege, so other users run the table without this
  // case.
  if (Root()) {
    // A device node of this test's own, the same device as /dev/null.
    ASSERT_EQ(::mknod(PathOf("node").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    cases.push_back({PathOf("node"), "is a character device, not a plain file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ExpectRefused(c.path, c.says);
  }
  ::close(listener);
}

TEST_F(OutputFilesTest, AFifoWithAReaderThatNeverReadsIsRefusedWithoutWaiting) {
  const std::string fifo = PathOf("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // O_NONBLOCK lets this open return although there is no writer. With a reader present, opening
  // the FIFO for writing would succeed too, so the refusal below has to come from looking at the
  // file's type, not from a failing open.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string error;
  EXPECT_EQ(OpenOutputFile(fifo, error), nullptr);
  EXPECT_NE(error.find("is a FIFO"), std::string::npos) << error;
  char byte = 0;
  // Zero means end of file: no bytes are waiting and no writer holds the FIFO. A writer still
  // holding it open would make this return -1 instead.
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing was written into it
  ::close(reader);
}

TEST_F(OutputFilesTest, APlainFileOfTheCallersIsEmptiedAndWritten) {
  const std::string file = PathOf("out.txt");
  // Longer than the new content on purpose: without emptying, "new" would be followed by the rest
  // of the old text.
  Store(file, "an old content that is longer");
  std::string error;
  auto out = OpenOutputFile(file, error);
  ASSERT_NE(out, nullptr) << error;
  ASSERT_TRUE(out->Write("new", 3, error)) << error;
  // Closed through the call that reports errors, and before the file is read back, so that nothing
  // is still held in a buffer.
  ASSERT_TRUE(out->Close(error)) << error;
  EXPECT_EQ(Contents(file), "new");
}

TEST_F(OutputFilesTest, ANewNameIsMadeAndAMissingFolderIsTold) {
  OutputPlace place;
  std::string error;
  ASSERT_TRUE(FindOutputPlace(PathOf("new.txt"), place, error)) << error;
  // A missing file is a valid place: the call succeeds and exists tells the difference.
  EXPECT_FALSE(place.exists);
  EXPECT_EQ(place.path, PathOf("new.txt"));
  // sub is missing, so sub/.. is no folder.
  EXPECT_EQ(OpenOutputFile(PathOf("sub/../new.txt"), error), nullptr);
  // Neither finding the place nor the refused open may have created the file. Simply shortening
  // sub/.. as text would have created it.
  EXPECT_EQ(TypeOf(PathOf("new.txt")), 0u);
  fs::create_directory(PathOf("sub"));
  // The returned file is dropped at the end of this statement without a write or a Close; the name
  // it made stays, as the next line checks.
  ASSERT_NE(OpenOutputFile(PathOf("sub/../new.txt"), error), nullptr) << error;
  EXPECT_EQ(TypeOf(PathOf("new.txt")), static_cast<mode_t>(S_IFREG));
  EXPECT_EQ(OpenOutputFile(PathOf("missing/new.txt"), error), nullptr);
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST_F(OutputFilesTest, ASaveReplacesNothingThatHasBecomeAnotherThingMeanwhile) {
  const std::string file = PathOf("player.flash");
  std::string error;
  // Nothing is at the name yet when the save begins. The FIFO appears after the bytes were
  // written, so Commit has to look at the name again rather than rely on what was found here.
  auto save = BeginFileReplacement(file, error);
  ASSERT_NE(save, nullptr) << error;
  ASSERT_TRUE(save->Write("bytes", 5, error)) << error;
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_FALSE(save->Commit(error));
  EXPECT_NE(error.find("is a FIFO"), std::string::npos) << error;
  EXPECT_EQ(TypeOf(file), static_cast<mode_t>(S_IFIFO));
  // Dropping the uncommitted save must leave no working file under the replacement name either.
  save.reset();
  EXPECT_EQ(TypeOf(ReplacementFilePath(file)), 0u);
}

// A shared folder like /tmp: sticky, everyone may write it. `owner` owns it.
class SharedFolderTest : public OutputFilesTest {
 protected:
  // The base class goes first because PathOf needs its folder. A skip here keeps the test body
  // from running, so the tests of this fixture may take it for granted that the caller is user 0.
  void SetUp() override {
    OutputFilesTest::SetUp();
    if (!Root()) GTEST_SKIP() << "needs root to give links and folders to other users";
    shared_ = PathOf("shared");
    fs::create_directory(shared_);
    // Set by chmod because create_directory is subject to the process's umask and doesn't ask for
    // the sticky bit.
    ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    victim_ = PathOf("victim");  // a file of the caller's, outside the shared folder
    Store(victim_, "the caller's own file");
  }
  // A link in the shared folder to the victim, planted by `planter`.
  std::string Plant(const std::string& name, uid_t planter, const std::string& to = {}) {
    // Links to the victim unless `to` names another target. lchown changes the owner of the link
    // itself, where chown would follow it and give away the target. The check is an EXPECT because
    // ASSERT can't be used in a function that returns a value.
    const std::string link = shared_ + "/" + name;
    fs::create_symlink(to.empty() ? victim_ : to, link);
    EXPECT_EQ(::lchown(link.c_str(), planter, planter), 0);
    return link;
  }
  std::string shared_;
  std::string victim_;
};

TEST_F(SharedFolderTest, ALinkAnotherUserPlantedIsRefusedAndItsTargetKept) {
  const std::string link = Plant("trace.txt", kPlanter);
  // The folder is sticky, everyone may write it, and the link belongs neither to the caller nor to
  // the folder's owner, here both user 0. All of these together make the refusal; the table of
  // followed links below changes one at a time.
  ExpectRefused(link, "is a link of user " + std::to_string(kPlanter) + " in the shared folder");
  OutputPlace place;
  std::string error;
  // The result was already checked by ExpectRefused; this call is made for the rest of the
  // message, which tells the user the way out.
  FindOutputPlace(link, place, error);
  EXPECT_NE(error.find("name the file it leads to, or remove the link"), std::string::npos)
      << error;
  EXPECT_EQ(Contents(victim_), "the caller's own file");
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(SharedFolderTest, APlantedLinkOnTheWayIsRefusedToo) {
  fs::create_directory(PathOf("mine"));
  Store(PathOf("mine/file"), "kept");
  // Here the link is a folder in the middle of the path and the last name is a plain file of the
  // caller's, so looking at the last name alone would let it through.
  const std::string link = Plant("folder", kPlanter, PathOf("mine"));
  ExpectRefused(link + "/file", "is a link of user " + std::to_string(kPlanter));
  std::string folder;
  std::string error;
  // "pending" doesn't exist behind the link, and a missing folder is otherwise accepted, so the
  // refusal comes from the link on the way.
  EXPECT_FALSE(FindOutputFolder(link + "/pending", folder, error));
  EXPECT_EQ(Contents(PathOf("mine/file")), "kept");
}

TEST_F(SharedFolderTest, LinksOfTheCallerOrOfTheFolderOwnerAreFollowed) {
  struct Case {
    const char* name;
    uid_t folderOwner;
    uid_t linkOwner;
    mode_t folderMode;
  };
  // Each row lifts one condition of the refusal: the link is the caller's, the link has the same
  // owner as the folder, the sticky bit is off (0777), or others can't write the folder (01755).
  // In the last two rows the planter's link is followed.
  const Case cases[] = {
      {"the caller's link", 0, 0, 01777},
      {"the folder owner's link", kFolderOwner, kFolderOwner, 01777},
      {"a link in a folder that is not sticky", 0, kPlanter, 0777},
      {"a link in a sticky folder only its owner writes", kFolderOwner, kPlanter, 01755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chown(shared_.c_str(), c.folderOwner, 0), 0);
    ASSERT_EQ(::chmod(shared_.c_str(), c.folderMode), 0);
    const std::string link = shared_ + "/link";
    // The link is made anew each round because its owner changes. Removing it leaves the victim
    // alone, and in the first round there is nothing to remove, which is no error.
    fs::remove(link);
    fs::create_symlink(victim_, link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    OutputPlace place;
    std::string error;
    ASSERT_TRUE(FindOutputPlace(link, place, error)) << error;
    // The place names the file at the end of the link, so later writing goes to the target and the
    // link stays a link.
    EXPECT_EQ(place.path, victim_);
    EXPECT_TRUE(place.exists);
  }
}

TEST_F(SharedFolderTest, AFileOfAnotherUserIsNotReplaced) {
  const std::string theirs = shared_ + "/theirs";
  Store(theirs, "their file");
  // Root could write this file by its permissions, so the refusal rests on ownership alone.
  ASSERT_EQ(::chown(theirs.c_str(), kPlanter, kPlanter), 0);
  ExpectRefused(theirs, "belongs to user " + std::to_string(kPlanter));
  EXPECT_EQ(Contents(theirs), "their file");
}

TEST_F(OutputFilesTest, AFolderForOutputsIsAFolderOfTheCallersOrNothingYet) {
  std::string folder;
  std::string error;
  // Nothing is there yet, which is accepted; the same path is asked again below once the folder
  // exists.
  EXPECT_TRUE(FindOutputFolder(PathOf("pending"), folder, error)) << error;
  fs::create_directory(PathOf("pending"));
  EXPECT_TRUE(FindOutputFolder(PathOf("pending"), folder, error)) << error;
  Store(PathOf("file"), "x");
  EXPECT_FALSE(FindOutputFolder(PathOf("file"), folder, error));
  EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
  EXPECT_FALSE(FindOutputFolder("/dev/null", folder, error));
}

}  // namespace
}  // namespace kma::platform
