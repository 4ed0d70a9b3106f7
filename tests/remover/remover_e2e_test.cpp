// Remover.exe from start to end under wine: Remove.ini in the SetupMP3 folder of the Windows
// directory, key trees below HKEY_LOCAL_MACHINE with neighbours that must stay, and
// root-enumerated devices made with SetupAPI, some with hardware IDs that a configured prefix
// matches in another letter case and some that it does not. The program's path is the first
// argument. Every run has a time-out, and every message box is answered, so a test can fail
// but never hang.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/remover/win32_test_support.h"

namespace kma::remover {
namespace {

using namespace testing;

std::wstring removerPath;

constexpr DWORD RUN_TIME_OUT_MS = 60000;
// How often a running Remover's windows are looked at.
constexpr DWORD WINDOW_POLL_MS = 20;

constexpr wchar_t ROOT[] = L"SOFTWARE\\KmaRemoverEndToEnd";
constexpr wchar_t MISSING_TEXT[] = L"Can't locate at file remove.ini,uninstall failed!";

std::string Utf8(const std::wstring& text) {
  std::string out(text.size() * 3, '\0');
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(static_cast<std::size_t>(std::max(bytes, 0)));
  return out;
}

std::wstring Upper(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), towupper);
  return text;
}

std::wstring WindowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

std::wstring WindowClass(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// A message box as the watcher found it, before it pressed OK.
struct SeenBox {
  std::wstring caption;
  std::vector<std::wstring> texts;
  bool ownedBySameProcess = false;
  bool ownerVisible = true;
  // Shows an icon. Which one cannot be told from another process: icon handles are the
  // process's own.
  bool showsIcon = false;
};

struct RemoverRun {
  bool finished = false;  // ended by itself within the time-out
  DWORD exitCode = 0;
  std::string output;
  std::vector<SeenBox> boxes;
  int otherVisibleWindows = 0;
};

struct WatchState {
  DWORD processId = 0;
  std::set<HWND> answered;
  RemoverRun* run = nullptr;
};

BOOL CALLBACK CollectChild(HWND child, LPARAM boxPointer) {
  auto& box = *reinterpret_cast<SeenBox*>(boxPointer);
  box.texts.push_back(WindowText(child));
  const bool iconControl = (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
  box.showsIcon = box.showsIcon || (iconControl && IsWindowVisible(child) &&
                                    SendMessageW(child, STM_GETICON, 0, 0) != 0);
  return TRUE;
}

// Looks at the process's visible top-level windows: records and answers each new message box,
// counts anything else.
BOOL CALLBACK WatchWindow(HWND window, LPARAM state) {
  auto& watch = *reinterpret_cast<WatchState*>(state);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != watch.processId || !IsWindowVisible(window) || watch.answered.count(window)) {
    return TRUE;
  }
  watch.answered.insert(window);
  if (WindowClass(window) != L"#32770") {
    ++watch.run->otherVisibleWindows;
    return TRUE;
  }
  SeenBox box;
  box.caption = WindowText(window);
  EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&box));
  if (const HWND ownerWindow = GetWindow(window, GW_OWNER)) {
    DWORD ownerProcess = 0;
    GetWindowThreadProcessId(ownerWindow, &ownerProcess);
    box.ownedBySameProcess = ownerProcess == watch.processId;
    box.ownerVisible = IsWindowVisible(ownerWindow) != FALSE;
  }
  watch.run->boxes.push_back(box);
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
  return TRUE;
}

// Runs Remover.exe with its standard output in a pipe, answering message boxes, until it ends
// or the time-out passes (then it is ended and the run counts as unfinished).
RemoverRun RunRemover() {
  RemoverRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    ADD_FAILURE() << "no pipe";
    return run;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  std::wstring commandLine = L"\"" + removerPath + L"\"";
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(removerPath.c_str(), commandLine.data(), nullptr, nullptr,
                                      TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    ADD_FAILURE() << "Remover.exe did not start: " << GetLastError();
    return run;
  }
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got != 0) {
      run.output.append(buffer, got);
    }
  });

  WatchState watch{process.dwProcessId, {}, &run};
  const ULONGLONG deadline = GetTickCount64() + RUN_TIME_OUT_MS;
  while (WaitForSingleObject(process.hProcess, WINDOW_POLL_MS) == WAIT_TIMEOUT) {
    EnumWindows(WatchWindow, reinterpret_cast<LPARAM>(&watch));
    if (GetTickCount64() > deadline) {
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, RUN_TIME_OUT_MS);
      break;
    }
  }
  run.finished = GetTickCount64() <= deadline;
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  reader.join();
  CloseHandle(readEnd);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

bool PrefixMatches(const std::wstring& prefix, const std::wstring& id) {
  return !prefix.empty() && id.size() >= prefix.size() &&
         CompareStringOrdinal(id.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// What the Remover should write for the devices as they are now: one line per ID compared, a
// device's lines ending at its first match.
std::string ExpectedOutput(const std::vector<ListedDevice>& devices, const std::wstring& first,
                           const std::wstring& second) {
  std::string output;
  for (const ListedDevice& device : devices) {
    for (const std::wstring& id : device.hardwareIds) {
      // Standard output is in the run-time's text mode, as a Windows program's is: CR LF.
      output += "Compare device ID: [" + Utf8(id) + "]\r\n";
      if (PrefixMatches(first, id) || PrefixMatches(second, id)) {
        break;
      }
    }
  }
  return output;
}

std::set<std::wstring> InstanceIds() {
  std::set<std::wstring> ids;
  for (const ListedDevice& device : ListDevices()) {
    ids.insert(device.instanceId);
  }
  return ids;
}

// Every key below HKEY_LOCAL_MACHINE (the 64-bit view, which holds the 32-bit one inside it).
std::vector<std::wstring> WholeMachineRegistry() {
  return MachineKeyPaths(L"", VIEW_64);
}

// Whether the listed path is key or lies below it.
bool UnderKey(const std::wstring& path, const std::wstring& key) {
  const std::wstring upperPath = Upper(path);
  const std::wstring upperKey = Upper(key);
  return upperPath == upperKey || upperPath.rfind(upperKey + L"\\", 0) == 0;
}

// Where a key of the 32-bit view below SOFTWARE lies in the listing of the whole registry.
std::wstring Listed32BitKey(const std::wstring& path) {
  return L"\\SOFTWARE\\WOW6432Node" + path.substr(std::wstring(L"SOFTWARE").size());
}

// Whether path lies in a tree whose path ends with root: root itself or a key below it.
bool InTree(const std::wstring& path, const std::wstring& root) {
  const std::wstring upperPath = Upper(path);
  const std::wstring upperRoot = Upper(root);
  std::size_t at = upperPath.find(upperRoot);
  while (at != std::wstring::npos) {
    const std::size_t end = at + upperRoot.size();
    if ((at == 0 || upperPath[at - 1] == L'\\') &&
        (end == upperPath.size() || upperPath[end] == L'\\')) {
      return true;
    }
    at = upperPath.find(upperRoot, at + 1);
  }
  return false;
}

// The keys of one list that the other lacks, for a readable failure.
std::string Difference(const std::vector<std::wstring>& from,
                       const std::vector<std::wstring>& minus) {
  std::vector<std::wstring> rest;
  std::set_difference(from.begin(), from.end(), minus.begin(), minus.end(),
                      std::back_inserter(rest));
  std::string text;
  for (const std::wstring& path : rest) {
    text += Utf8(path) + "\n";
  }
  return text;
}

// Keys that wine's desktop process adds for its display adapters when the first window of the
// session appears, which may be the Remover's hidden frame.
bool WrittenByTheDesktop(const std::wstring& path) {
  return Upper(path).rfind(L"\\SYSTEM\\", 0) == 0 && InTree(path, L"Control\\Video");
}

// Compares two registry listings and names the keys in which they differ.
void ExpectSameKeys(const std::vector<std::wstring>& actual,
                    const std::vector<std::wstring>& expected) {
  std::vector<std::wstring> added;
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                      std::back_inserter(added));
  std::erase_if(added, WrittenByTheDesktop);
  EXPECT_EQ(Difference(added, {}), "") << "keys that should not be there";
  EXPECT_EQ(Difference(expected, actual), "") << "keys that should be there";
}

class RemoverEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    iniFolder_ = std::wstring(windows) + L"\\SetupMP3";
    iniPath_ = iniFolder_ + L"\\Remove.ini";
    CleanUp();
  }
  void TearDown() override { CleanUp(); }

  void CleanUp() {
    RemoveTestDevices();
    DeleteMachineTree(ROOT, VIEW_32);
    DeleteMachineTree(ROOT, VIEW_64);
    DeleteFileW(iniPath_.c_str());
    RemoveDirectoryW(iniFolder_.c_str());
  }

  void WriteIni(const std::string& text) {
    CreateDirectoryW(iniFolder_.c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(iniPath_, text));
  }

  std::wstring MakeDevice(const std::vector<std::wstring>& ids) {
    std::wstring instance = CreateRootDevice(ids);
    EXPECT_FALSE(instance.empty());
    return instance;
  }

  std::wstring iniFolder_;
  std::wstring iniPath_;
};

TEST_F(RemoverEndToEnd, RemovesMatchingDevicesAndConfiguredTreesAndASecondRunIsHarmless) {
  const std::wstring root = ROOT;
  // Configured trees, two and three levels deep, and one whose path is longer than 259
  // characters; neighbours around them, one in the 64-bit view at a configured path.
  const std::wstring two = root + L"\\TwoLevels";
  const std::wstring three = root + L"\\ThreeLevels";
  const std::wstring longTree =
      root + L"\\Long\\" + std::wstring(200, L'a') + L"\\" + std::wstring(255, L'b');
  for (const std::wstring& path : {two + L"\\A\\A1", two + L"\\B", three + L"\\X\\Y\\Z",
                                   three + L"\\X\\Y2", three + L"\\W", longTree + L"\\Leaf"}) {
    ASSERT_TRUE(CreateMachineKey(path, VIEW_32));
  }
  // The key that the long path cut at 259 characters would name.
  std::wstring cutPath = longTree.substr(0, 259);
  ASSERT_TRUE(SetMachineValue(cutPath, VIEW_32, L"v", L"cut"));
  ASSERT_TRUE(SetMachineValue(root, VIEW_32, L"v", L"root"));
  ASSERT_TRUE(SetMachineValue(two + L"Neighbour\\Keep", VIEW_32, L"v", L"neighbour"));
  ASSERT_TRUE(SetMachineValue(root + L"\\Three", VIEW_32, L"v", L"short name"));
  ASSERT_TRUE(SetMachineValue(two + L"\\A", VIEW_64, L"v", L"64-bit"));

  const std::wstring first = L"usb\\vid_0a11&pid_2700";
  const std::wstring second = L"KMA\\PLAYER";
  WriteIni(
      "[CurrentDev]\r\nDevNo=KmaE2E\r\n"
      "[KmaE2EPIDVID]\r\nNum1=" +
      Utf8(first) + "\r\nNum2=" + Utf8(second) +
      "\r\n"
      "[KmaE2EKEY]\r\nNum=5\r\n"
      "Num1=" +
      Utf8(two) + "\r\nNum2=" + Utf8(three) +
      "\r\n"
      "Num4=" +
      Utf8(root) + "\\Absent\\Child\r\nNum5=" + Utf8(longTree) + "\r\n");

  const std::vector<std::wstring> removedDevices{
      MakeDevice({L"USB\\VID_0A11&PID_2700&REV_0100", L"USB\\VID_0A11&PID_2700"}),
      MakeDevice({L"kma\\player_b"}), MakeDevice({L"ROOT\\KMA_OTHER", L"Kma\\Player_C"}),
      MakeDevice({L"KMA\\PLAYER_X", L"USB\\VID_0A11&PID_2700"})};
  const std::vector<std::wstring> keptDevices{MakeDevice({L"USB\\VID_0A11&PID_2701"}),
                                              MakeDevice({L"USB\\VID_0A11"}),
                                              MakeDevice({L"KMA\\PLAYE"})};

  const std::string expectedOutput = ExpectedOutput(ListDevices(), first, second);
  ASSERT_NE(expectedOutput.find("[KMA\\PLAYER_X]\r\nCompare"), std::string::npos);
  const std::vector<std::wstring> before = WholeMachineRegistry();

  const RemoverRun run = RunRemover();

  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.output, expectedOutput);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_EQ(run.otherVisibleWindows, 0);

  const std::set<std::wstring> present = InstanceIds();
  for (const std::wstring& id : removedDevices) {
    EXPECT_EQ(present.count(id), 0u) << Utf8(id);
  }
  for (const std::wstring& id : keptDevices) {
    EXPECT_EQ(present.count(id), 1u) << Utf8(id);
  }

  // Exactly the configured trees and the removed devices' keys are gone; nothing is added.
  std::vector<std::wstring> expectedAfter;
  for (const std::wstring& path : before) {
    bool gone = false;
    for (const std::wstring& tree : {two, three, longTree}) {
      gone = gone || UnderKey(path, Listed32BitKey(tree));
    }
    for (const std::wstring& device : removedDevices) {
      gone = gone || InTree(path, L"Enum\\" + device);
    }
    if (!gone) {
      expectedAfter.push_back(path);
    }
  }
  const std::vector<std::wstring> after = WholeMachineRegistry();
  ExpectSameKeys(after, expectedAfter);
  EXPECT_FALSE(MachineKeyExists(two, VIEW_32));
  EXPECT_FALSE(MachineKeyExists(three, VIEW_32));
  EXPECT_FALSE(MachineKeyExists(longTree, VIEW_32));
  EXPECT_FALSE(MachineKeyExists(root + L"\\Absent", VIEW_32));
  EXPECT_EQ(MachineValue(cutPath, VIEW_32, L"v"), L"cut");
  EXPECT_EQ(MachineValue(root, VIEW_32, L"v"), L"root");
  EXPECT_EQ(MachineValue(two + L"Neighbour\\Keep", VIEW_32, L"v"), L"neighbour");
  EXPECT_EQ(MachineValue(root + L"\\Three", VIEW_32, L"v"), L"short name");
  EXPECT_EQ(MachineValue(two + L"\\A", VIEW_64, L"v"), L"64-bit");

  // Again: nothing left to match, the keys already gone, nothing changes.
  const std::string secondOutput = ExpectedOutput(ListDevices(), first, second);
  const RemoverRun again = RunRemover();

  ASSERT_TRUE(again.finished);
  EXPECT_EQ(again.exitCode, 0u);
  EXPECT_EQ(again.output, secondOutput);
  EXPECT_EQ(secondOutput.find("KMA\\PLAYER_X"), std::string::npos);
  EXPECT_TRUE(again.boxes.empty());
  ExpectSameKeys(WholeMachineRegistry(), after);
  EXPECT_EQ(InstanceIds(), present);
}

TEST_F(RemoverEndToEnd, WithoutRemoveIniOnlyTheMessageBoxShowsAndTheExitCodeIsZero) {
  const std::wstring device = MakeDevice({L"USB\\VID_0A11&PID_2700"});
  ASSERT_TRUE(CreateMachineKey(std::wstring(ROOT) + L"\\Kept", VIEW_32));
  const std::vector<std::wstring> before = WholeMachineRegistry();

  const RemoverRun run = RunRemover();

  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.output, "");
  ASSERT_EQ(run.boxes.size(), 1u);
  const SeenBox& box = run.boxes.front();
  EXPECT_EQ(box.caption, L"");
  EXPECT_NE(std::find(box.texts.begin(), box.texts.end(), MISSING_TEXT), box.texts.end());
  EXPECT_TRUE(box.showsIcon);
  // Owned by the Remover's frame, which is never shown.
  EXPECT_TRUE(box.ownedBySameProcess);
  EXPECT_FALSE(box.ownerVisible);
  EXPECT_EQ(run.otherVisibleWindows, 0);
  ExpectSameKeys(WholeMachineRegistry(), before);
  EXPECT_EQ(InstanceIds().count(device), 1u);
}

// A Remove.ini aimed at the whole system: prefixes that name no vendor, a key of one part and a
// key of Windows' own. Each is skipped with a line on standard output, no box shows, the exit
// code stays 0, and the one sound setting is still acted on.
TEST_F(RemoverEndToEnd, SettingsAimedAtTheWholeSystemAreSkippedWithALineAndNoBox) {
  const std::wstring root = ROOT;
  const std::wstring sound = root + L"\\Sound";
  ASSERT_TRUE(CreateMachineKey(sound + L"\\Child", VIEW_32));
  ASSERT_TRUE(CreateMachineKey(root + L"\\Kept", VIEW_32));
  WriteIni(
      "[CurrentDev]\r\nDevNo=KmaE2E\r\n"
      "[KmaE2EPIDVID]\r\nNum1=USB\r\nNum2=ROOT\\\r\n"
      "[KmaE2EKEY]\r\nNum=3\r\nNum1=SOFTWARE\r\nNum2=SYSTEM\\CurrentControlSet\r\n"
      "Num3=" +
      Utf8(sound) + "\r\n");
  const std::vector<std::wstring> devices{MakeDevice({L"USB\\VID_0A11&PID_2700"}),
                                          MakeDevice({L"USB\\VID_1234&PID_0001"})};
  const std::string compared = ExpectedOutput(ListDevices(), L"", L"");
  const std::vector<std::wstring> before = WholeMachineRegistry();

  const RemoverRun run = RunRemover();

  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.output,
            "Skipped hardware-ID prefix [USB]: it names no vendor and would remove the devices "
            "of every maker\r\n"
            "Skipped hardware-ID prefix [ROOT\\]: it names no vendor and would remove the "
            "devices of every maker\r\n" +
                compared +
                "Skipped key [SOFTWARE]: a key path of fewer than two parts would delete a whole "
                "branch of the registry\r\n"
                "Skipped key [SYSTEM\\CurrentControlSet]: it is or holds "
                "SYSTEM\\CurrentControlSet\\Services, which Windows keeps for itself\r\n");
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_EQ(run.otherVisibleWindows, 0);
  const std::set<std::wstring> present = InstanceIds();
  for (const std::wstring& id : devices) {
    EXPECT_EQ(present.count(id), 1u) << Utf8(id);
  }
  std::vector<std::wstring> expectedAfter;
  for (const std::wstring& path : before) {
    if (!UnderKey(path, Listed32BitKey(sound))) expectedAfter.push_back(path);
  }
  ExpectSameKeys(WholeMachineRegistry(), expectedAfter);
  EXPECT_TRUE(MachineKeyExists(root + L"\\Kept", VIEW_32));
}

// An uninstall removes its driver's service key: a real key below the system's Services, with
// a value and a child, goes; its neighbours, Services itself and Windows' own branches named
// beside it stay, each refused with a line.
TEST_F(RemoverEndToEnd, ADriversServiceKeyIsRemovedAndItsNeighboursAndWindowsBranchesKept) {
  const std::wstring services = L"SYSTEM\\CurrentControlSet\\Services";
  const std::wstring driver = services + L"\\KmaE2EDrv";
  const std::wstring neighbour = services + L"\\KmaE2EDrvNeighbour";
  struct Cleanup {
    std::wstring driver, neighbour;
    ~Cleanup() {
      DeleteMachineTree(driver, VIEW_64);
      DeleteMachineTree(neighbour, VIEW_64);
    }
  } cleanup{driver, neighbour};
  ASSERT_TRUE(SetMachineValue(driver, VIEW_64, L"ImagePath", L"system32\\drivers\\kmadrv.sys"));
  ASSERT_TRUE(CreateMachineKey(driver + L"\\Parameters", VIEW_64));
  ASSERT_TRUE(SetMachineValue(neighbour, VIEW_64, L"ImagePath", L"neighbour.sys"));
  ASSERT_TRUE(MachineKeyExists(L"SOFTWARE\\Microsoft", VIEW_64));
  WriteIni(
      "[CurrentDev]\r\nDevNo=KmaE2E\r\n"
      "[KmaE2EKEY]\r\nNum=3\r\nNum1=" +
      Utf8(driver) + "\r\nNum2=SOFTWARE\\Microsoft\r\nNum3=" + Utf8(services) + "\r\n");
  // Without prefixes every device is compared, and none removed.
  const std::string compared = ExpectedOutput(ListDevices(), L"", L"");
  const std::vector<std::wstring> before = WholeMachineRegistry();

  const RemoverRun run = RunRemover();

  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.output,
            compared +
                "Skipped key [SOFTWARE\\Microsoft]: it is or holds SOFTWARE\\Microsoft, which "
                "Windows keeps for itself\r\n"
                "Skipped key [" +
                Utf8(services) + "]: it is or holds " + Utf8(services) +
                ", which Windows keeps for itself\r\n");
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_FALSE(MachineKeyExists(driver, VIEW_64));
  EXPECT_FALSE(MachineKeyExists(driver, VIEW_32));
  EXPECT_TRUE(MachineKeyExists(neighbour, VIEW_64));
  EXPECT_TRUE(MachineKeyExists(services, VIEW_64));
  std::vector<std::wstring> expectedAfter;
  for (const std::wstring& path : before) {
    if (!InTree(path, L"Services\\KmaE2EDrv")) expectedAfter.push_back(path);
  }
  EXPECT_LT(expectedAfter.size(), before.size()) << "the driver's key was not listed";
  ExpectSameKeys(WholeMachineRegistry(), expectedAfter);
}

// Run by the script before the prefix gets a display driver: no window can be made, so the
// frame is never created, the job does not run and the exit code says so.
TEST_F(RemoverEndToEnd, WithoutADisplayTheJobDoesNotRunAndTheExitCodeIsOne) {
  const std::wstring device = MakeDevice({L"USB\\VID_0A11&PID_2700"});
  ASSERT_TRUE(CreateMachineKey(std::wstring(ROOT) + L"\\Kept", VIEW_32));
  WriteIni("[PIDVID]\r\nNum1=USB\\VID_0A11\r\n[KEY]\r\nNum1=" + Utf8(ROOT) + "\r\n");
  const std::vector<std::wstring> before = WholeMachineRegistry();

  const RemoverRun run = RunRemover();

  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(run.boxes.empty());
  ExpectSameKeys(WholeMachineRegistry(), before);
  EXPECT_EQ(InstanceIds().count(device), 1u);
}

// The resources the shell is built from, read from Remover.exe as data.
TEST(RemoverResources, HoldTheTitleTheAboutBoxAndTheFrameResources) {
  const HMODULE module = LoadLibraryExW(removerPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  const auto text = [&](UINT id) {
    wchar_t buffer[256] = {};
    LoadStringW(module, id, buffer, 256);
    return std::wstring(buffer);
  };
  EXPECT_EQ(text(57344), L"Remover");
  EXPECT_EQ(text(128).substr(0, 8), L"Remover\n");
  for (UINT indicator : {59137u, 59138u, 59139u}) {
    EXPECT_FALSE(text(indicator).empty()) << indicator;
  }
  for (const auto* type : {RT_MENU, RT_GROUP_ICON, RT_BITMAP, MAKEINTRESOURCEW(241)}) {
    EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(128), type), nullptr);
  }
  // The toolbar: version 1, 16 x 15 buttons, its entries, About last.
  const HRSRC toolbar = FindResourceW(module, MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(241));
  ASSERT_NE(toolbar, nullptr);
  const auto* words = static_cast<const WORD*>(LockResource(LoadResource(module, toolbar)));
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(words[1], 16);
  EXPECT_EQ(words[2], 15);
  EXPECT_EQ(SizeofResource(module, toolbar), (4u + words[3]) * sizeof(WORD));
  EXPECT_EQ(words[3 + words[3]], 57664);

  // The about box, made from its template: caption, the two lines and the OK button.
  const HWND about = CreateDialogParamW(
      module, MAKEINTRESOURCEW(100), nullptr,
      [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(WindowText(about), L"\u5173\u4E8E Remover");
  std::vector<std::wstring> texts;
  EnumChildWindows(
      about,
      [](HWND child, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(WindowText(child));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"Remover 1.0 \u7248"), texts.end());
  EXPECT_EQ(WindowText(GetDlgItem(about, IDOK)), L"\u786E\u5B9A");
  DestroyWindow(about);
  FreeLibrary(module);
}

}  // namespace
}  // namespace kma::remover

// The first argument is Remover.exe; a path of the host's (from CTest) is turned into the
// drive wine maps the host's root to.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: remover_e2e_tests REMOVER_EXE\n");
    return 2;
  }
  std::string path = argv[1];
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
  }
  std::replace(path.begin(), path.end(), '/', '\\');
  kma::remover::removerPath.assign(path.begin(), path.end());
  return RUN_ALL_TESTS();
}
