// kmaflash run as a program on a simulated player's flash file, the way people and scripts run
// it: two programs on one file, and a program killed at random moments of its run and of its
// save. The flash file is always either the old one or the new one, whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kma::test {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void Store(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// A kmaflash process with its standard output and error on pipes.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int out[2];
    int err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      std::vector<char*> argv;
      // KMAFLASH names another build's program to run the same cases against.
      const char* other = std::getenv("KMAFLASH");
      std::string program = other ? other : KMAFLASH_PATH;
      argv.push_back(program.data());
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = ::fdopen(out[0], "r");
    err_ = err[0];
  }
  ~Program() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_) std::fclose(out_);
    if (err_ >= 0) ::close(err_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The next line of standard output, without its line break; false at its end.
  bool ReadLine(std::string& line) {
    char buffer[4096];
    if (!std::fgets(buffer, sizeof buffer, out_)) return false;
    line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return true;
  }
  void Signal(int signal) const { ::kill(pid_, signal); }
  // Standard output as a descriptor, for a caller that reads it without ReadLine.
  int OutputFd() const { return ::fileno(out_); }
  // The exit status, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string ErrorText() {
    std::string text;
    char buffer[1024];
    for (ssize_t n; (n = ::read(err_, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  FILE* out_ = nullptr;
  int err_ = -1;
};

class FlashFileRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name with this process's number and a random tail: the same test may run at the
    // same time in another build tree on the machine.
    folder_ = fs::temp_directory_path() /
              (std::string("kma-kill-") + info->name() + "-" + std::to_string(::getpid()) + "-" +
               std::to_string(std::random_device{}()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    file_ = folder_ / "player.flash";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A download onto the file: the first with the sample files as they are, the second with
  // the two swapped, so that the flash files they leave differ. Swapped files under their own
  // names are refused, so both go under names that tell nothing.
  std::vector<std::string> Download(bool swapped) const {
    const std::string samples = KMA_SAMPLES;
    const fs::path first = folder_ / "first.bin";
    const fs::path second = folder_ / "second.bin";
    std::error_code ec;
    fs::copy_file(samples + "/KMA2700.uit", first, fs::copy_options::skip_existing, ec);
    fs::copy_file(samples + "/KMA2700.hzk", second, fs::copy_options::skip_existing, ec);
    const std::string uit = (swapped ? second : first).string();
    const std::string hzk = (swapped ? first : second).string();
    return {"download", "--events", "--device", "sim:chip=0x73,file=" + file_.string(),
            "--uit",    uit,        "--hzk",    hzk};
  }
  // Runs a download to its end; its lines of output.
  std::vector<std::string> RunWhole(bool swapped) {
    Program run(Download(swapped));
    std::vector<std::string> lines;
    for (std::string line; run.ReadLine(line);) lines.push_back(line);
    EXPECT_EQ(run.Wait(), 0) << run.ErrorText();
    return lines;
  }

  fs::path folder_;
  fs::path file_;
};

TEST_F(FlashFileRunTest, ASecondProgramOnTheSameFileIsToldAndTheFirstSaveIsKept) {
  RunWhole(false);
  RunWhole(true);
  const std::string expected = Contents(file_);
  RunWhole(false);

  Program first(Download(true));
  std::string line;
  ASSERT_TRUE(first.ReadLine(line));  // it has the player open
  first.Signal(SIGSTOP);
  for (const auto& args :
       {Download(false),
        std::vector<std::string>{"info", "--device", "sim:chip=0x73,file=" + file_.string()}}) {
    SCOPED_TRACE(args[0]);
    Program second(args);
    while (second.ReadLine(line)) {
    }
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.ErrorText().find("kmaflash: flash file " + file_.string() +
                                      " is in use by another program"),
              std::string::npos);
  }
  first.Signal(SIGCONT);
  while (first.ReadLine(line)) {
  }
  EXPECT_EQ(first.Wait(), 0) << first.ErrorText();
  EXPECT_TRUE(Contents(file_) == expected) << "the first program's save was lost";
}

// Runs the program to its end: its exit status and its error output.
std::pair<int, std::string> RunToEnd(std::vector<std::string> args) {
  Program program(std::move(args));
  for (std::string line; program.ReadLine(line);) {
  }
  const int status = program.Wait();
  return {status, program.ErrorText()};
}

struct stat StatOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

TEST_F(FlashFileRunTest, InfoLeavesTheFlashFileAsItIsAndALinkALink) {
  RunWhole(false);
  const fs::path link = folder_ / "link.flash";
  fs::create_symlink(file_.filename(), link);
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  const std::string before = Contents(file_);
  const struct stat was = StatOf(file_);
  for (const fs::path& path : {file_, link}) {
    SCOPED_TRACE(path.string());
    const auto [status, errors] =
        RunToEnd({"info", "--device", "sim:chip=0x73,file=" + path.string()});
    EXPECT_EQ(status, 0) << errors;
  }
  EXPECT_TRUE(fs::is_symlink(link));
  const struct stat is = StatOf(file_);
  EXPECT_EQ(is.st_ino, was.st_ino);
  EXPECT_EQ(is.st_mode, was.st_mode);
  EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
  EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
  EXPECT_TRUE(Contents(file_) == before);
}

TEST_F(FlashFileRunTest, ADownloadThroughALinkSavesItsTargetAndKeepsTheLink) {
  RunWhole(false);
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  const std::string before = Contents(file_);
  const fs::path target = file_;
  file_ = folder_ / "link.flash";
  fs::create_symlink(target.filename(), file_);
  RunWhole(true);
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_FALSE(Contents(target) == before);
  EXPECT_EQ(StatOf(target).st_mode & 07777, 0640u);
  EXPECT_FALSE(fs::exists(folder_ / "link.flash.partial"));
  EXPECT_FALSE(fs::exists(folder_ / "player.flash.partial"));
}

TEST_F(FlashFileRunTest, FifosAndOversizedFilesAreRefusedWithoutWaiting) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string samples = KMA_SAMPLES;
  const fs::path large = folder_ / "large.uit";
  {
    std::string bytes = Contents(samples + "/KMA2700.uit");
    bytes.resize(5 * 1024 * 1024 + 1, '\0');
    Store(large, bytes);
  }
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const std::string device = "sim:chip=0x73,file=" + file_.string();
  const Case cases[] = {
      {"image check of a FIFO",
       {"image", "check", fifo.string()},
       "File open error: not a plain file"},
      {"image check of a large file", {"image", "check", large.string()}, "File size error"},
      {"a FIFO as the trace",
       {"info", "--device", "sim:chip=0x73", "--trace", fifo.string()},
       "is a FIFO, not a plain file"},
      {"a FIFO as the UI file",
       {"download", "--device", device, "--uit", fifo.string(), "--hzk", samples + "/KMA2700.hzk"},
       "File open error: not a plain file"},
      {"a large UI file",
       {"download", "--events", "--device", device, "--uit", large.string(), "--hzk",
        samples + "/KMA2700.hzk"},
       "message File size error"},
      {"a FIFO as the flash file",
       {"info", "--device", "sim:chip=0x73,file=" + fifo.string()},
       "not a plain file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program program(c.args);
    std::string output;
    for (std::string line; program.ReadLine(line);) output += line + "\n";
    EXPECT_EQ(program.Wait(), 1);
    const std::string said = output + program.ErrorText();
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

// Tells when a file of a given name is made in a folder; made before the program starts.
class SaveWatch {
 public:
  SaveWatch(const fs::path& folder, std::string name) : name_(std::move(name)) {
    fd_ = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_CREATE), 0);
  }
  ~SaveWatch() { ::close(fd_); }
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;

  // Waits until the file has been made: the save has begun. Meanwhile the program's output is
  // read and dropped, so that it never waits for its reader; false when it ends first.
  bool Wait(const Program& program) {
    alignas(inotify_event) char buffer[4096];
    pollfd fds[] = {{fd_, POLLIN, 0}, {program.OutputFd(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) return false;
      if (fds[0].revents != 0) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (char* at = buffer; at < buffer + n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(at);
          if (event->len > 0 && name_ == event->name) return true;
          at += sizeof(inotify_event) + event->len;
        }
      } else if (fds[1].revents != 0 && ::read(fds[1].fd, buffer, sizeof buffer) <= 0) {
        return false;
      }
    }
  }

 private:
  std::string name_;
  int fd_ = -1;
};

TEST_F(FlashFileRunTest, AProgramKilledAtAnyMomentLeavesTheOldFileOrTheNewOneWhole) {
  RunWhole(false);
  const std::string before = Contents(file_);
  const std::vector<std::string> lines = RunWhole(true);
  const std::string after = Contents(file_);
  ASSERT_FALSE(before == after);
  ASSERT_GT(lines.size(), 2u);

  // The length of a whole save, from its temporary file to the program's end: the kills in the
  // save are spread over it.
  Store(file_, before);
  const std::string partialName = file_.filename().string() + ".partial";
  std::chrono::microseconds saveTime{};
  {
    SaveWatch save(folder_, partialName);
    Program run(Download(true));
    ASSERT_TRUE(save.Wait(run));
    const auto start = std::chrono::steady_clock::now();
    char rest[4096];
    while (::read(run.OutputFd(), rest, sizeof rest) > 0) {
    }
    ASSERT_EQ(run.Wait(), 0);
    saveTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
  }

  constexpr int kKills = 200;
  std::mt19937 random(20261216);  // the same kill points in every run
  int leftOld = 0;
  int leftNew = 0;
  bool leftAsBefore = true;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    if (!leftAsBefore) Store(file_, before);
    // A run killed in its save leaves its temporary file; the next save writes over it, which
    // makes no new file to watch for.
    fs::remove(folder_ / partialName);
    SaveWatch save(folder_, partialName);
    Program run(Download(true));
    if (kill % 2 == 0) {
      // During the run: after one of its reports, chosen at random.
      const std::size_t report =
          std::uniform_int_distribution<std::size_t>(0, lines.size() - 2)(random);
      std::string line;
      for (std::size_t i = 0; i <= report && run.ReadLine(line); ++i) {
      }
    } else {
      // During the save: once its temporary file is there, after a random part of its length.
      ASSERT_TRUE(save.Wait(run));
      const auto delay = std::uniform_int_distribution<std::int64_t>(0, saveTime.count())(random);
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
    }
    run.Signal(SIGKILL);
    run.Wait();
    const std::string left = Contents(file_);
    leftAsBefore = left == before;
    if (leftAsBefore) {
      ++leftOld;
    } else if (left == after) {
      ++leftNew;
    } else {
      FAIL() << "the flash file is neither the old one nor the new one (" << left.size()
             << " bytes)";
    }
  }
  std::printf("%d kills: the old file left %d times, the new one %d times (a save takes %lld us)\n",
              kKills, leftOld, leftNew, static_cast<long long>(saveTime.count()));
  // A run after the kills finds nothing left of them.
  Store(file_, before);
  RunWhole(true);
  EXPECT_TRUE(Contents(file_) == after);
  EXPECT_FALSE(fs::exists(folder_ / partialName));
}

}  // namespace
}  // namespace kma::test
