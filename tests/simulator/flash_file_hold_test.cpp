// A simulated player's flash file in the hands of one program at a time, saved whole beside
// itself, and left as it is by anything that only looks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "platform/file_store.h"
#include "simulator/flash_file.h"
#include "simulator/simulated_player.h"
#include "tests/simulator/player_requests.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kma::sim {
namespace {

namespace fs = std::filesystem;
using testing::Filled;

// Reads the bytes without any translation of line ends. A file that cannot be opened gives an
// empty text.
std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

class FlashFileHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name with this process's number and a random tail: the same test may run at the
    // same time in another build tree on the machine.
    folder_ = fs::temp_directory_path() /
              (std::string("kma-hold-") + info->name() + "-" + std::to_string(::getpid()) + "-" +
               std::to_string(std::random_device{}()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder_, ec);
  }
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  // Opens the player on the file, writes `fill` into one sector and closes it: a run.
  void Run(const std::string& file, std::uint8_t fill) {
    std::string error;
    auto player = OpenSimulatedPlayer("sim:chip=0x73,file=" + file, error);
    ASSERT_NE(player, nullptr) << error;
    // Sector 700 * 32 = 22400 is the first of block 700, at 32 sectors to a block. NAND has to be
    // erased before it is written again, which matters when a test makes a second run on the same
    // file.
    ASSERT_EQ(testing::EraseBlock(*player, 700 * 32), 1);
    ASSERT_EQ(testing::WriteSector(*player, 700 * 32, Filled(fill)), 1);
    // Closing is what saves, so SaveError has its answer only afterwards.
    player->Close();
    ASSERT_EQ(player->SaveError(), "");
  }

  fs::path folder_;
};

TEST_F(FlashFileHoldTest, ASecondProgramIsToldTheFileIsInUseAndTheFirstSaveIsKept) {
  const std::string file = PathOf("player.flash");
  Run(file, 0x11);
  std::string error;
  auto first = OpenSimulatedPlayer("sim:chip=0x73,file=" + file, error);
  ASSERT_NE(first, nullptr) << error;
  // The first player now has changes that are not in the file yet. A second program working on a
  // copy of its own could later overwrite them, or lose its own work.
  ASSERT_EQ(testing::EraseBlock(*first, 700 * 32), 1);
  ASSERT_EQ(testing::WriteSector(*first, 700 * 32, Filled(0x22)), 1);

  // Writing and reading alike: nobody waits, nobody works on a copy of their own.
  for (const char* device : {"sim:chip=0x73,file=", "sim:chip=0x73,bad=5,file="}) {
    // A new text for each round, so a message cannot be left over from the round before.
    std::string busy;
    EXPECT_EQ(OpenSimulatedPlayer(device + file, busy), nullptr);
    EXPECT_EQ(busy, "flash file " + file + " is in use by another program");
  }
  SimulatorOptions readOnly;
  ParseSimulatorOptions("sim:chip=0x73,file=" + file, readOnly, error);
  // Set on the parsed options, since the rest of them is to stay the same as for the players that
  // write.
  readOnly.readOnly = true;
  EXPECT_EQ(OpenSimulatedPlayer(readOnly, error), nullptr);
  EXPECT_NE(error.find("in use by another program"), std::string::npos) << error;

  // The object lives on to the end of the test, so it is Close and not the destructor that must
  // let go of the file for the next open.
  first->Close();
  ASSERT_EQ(first->SaveError(), "");
  auto next = OpenSimulatedPlayer("sim:chip=0x73,file=" + file, error);
  ASSERT_NE(next, nullptr) << error;
  testing::Sector data{};
  ASSERT_EQ(testing::ReadSector(*next, 700 * 32, data), 1);
  // The value of the first player's save, not the 0x11 of the run before it.
  EXPECT_EQ(data, Filled(0x22));
}

TEST_F(FlashFileHoldTest, AReadOnlyPlayerSavesNothing) {
  const std::string file = PathOf("player.flash");
  Run(file, 0x11);
  const std::string before = Contents(file);
  SimulatorOptions options;
  std::string error;
  ASSERT_TRUE(ParseSimulatorOptions("sim:chip=0x73,file=" + file, options, error)) << error;
  options.readOnly = true;
  auto player = OpenSimulatedPlayer(options, error);
  ASSERT_NE(player, nullptr) << error;
  // The erase succeeds in memory. This gives the player a change to save, without which an
  // unchanged file would prove nothing.
  ASSERT_EQ(testing::EraseBlock(*player, 700 * 32), 1);
  player->Close();
  EXPECT_EQ(player->SaveError(), "");
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents on failure, some 17
  // million bytes each.
  EXPECT_TRUE(Contents(file) == before);
  // A read-only look at a file that is not there makes none.
  options.flashFile = PathOf("none.flash");
  player = OpenSimulatedPlayer(options, error);
  ASSERT_NE(player, nullptr) << error;
  player->Close();
  EXPECT_FALSE(fs::exists(PathOf("none.flash")));
}

TEST_F(FlashFileHoldTest, AFailedSaveNamesItsCause) {
  // The save cannot replace a folder that has something in it.
  const std::string file = PathOf("player.flash");
  std::string error;
  auto player = OpenSimulatedPlayer("sim:chip=0x73,file=" + file, error);
  ASSERT_NE(player, nullptr) << error;
#if defined(_WIN32)
  GTEST_SKIP() << "Windows keeps the name of a file that is open (the lock's) until it is closed";
#endif
  // The name has to be free before a folder can take it. The player is already open, so the
  // trouble first shows when it closes.
  fs::remove(file);  // the empty file the lock made
  fs::create_directory(file);
  { std::ofstream(fs::path(file) / "inside") << "x"; }
  player->Close();
  EXPECT_NE(player->SaveError().find("cannot replace it"), std::string::npos)
      << player->SaveError();
  // "Success" is the text of an error code of zero. It would appear if the code were read after a
  // later call had replaced the one that failed.
  EXPECT_EQ(player->SaveError().find("Success"), std::string::npos) << player->SaveError();
  // A failed save must also take away the temporary file it wrote.
  EXPECT_FALSE(fs::exists(platform::ReplacementFilePath(file)));
}

TEST_F(FlashFileHoldTest, ATemporaryFileLeftByAKilledRunIsRemoved) {
  const std::string file = PathOf("player.flash");
  Run(file, 0x11);
  const std::string partial = platform::ReplacementFilePath(file);
  { std::ofstream(partial) << "half a save"; }
  std::string error;
  auto player = OpenSimulatedPlayer("sim:chip=0x73,file=" + file, error);
  ASSERT_NE(player, nullptr) << error;
  // Already gone after the open, before there is any save that could have replaced it.
  EXPECT_FALSE(fs::exists(partial));
  player->Close();
  EXPECT_FALSE(fs::exists(partial));
}

#if !defined(_WIN32)

// Uses lstat, which describes a link itself. With stat a link to a plain file would pass for a
// plain file.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

TEST_F(FlashFileHoldTest, APlantedLinkAsTheTemporaryFileIsNotFollowed) {
  const std::string file = PathOf("player.flash");
  const std::string victim = PathOf("victim");
  { std::ofstream(victim) << "not yours"; }
  Run(file, 0x11);
  // Planted after the open, so that only the save meets it.
  std::string error;
  auto player = OpenSimulatedPlayer("sim:chip=0x73,file=" + file, error);
  ASSERT_NE(player, nullptr) << error;
  // A save that simply opened this name for writing would go through the link and overwrite the
  // victim.
  fs::create_symlink(victim, platform::ReplacementFilePath(file));
  player->Close();
  EXPECT_EQ(player->SaveError(), "");
  EXPECT_EQ(Contents(victim), "not yours");
  // Had the save renamed the planted link into place, the flash file would now be a link.
  EXPECT_TRUE(S_ISREG(ModeOf(file)));
  // The whole chip: 32768 sectors of 528 bytes, 17301504 bytes in all.
  EXPECT_EQ(fs::file_size(file), 32768u * 528u);
}

TEST_F(FlashFileHoldTest, TheSaveKeepsTheFilesMode) {
  const std::string file = PathOf("player.flash");
  Run(file, 0x11);
  // A save puts a new file in place of the old one, and a new file gets its mode from the
  // process's defaults. This mode is unlike the usual 0644, so a loss would be seen.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  Run(file, 0x22);
  // The mask drops the bits for the kind of file and keeps the permissions.
  EXPECT_EQ(ModeOf(file) & 07777, 0640u);
}

TEST_F(FlashFileHoldTest, ALinkAsTheFlashFileStaysALinkAndItsTargetIsSaved) {
  const std::string target = PathOf("target.flash");
  const std::string link = PathOf("link.flash");
  Run(target, 0x11);
  // The target is relative, so it counts from the folder of the link and not from the working
  // directory of the test.
  fs::create_symlink("target.flash", link);
  Run(link, 0x22);
  // Replacing the file under the name of the link would have put a plain file here and left the
  // target with its old contents.
  EXPECT_TRUE(fs::is_symlink(link));
  NandFlash saved(0x73);
  std::string error;
  // Loads the target by its own name and without a player, so the check does not depend on the
  // link being followed a second time.
  ASSERT_TRUE(LoadFlashFile(target, saved, error)) << error;
  testing::Sector data{};
  ASSERT_TRUE(saved.ReadSector(700 * 32, data));
  EXPECT_EQ(data, Filled(0x22));
  // Through the link and by its own name, the same file and the same lock.
  auto holder = OpenSimulatedPlayer("sim:chip=0x73,file=" + target, error);
  ASSERT_NE(holder, nullptr) << error;
  // Held under one name and asked for under the other: a lock that went by the text of the path
  // would let this through.
  EXPECT_EQ(OpenSimulatedPlayer("sim:chip=0x73,file=" + link, error), nullptr);
  EXPECT_NE(error.find("in use by another program"), std::string::npos) << error;
}

TEST_F(FlashFileHoldTest, ALinkThatLeadsNowhereIsRefused) {
  const std::string link = PathOf("dangling.flash");
  fs::create_symlink("missing.flash", link);
  std::string error;
  EXPECT_EQ(OpenSimulatedPlayer("sim:chip=0x73,file=" + link, error), nullptr);
  EXPECT_NE(error.find("a link that leads to no file"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  // An open that creates missing files would have followed the link and made its target.
  EXPECT_FALSE(fs::exists(PathOf("missing.flash")));
}

// Opening a FIFO just for reading waits until somebody opens it for writing. Nobody does here, so
// a player that opened it that way would hang the test.
TEST_F(FlashFileHoldTest, AFifoAsTheFlashFileIsRefusedWithoutWaiting) {
  const std::string fifo = PathOf("fifo.flash");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  EXPECT_EQ(OpenSimulatedPlayer("sim:chip=0x73,file=" + fifo, error), nullptr);
  EXPECT_NE(error.find("not a plain file"), std::string::npos) << error;
}

TEST_F(FlashFileHoldTest, AReadOnlyLookWorksInAFolderWhereNothingCanBeMade) {
  const std::string file = PathOf("player.flash");
  Run(file, 0x11);
  const std::string before = Contents(file);
  // Nobody but root can now create, rename or delete anything in the folder, so a look that needed
  // a lock file or a temporary file would fail.
  ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
  // Root may write anywhere: the look is taken by a user that may not.
  const pid_t child = ::fork();
  if (child == 0) {
    // The change of user cannot be taken back, so it happens in a child and the parent keeps its
    // rights. The exit codes tell the failures apart: 2 for the user, 1 for the open, 3 for wrong
    // data or a save error.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
    SimulatorOptions options;
    std::string error;
    ParseSimulatorOptions("sim:chip=0x73,file=" + file, options, error);
    options.readOnly = true;
    auto player = OpenSimulatedPlayer(options, error);
    // Leaves with _exit so that the child does not run the test program's exit handlers or write
    // out buffered output it shares with the parent.
    if (!player) ::_exit(1);
    testing::Sector data{};
    const bool read = testing::ReadSector(*player, 700 * 32, data) == 1 && data == Filled(0x11);
    player->Close();
    ::_exit(read && player->SaveError().empty() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code, so the way it ended is checked first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Contents(file) == before);
  // The one entry is the flash file itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), {}), 1);
}

// The lock is on the flash file itself: whoever holds the file for writing, a program of ours
// or not, keeps writers and looks out; nothing is made beside the file.
TEST_F(FlashFileHoldTest, TheFileItselfIsLockedAndNothingIsMadeBesideIt) {
  const std::string file = PathOf("player.flash");
  Run(file, 0x11);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), {}), 1);
  // A write lock can only be set through a descriptor that is open for writing.
  const int holder = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // Zeroed, so the length is 0, which means to the end of the file however long it grows, and the
  // process ID is 0, as this kind of lock demands.
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  // An F_OFD_SETLK lock belongs to the open file and not to the process, so it also stands against
  // another open in this same process. A classic F_SETLK lock would not, and the test could not
  // play the other program.
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &range), 0);
  std::string error;
  bool inUse = false;
  SimulatorOptions options;
  ASSERT_TRUE(ParseSimulatorOptions("sim:chip=0x73,file=" + file, options, error)) << error;
  EXPECT_EQ(OpenSimulatedPlayer(options, error, inUse), nullptr);
  // The flag lets a caller tell a held file from every other failure without reading the message.
  EXPECT_TRUE(inUse);
  EXPECT_EQ(error, "flash file " + file + " is in use by another program");
  options.readOnly = true;
  EXPECT_EQ(OpenSimulatedPlayer(options, error, inUse), nullptr);
  EXPECT_TRUE(inUse);
  ::close(holder);
  options.readOnly = false;
  auto player = OpenSimulatedPlayer(options, error, inUse);
  ASSERT_NE(player, nullptr) << error;
  // Still true from the refusal before, so a successful open has to reset it.
  EXPECT_FALSE(inUse);
  player->Close();
}

TEST_F(FlashFileHoldTest, LooksShareTheFileAndKeepAWriterOut) {
  const std::string file = PathOf("player.flash");
  Run(file, 0x11);
  SimulatorOptions look;
  std::string error;
  ASSERT_TRUE(ParseSimulatorOptions("sim:chip=0x73,file=" + file, look, error)) << error;
  look.readOnly = true;
  auto first = OpenSimulatedPlayer(look, error);
  ASSERT_NE(first, nullptr) << error;
  auto second = OpenSimulatedPlayer(look, error);
  ASSERT_NE(second, nullptr) << error;
  // Two looks are open at once, so they share the file. A writer needs it alone and is refused
  // while they are there.
  EXPECT_EQ(OpenSimulatedPlayer("sim:chip=0x73,file=" + file, error), nullptr);
  EXPECT_NE(error.find("in use by another program"), std::string::npos) << error;
  first->Close();
  second->Close();
  // Both looks had to be closed first, as either of them would keep the writer out.
  EXPECT_NE(OpenSimulatedPlayer("sim:chip=0x73,file=" + file, error), nullptr) << error;
}

// Holding a flash file for writing takes the right to write it: a user who may only read
// someone's file cannot keep its owner from it.
TEST_F(FlashFileHoldTest, AUserWhoMayOnlyReadTheFileCannotHoldIt) {
  const std::string file = PathOf("player.flash");
  Run(file, 0x11);
  // Others may read the file and pass through the folder, so the missing right to write the file
  // is all that can stop the child.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setuid(65534) != 0) ::_exit(2);
    std::string error;
    bool inUse = false;
    SimulatorOptions options;
    ParseSimulatorOptions("sim:chip=0x73,file=" + file, options, error);
    auto player = OpenSimulatedPlayer(options, error, inUse);
    // The refusal must come from the permissions and must not be reported as a file in use, since
    // nobody holds it.
    const bool refused = !player && !inUse && error.find("Permission denied") != std::string::npos;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A look keeps writers out, so it takes the right to write the file too: a user who may only
// read someone's file looks at it without holding it, and its owner's downloads go on.
TEST_F(FlashFileHoldTest, AUserWhoMayOnlyReadTheFileCannotKeepItsOwnerOutWithALook) {
  const std::string file = PathOf("player.flash");
  Run(file, 0x11);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  int looking[2];
  int ended[2];
  ASSERT_EQ(::pipe(looking), 0);
  ASSERT_EQ(::pipe(ended), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(looking[0]);
    ::close(ended[1]);
    if (::setuid(65534) != 0) ::_exit(2);
    SimulatorOptions look;
    std::string error;
    ParseSimulatorOptions("sim:chip=0x73,file=" + file, look, error);
    look.readOnly = true;
    auto player = OpenSimulatedPlayer(look, error);
    const char opened = player ? '1' : '0';
    if (::write(looking[1], &opened, 1) != 1) ::_exit(3);
    // The look stays open until the owner has had its turn.
    char byte;
    while (::read(ended[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(looking[1]);
  ::close(ended[0]);
  char opened = 0;
  ASSERT_EQ(::read(looking[0], &opened, 1), 1);
  EXPECT_EQ(opened, '1') << "a user who may read the file may look at it";
  std::string error;
  auto owner = OpenSimulatedPlayer("sim:chip=0x73,file=" + file, error);
  EXPECT_NE(owner, nullptr) << error;
  if (owner) owner->Close();
  ::close(ended[1]);
  ::close(looking[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(FlashFileHoldTest, AnEmptyFileIsAPlayerNeverSaved) {
  // A writer that ended before its save leaves the empty file its lock made.
  const std::string file = PathOf("player.flash");
  { std::ofstream(file, std::ios::binary); }
  // The empty file must open as a blank chip and not be refused as one of the wrong size. After
  // the run it has its full size.
  Run(file, 0x33);
  EXPECT_EQ(fs::file_size(file), 32768u * 528u);
}

#endif

}  // namespace
}  // namespace kma::sim
