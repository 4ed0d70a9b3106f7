// The Windows programs record their runs, under wine: kmaflash.exe download into the default
// file under the local application data folder, kmaflash.exe station, the window
// (Downloader.exe), each listed by kmaflash.exe history --json; a history file that another
// program holds locked holds no run back, and the record waits beside it until a later run.

#include <windows.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "downloader/ui/resource_ids.h"
#include "history/pending_records.h"
#include "platform/win32/utf16_text.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/win32/window_search.h"

namespace kma {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using platform::win32::Narrow;
using platform::win32::Widen;
using test::TextOf;
using test::WaitUntil;

const std::string kCaption = "KMA2700 系统工具ORB Client V2.01";
const std::string kConnected = "状态：已连接";
const std::string kCompleted = "状态：已完成";

// A path of the build tree as this side of wine sees it.
std::string WinePath(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string Quoted(const std::string& argument) {
  return "\"" + argument + "\"";
}

// Sets (or with null removes) a variable of this process's environment, which the programs it
// starts inherit; the old value comes back at the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[1024];
    const DWORD length = GetEnvironmentVariableW(name, old, 1024);
    had_ = length > 0 && length < 1024;
    if (had_) old_.assign(old, length);
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  std::wstring old_;
  bool had_ = false;
};

// A program started with its standard output and error in one pipe.
class Program {
 public:
  explicit Program(const std::string& commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&read_, &write, &inherit, 0)) return;
    SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write;
    startup.hStdError = write;
    std::wstring command = Widen(commandLine);
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &process_) != FALSE;
    CloseHandle(write);
    if (started_) CloseHandle(process_.hThread);
    // The pipe is read while the program runs, so that one that writes much never waits on a
    // full pipe. The reading ends once the program has ended and what it wrote is read: a
    // process that wine starts for the prefix on the program's behalf (its services, the
    // desktop) may hold a copy of the pipe's writing end for a long time, so the pipe's end is
    // not waited for.
    if (!started_) return;
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr)) return;
        if (available > 0) {
          DWORD got = 0;
          const DWORD wanted = available < sizeof buffer ? available : sizeof buffer;
          if (!ReadFile(read_, buffer, wanted, &got, nullptr) || got == 0) return;
          output_.append(buffer, got);
          continue;
        }
        if (WaitForSingleObject(process_.hProcess, 10) == WAIT_OBJECT_0) {
          if (PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            continue;
          }
          return;
        }
      }
    });
  }
  ~Program() {
    if (started_ && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 1);
    }
    // The reader watches the process: it ends before the process's handle goes.
    if (reader_.joinable()) reader_.join();
    if (started_) CloseHandle(process_.hProcess);
    if (read_) CloseHandle(read_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return started_; }
  DWORD Id() const { return process_.dwProcessId; }

  // Its exit code once it has ended within `limit`, and all it wrote; -1 when it has not ended.
  long EndsWithin(std::chrono::milliseconds limit, std::string* output = nullptr) {
    if (!started_ || WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) !=
                         WAIT_OBJECT_0) {
      return -1;
    }
    if (reader_.joinable()) reader_.join();
    if (output) *output = output_;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  bool started_ = false;
  HANDLE read_ = nullptr;
  PROCESS_INFORMATION process_{};
  std::string output_;  // the reader's until it has ended
  std::thread reader_;
};

struct Ran {
  long status = -1;
  std::string output;
};

// kmaflash.exe with these arguments, to its end.
Ran Kmaflash(const std::string& arguments) {
  Program program(Quoted(WinePath(KMA_KMAFLASH)) + " " + arguments);
  EXPECT_TRUE(program.Started()) << arguments;
  Ran ran;
  ran.status = program.EndsWithin(120s, &ran.output);
  return ran;
}

std::string Samples() {
  return Quoted(WinePath(KMA_SAMPLE_FOLDER));
}

// kmaflash.exe history --json of `store` (empty: the default), read.
Json ListRuns(const std::string& store) {
  const Ran ran = Kmaflash("history --json" + (store.empty() ? "" : " --history " + Quoted(store)));
  EXPECT_EQ(ran.status, 0) << ran.output;
  const Json listing = Json::parse(ran.output, nullptr, false);
  EXPECT_TRUE(listing.is_object() && listing.contains("runs")) << ran.output;
  return listing.is_object() ? listing : Json::object();
}

std::vector<std::string> Field(const Json& listing, const char* name) {
  std::vector<std::string> values;
  for (const Json& run : listing.value("runs", Json::array())) {
    values.push_back(run.value(name, std::string("?")));
  }
  std::sort(values.begin(), values.end());
  return values;
}

// A visible top-level window of `process` other than `main` (a message box); null when none.
HWND OtherVisibleWindowOf(DWORD process, HWND main) {
  struct Search {
    DWORD process;
    HWND main;
    HWND found;
  } search{process, main, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == search->process && window != search->main && IsWindowVisible(window)) {
          search->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Downloader.exe --simulate: one whole run from its Start button, then closed. The program's
// exit code, or -1 when a step did not come in time (`output` then says which).
long DownloaderRun(std::string& output) {
  Program program(Quoted(WinePath(KMA_DOWNLOADER)) + " --simulate");
  if (!program.Started()) return -1;
  HWND window = nullptr;
  if (!WaitUntil([&] { return (window = test::VisibleWindowOf(program.Id(), kCaption)); }, 30s)) {
    program.EndsWithin(0ms, &output);
    output += "(no window)";
    return -1;
  }
  const HWND start = GetDlgItem(window, ui::IDC_START);
  const HWND status = GetDlgItem(window, ui::IDC_STATUS);
  if (!WaitUntil([&] { return TextOf(status) == kConnected && IsWindowEnabled(start); })) {
    output = "(not connected: " + TextOf(status) + ")";
    return -1;
  }
  SendMessageW(start, BM_CLICK, 0, 0);
  const bool completed =
      WaitUntil([&] { return TextOf(status) == kCompleted && IsWindowEnabled(start); }, 90s);
  const std::string shown = TextOf(status);
  // The window shows the run's end a moment before its worker has ended, and a close in that
  // moment is refused with a message box: the box is answered and the close asked for again.
  long code = -1;
  for (int attempt = 0; attempt < 5 && code < 0; ++attempt) {
    if (const HWND refusal = OtherVisibleWindowOf(program.Id(), window)) {
      PostMessageW(refusal, WM_CLOSE, 0, 0);
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    code = program.EndsWithin(10s, &output);
  }
  if (!completed) output += "(the run did not complete: " + shown + ")";
  if (code < 0) output += "(did not end after its close)";
  return completed ? code : -1;
}

// Holds a write transaction on a SQLite file, as another program that writes it would.
class WriteLockHolder {
 public:
  explicit WriteLockHolder(const std::string& path) {
    ok_ = sqlite3_open(path.c_str(), &db_) == SQLITE_OK &&
          sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~WriteLockHolder() { Release(); }
  WriteLockHolder(const WriteLockHolder&) = delete;
  WriteLockHolder& operator=(const WriteLockHolder&) = delete;
  bool Holds() const { return ok_; }
  void Release() {
    if (db_) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }

 private:
  sqlite3* db_ = nullptr;
  bool ok_ = false;
};

class ProgramsRecordRuns : public ::testing::Test {
 protected:
  test::TempFolder folder_;
  // Each test names its store; the user's default is moved into the test's folder all the same.
  ScopedVariable localData_{L"LOCALAPPDATA", Widen(Utf8(folder_.Path())).c_str()};
  ScopedVariable named_{L"KMA_HISTORY", nullptr};
  std::string store_ = Utf8(folder_.Path() / "runs.db");
};

TEST_F(ProgramsRecordRuns, DownloadRecordsInTheLocalApplicationDataFolder) {
  const Ran done = Kmaflash("download --folder " + Samples() + " --device sim:chip=0x73");
  ASSERT_EQ(done.status, 0) << done.output;
  // Sector 165 lies in the IMPM image's primary copy: its read-back fails.
  const Ran failed =
      Kmaflash("download --folder " + Samples() + " --device sim:chip=0x73,flip=165");
  ASSERT_EQ(failed.status, 1) << failed.output;

  EXPECT_TRUE(std::filesystem::is_regular_file(folder_.Path() / "KMA2700" / "history.db"));
  const Json listing = ListRuns("");
  EXPECT_EQ(Field(listing, "program"),
            (std::vector<std::string>{"kmaflash download", "kmaflash download"}));
  EXPECT_EQ(Field(listing, "end"), (std::vector<std::string>{"done", "failed"}));
  EXPECT_EQ(Field(listing, "device"),
            (std::vector<std::string>{"sim:chip=0x73", "sim:chip=0x73,flip=165"}));
  EXPECT_EQ(listing.value("done", -1), 1);
  EXPECT_EQ(listing.value("failed", -1), 1);
  // The text listing names the file where it lives.
  const Ran text = Kmaflash("history");
  EXPECT_NE(text.output.find("\\KMA2700\\history.db"), std::string::npos) << text.output;

  // The filters, the summary, CSV and the report on this system too.
  EXPECT_EQ(
      Field(Json::parse(Kmaflash("history --json --end failed").output, nullptr, false), "device"),
      std::vector<std::string>{"sim:chip=0x73,flip=165"});
  const Ran summary = Kmaflash("history --summary --json --by hour");
  const Json counted = Json::parse(summary.output, nullptr, false);
  ASSERT_TRUE(counted.is_object()) << summary.output;
  EXPECT_EQ(counted.value("runs", -1), 2);
  EXPECT_EQ(counted.value("failed", -1), 1);
  ASSERT_EQ(counted["causes"].size(), 1u) << summary.output;
  EXPECT_EQ(counted["causes"][0].value("message", ""), "Read back error");
  const Ran csv = Kmaflash("history --csv");
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.output.rfind("id,started,ended,program,", 0), 0u) << csv.output;
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = csv.output.find("\r\n", at)) != std::string::npos; at += 2) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u) << "a header and two rows, each ended by CRLF once";
  EXPECT_EQ(csv.output.find("\r\r"), std::string::npos);
  const std::filesystem::path report = folder_.Path() / "report.html";
  const Ran written = Kmaflash("history --report " + Quoted(Utf8(report)));
  EXPECT_EQ(written.status, 0) << written.output;
  EXPECT_TRUE(std::filesystem::is_regular_file(report)) << written.output;
}

TEST_F(ProgramsRecordRuns, TheStationRecordsEveryRun) {
  const Ran station = Kmaflash("station --folder " + Samples() +
                               " --json --count 2 --simulate sim:chip=0x73"
                               " --simulate sim:chip=0xF1,chips=2 --history " +
                               Quoted(store_));
  ASSERT_EQ(station.status, 0) << station.output;
  const Json listing = ListRuns(store_);
  EXPECT_EQ(Field(listing, "program"),
            (std::vector<std::string>{"kmaflash station", "kmaflash station"}));
  EXPECT_EQ(Field(listing, "end"), (std::vector<std::string>{"done", "done"}));
}

TEST_F(ProgramsRecordRuns, TheWindowRecordsItsRun) {
  ScopedVariable named(L"KMA_HISTORY", Widen(store_).c_str());
  std::string output;
  ASSERT_EQ(DownloaderRun(output), 0) << output;
  const Json listing = ListRuns(store_);
  EXPECT_EQ(Field(listing, "program"), std::vector<std::string>{"Downloader"});
  EXPECT_EQ(Field(listing, "end"), std::vector<std::string>{"done"});
}

// Another program holds the file locked: each program's run ends as always, its record waits in
// the folder beside the file, and the next run once the lock is gone hands it in.
TEST_F(ProgramsRecordRuns, ALockedFileHoldsNoRunBack) {
  const std::string pending = store_ + "-pending";
  struct Case {
    const char* program;
    std::function<long(std::string&)> run;
  };
  const Case cases[] = {
      {"kmaflash download",
       [&](std::string& output) {
         Ran ran = Kmaflash("download --folder " + Samples() + " --device sim --history " +
                            Quoted(store_));
         output = ran.output;
         return ran.status;
       }},
      {"Downloader",
       [&](std::string& output) {
         ScopedVariable named(L"KMA_HISTORY", Widen(store_).c_str());
         return DownloaderRun(output);
       }},
  };
  // The file exists, with its schema, before it is locked.
  ASSERT_EQ(Kmaflash("download --folder " + Samples() + " --device sim --history " + Quoted(store_))
                .status,
            0);
  std::vector<std::string> programs = {"kmaflash download"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    {
      WriteLockHolder holder(store_);
      ASSERT_TRUE(holder.Holds());
      std::string output;
      EXPECT_EQ(c.run(output), 0) << output;
      EXPECT_EQ(history::PendingFiles(pending).size(), 1u) << output;
    }
    programs.push_back(c.program);
    // The next run, with the file free again, brings the waiting record in with its own.
    const Ran next =
        Kmaflash("download --folder " + Samples() + " --device sim --history " + Quoted(store_));
    ASSERT_EQ(next.status, 0) << next.output;
    programs.push_back("kmaflash download");
    EXPECT_TRUE(history::PendingFiles(pending).empty());
  }
  std::sort(programs.begin(), programs.end());
  EXPECT_EQ(Field(ListRuns(store_), "program"), programs);
}

// The Windows build has no PostgreSQL client: a server location is refused in one line, its
// password unshown, and a run still ends as always.
TEST_F(ProgramsRecordRuns, AServerLocationIsRefusedInOneLine) {
  const std::string server = "postgresql://kma:s3cret@db.example/history";
  const Ran listing = Kmaflash("history --history " + server);
  EXPECT_NE(listing.status, 0);
  EXPECT_NE(listing.output.find("no PostgreSQL client library"), std::string::npos)
      << listing.output;
  EXPECT_EQ(std::count(listing.output.begin(), listing.output.end(), '\n'), 1) << listing.output;
  const Ran run = Kmaflash("download --folder " + Samples() + " --device sim --history " + server);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("no PostgreSQL client library"), std::string::npos) << run.output;
  for (const Ran* ran : {&listing, &run}) {
    EXPECT_EQ(ran->output.find("s3cret"), std::string::npos) << ran->output;
  }
}

}  // namespace
}  // namespace kma
