// The single-instance semaphore across processes: child copies of a small helper claim the mark
// while another process holds it, and after that process ended, returning or killed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "platform/program_folder.h"
#include "platform/single_instance.h"
#include "platform/win32/instance_name.h"

namespace kma::platform {
namespace {

using ::testing::HasSubstr;

// Generous: a process under wine starts in well under a second.
constexpr DWORD kTimeoutMs = 30000;
constexpr int kClaimBase = 10;  // the helper's exit code for InstanceClaim::Acquired

// Names of this run's own, so that runs side by side do not meet.
std::string UniqueName(const char* what) {
  static int counter = 0;
  return std::string("kma-test ") + what + " " + std::to_string(GetCurrentProcessId()) + "." +
         std::to_string(++counter);
}

// One child process of the helper, ended (killed if need be) when this goes.
class Child {
 public:
  explicit Child(const std::string& arguments) {
    const std::string helper = ProgramFolder() + "\\kma_instance_helper.exe";
    std::string commandLine = "\"" + helper + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(helper.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process_)) {
      process_ = {};
      startError_ = GetLastError();
    }
    if (process_.hThread) CloseHandle(process_.hThread);
  }
  ~Child() {
    if (!process_.hProcess) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, kTimeoutMs);
    }
    CloseHandle(process_.hProcess);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return process_.hProcess != nullptr; }
  DWORD StartError() const { return startError_; }
  HANDLE Process() const { return process_.hProcess; }

  // The exit code, or STILL_ACTIVE when the child did not end in time.
  DWORD Wait() const {
    if (WaitForSingleObject(process_.hProcess, kTimeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

  void Kill() const {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, kTimeoutMs);
  }

 private:
  PROCESS_INFORMATION process_{};
  DWORD startError_ = ERROR_SUCCESS;
};

DWORD ExitCodeOf(InstanceClaim claim) {
  return kClaimBase + static_cast<DWORD>(claim);
}

// What a child that claims `name` and ends at once got, as its exit code.
DWORD ClaimInChild(const std::string& name) {
  Child child("claim \"" + name + "\"");
  if (!child.Started()) return child.StartError();
  return child.Wait();
}

class Event {
 public:
  explicit Event(const std::string& name)
      : name_(name), handle_(CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
  ~Event() {
    if (handle_) CloseHandle(handle_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  const std::string& Name() const { return name_; }
  HANDLE Handle() const { return handle_; }

 private:
  std::string name_;
  HANDLE handle_;
};

// A child that holds the mark until told to end.
class Holder {
 public:
  explicit Holder(const std::string& mark)
      : ready_(UniqueName("ready")),
        quit_(UniqueName("quit")),
        child_("hold \"" + mark + "\" \"" + ready_.Name() + "\" \"" + quit_.Name() + "\"") {}

  // Waits until the child holds the mark; false when it ended or did not get there in time.
  bool Holding() const {
    if (!child_.Started()) return false;
    const HANDLE either[] = {ready_.Handle(), child_.Process()};
    return WaitForMultipleObjects(2, either, FALSE, kTimeoutMs) == WAIT_OBJECT_0;
  }

  // Tells the child to end, and its exit code.
  DWORD Release() const {
    SetEvent(quit_.Handle());
    return child_.Wait();
  }
  void Kill() const { child_.Kill(); }

 private:
  Event ready_;
  Event quit_;
  Child child_;
};

TEST(Win32SingleInstanceTest, ASecondCopyIsRefusedWhileTheFirstRunsAndRunsOnceItHasEnded) {
  enum class Ending { Returns, Killed };
  for (const Ending ending : {Ending::Returns, Ending::Killed}) {
    SCOPED_TRACE(ending == Ending::Returns ? "the first copy returns" : "the first copy is killed");
    const std::string name = UniqueName("mark");
    Holder first(name);
    ASSERT_TRUE(first.Holding());

    EXPECT_EQ(ClaimInChild(name), ExitCodeOf(InstanceClaim::AlreadyRunning));
    std::unique_ptr<InstanceMark> mark;
    std::string error;
    EXPECT_EQ(ClaimSingleInstance(name, mark, error), InstanceClaim::AlreadyRunning);
    EXPECT_FALSE(mark);

    if (ending == Ending::Returns) {
      EXPECT_EQ(first.Release(), ExitCodeOf(InstanceClaim::Acquired));
    } else {
      first.Kill();
    }
    EXPECT_EQ(ClaimInChild(name), ExitCodeOf(InstanceClaim::Acquired));
    EXPECT_EQ(ClaimSingleInstance(name, mark, error), InstanceClaim::Acquired) << error;
    EXPECT_TRUE(mark);
  }
}

TEST(Win32SingleInstanceTest, TheMarkOfThisProcessKeepsOtherCopiesOutUntilItIsDropped) {
  const std::string name = UniqueName("mark");
  std::unique_ptr<InstanceMark> mark;
  std::string error;
  ASSERT_EQ(ClaimSingleInstance(name, mark, error), InstanceClaim::Acquired) << error;
  EXPECT_EQ(ClaimInChild(name), ExitCodeOf(InstanceClaim::AlreadyRunning));
  std::unique_ptr<InstanceMark> second;
  EXPECT_EQ(ClaimSingleInstance(name, second, error), InstanceClaim::AlreadyRunning);
  mark.reset();
  EXPECT_EQ(ClaimInChild(name), ExitCodeOf(InstanceClaim::Acquired));
}

TEST(Win32SingleInstanceTest, TheMarkIsASemaphoreOfThatNameWhoseCountIsTaken) {
  const std::string name = UniqueName("mark");
  std::unique_ptr<InstanceMark> mark;
  std::string error;
  ASSERT_EQ(ClaimSingleInstance(name, mark, error), InstanceClaim::Acquired) << error;
  const HANDLE semaphore = OpenSemaphoreA(SYNCHRONIZE, FALSE, name.c_str());
  ASSERT_NE(semaphore, nullptr) << GetLastError();
  // A copy that tells a running copy by waiting on the semaphore finds it taken.
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(semaphore);
}

TEST(Win32SingleInstanceTest, ASemaphoreWhoseCountIsFreeKeepsNoCopyOut) {
  const std::string name = UniqueName("free");
  // Held open by something that is not a running copy: it never took the count.
  const HANDLE holder = CreateSemaphoreA(nullptr, 1, 1, name.c_str());
  ASSERT_NE(holder, nullptr) << GetLastError();
  std::unique_ptr<InstanceMark> mark;
  std::string error;
  EXPECT_EQ(ClaimSingleInstance(name, mark, error), InstanceClaim::Acquired) << error;
  EXPECT_TRUE(mark);
  EXPECT_EQ(ClaimInChild(name), ExitCodeOf(InstanceClaim::AlreadyRunning));
  EXPECT_EQ(WaitForSingleObject(holder, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(holder);
}

TEST(Win32SingleInstanceTest, ANameThatAnotherKindOfObjectHasCannotBeClaimed) {
  const std::string name = UniqueName("event");
  const Event other(name);
  ASSERT_NE(other.Handle(), nullptr);
  std::unique_ptr<InstanceMark> mark;
  std::string error;
  EXPECT_EQ(ClaimSingleInstance(name, mark, error), InstanceClaim::Failed);
  EXPECT_FALSE(mark);
  EXPECT_THAT(error, HasSubstr("cannot make the semaphore \"" + name + "\": error 6"));
}

TEST(Win32SingleInstanceTest, ObjectNames) {
  const struct {
    const char* name;
    const wchar_t* object;
  } kCases[] = {
      {"ORB Client V2.01", L"ORB Client V2.01"},
      {R"(Global\x)", L"Global_x"},
      {"", L"instance"},
      {"系统工具", L"\u7CFB\u7EDF\u5DE5\u5177"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(win32::InstanceObjectName(c.name), c.object);
  }
}

}  // namespace
}  // namespace kma::platform
