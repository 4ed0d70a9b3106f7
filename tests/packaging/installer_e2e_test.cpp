// The Windows installer from start to end under wine: a silent installation, the installed
// Downloader.exe with its image files, and a silent uninstallation that runs the Remover over
// the Remove.ini the installer wrote. Arguments: the installer and the two hardware-ID prefixes
// it was built with. Every wait has a limit, so a test can fail but never hang.

// clang-format off
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "downloader/ui/resource_ids.h"
#include "platform/win32/utf16_text.h"
#include "tests/remover/win32_test_support.h"
#include "tests/ui/win32/window_search.h"

namespace kma {
namespace {

using namespace std::chrono_literals;
using namespace remover::testing;
using platform::win32::Narrow;
using platform::win32::Widen;
using test::TextOf;
using test::VisibleWindowOf;
using test::WaitUntil;

std::wstring installer;
std::wstring hardwareId1;
std::wstring hardwareId2;

constexpr wchar_t kAppKey[] = L"SOFTWARE\\KMA2700";
constexpr wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KMA2700";
// Neighbours of the installation's key, which the uninstallation must leave alone.
constexpr wchar_t kNeighbourKey[] = L"SOFTWARE\\KMA27000";
constexpr wchar_t kNeighbourChild[] = L"SOFTWARE\\KMA2700 Station\\Settings";
// Built without the player's image files, the installer carries the samples as examples only,
// in a folder of their own where no program looks for them.
const std::vector<std::wstring> kInstalledFiles = {
    L"Downloader.exe",        L"kmaflash.exe",          L"Remover.exe",  L"KMA2700.ico",
    L"Examples\\KMA2700.uit", L"Examples\\KMA2700.hzk", L"Uninstall.exe"};
const std::vector<std::wstring> kImageFiles = {L"KMA2700.uit", L"KMA2700.hzk"};
// Each shortcut with what it starts, in the installation folder, and the arguments it passes.
struct Shortcut {
  std::wstring name;
  std::wstring program;
  std::wstring arguments;
};
const std::vector<Shortcut> kShortcuts = {
    {L"KMA2700 Downloader.lnk", L"Downloader.exe", L""},
    {L"KMA2700 Station.lnk", L"Downloader.exe", L"--station"},
    {L"Uninstall KMA2700.lnk", L"Uninstall.exe", L""},
};
const std::string kCaption = "KMA2700 系统工具ORB Client V2.01";
const std::string kConnected = "状态：已连接";
const std::string kCompleted = "状态：已完成";

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  return folder;
}

std::wstring InstallFolder() {
  return KnownFolder(FOLDERID_ProgramFiles) + L"\\KMA2700";
}
std::wstring ShortcutFolder() {
  return KnownFolder(FOLDERID_CommonPrograms) + L"\\KMA2700";
}
std::wstring WindowsFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetWindowsDirectoryW(folder, MAX_PATH);
  return folder;
}
std::wstring RemoveIni() {
  return WindowsFolder() + L"\\SetupMP3\\Remove.ini";
}

// What a shortcut file starts: its program and arguments; empty when it cannot be read.
Shortcut ShortcutOf(const std::wstring& path) {
  Shortcut shortcut;
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t text[MAX_PATH] = {};
      if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
        if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0))) shortcut.program = text;
        text[0] = L'\0';
        if (SUCCEEDED(link->GetArguments(text, MAX_PATH))) shortcut.arguments = text;
      }
      file->Release();
    }
    link->Release();
  }
  if (SUCCEEDED(initialised)) CoUninitialize();
  return shortcut;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring IniValue(const std::wstring& section, const std::wstring& key) {
  wchar_t value[512] = {};
  GetPrivateProfileStringW(section.c_str(), key.c_str(), L"<missing>", value, 512,
                           RemoveIni().c_str());
  return value;
}

// Every key path Remove.ini names for the Remover, in order.
std::vector<std::wstring> ConfiguredKeys() {
  const std::wstring section = IniValue(L"CurrentDev", L"DevNo") + L"KEY";
  const int count = GetPrivateProfileIntW(section.c_str(), L"Num", 5, RemoveIni().c_str());
  std::vector<std::wstring> keys;
  for (int i = 1; i <= count; ++i) {
    const std::wstring key = IniValue(section, L"Num" + std::to_wstring(i));
    if (key != L"<missing>") keys.push_back(key);
  }
  return keys;
}

// The programs wine starts for itself on first need (the desktop, services, device drivers);
// they may join the job of the program that needed them and outlive it.
bool IsWineService(const std::wstring& name) {
  for (const wchar_t* service :
       {L"explorer.exe", L"services.exe", L"winedevice.exe", L"plugplay.exe", L"svchost.exe",
        L"rpcss.exe", L"conhost.exe", L"tabtip.exe", L"wineboot.exe", L"start.exe"}) {
    if (_wcsicmp(name.c_str(), service) == 0) return true;
  }
  return false;
}

// Whether a process of the job other than wine's own is still running.
bool JobBusy(HANDLE job) {
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[255];
  } ids{};
  ids.list.NumberOfAssignedProcesses = 256;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) {
    return true;
  }
  if (ids.list.NumberOfProcessIdsInList == 0) return false;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  bool busy = false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !busy;
       more = Process32NextW(snapshot, &entry)) {
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
      if (ids.list.ProcessIdList[i] == entry.th32ProcessID && !IsWineService(entry.szExeFile)) {
        busy = true;
      }
    }
  }
  CloseHandle(snapshot);
  return busy;
}

// Runs a program and waits until it and every process it started have ended, wine's own
// services aside: an NSIS uninstaller runs a copy of itself from the temporary folder and ends
// at once. The processes are held in a job. The exit code; 0xFFFFFFFD when a wait ran out.
DWORD RunAndWait(const std::wstring& program, const std::wstring& arguments) {
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  std::wstring command = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &process)) {
    CloseHandle(job);
    return 0xFFFFFFFF;
  }
  AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  DWORD code = 0xFFFFFFFD;
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  }
  CloseHandle(process.hProcess);
  const bool allEnded = WaitUntil([&] { return !JobBusy(job); }, 120s);
  CloseHandle(job);
  return allEnded ? code : 0xFFFFFFFD;
}

DWORD Install() {
  return RunAndWait(installer, L"/S");
}
DWORD Uninstall() {
  return RunAndWait(InstallFolder() + L"\\Uninstall.exe", L"/S");
}

// What an installation leaves behind: files, shortcuts, keys, Remove.ini. Empty when nothing.
std::vector<std::wstring> Leftovers() {
  std::vector<std::wstring> left;
  for (const std::wstring& path :
       {InstallFolder(), ShortcutFolder(), RemoveIni(), WindowsFolder() + L"\\SetupMP3"}) {
    if (Exists(path)) left.push_back(path);
  }
  for (REGSAM view : {VIEW_32, VIEW_64}) {
    for (const wchar_t* key : {kAppKey, kUninstallKey}) {
      if (MachineKeyExists(key, view)) left.push_back(std::wstring(L"HKLM\\") + key);
    }
  }
  return left;
}

std::string Shown(const std::vector<std::wstring>& texts) {
  std::string shown;
  for (const std::wstring& text : texts) shown += Narrow(text) + "\n";
  return shown;
}

// The manifest of a program file: resource 1 of type RT_MANIFEST (24). Empty when it has none.
std::string ManifestOf(const std::wstring& program) {
  const HMODULE module = LoadLibraryExW(program.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return {};
  std::string manifest;
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  if (loaded != nullptr) {
    manifest.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
  }
  FreeLibrary(module);
  return manifest;
}

class Installer : public ::testing::Test {
 protected:
  void TearDown() override {
    if (Exists(InstallFolder() + L"\\Uninstall.exe")) Uninstall();
    RemoveTestDevices();
    DeleteMachineTree(kNeighbourKey, VIEW_32);
    DeleteMachineTree(L"SOFTWARE\\KMA2700 Station", VIEW_32);
  }
};

TEST_F(Installer, ASilentInstallationMakesTheFilesKeysShortcutsAndRemoveIni) {
  ASSERT_EQ(Install(), 0u);
  for (const std::wstring& file : kInstalledFiles) {
    EXPECT_TRUE(Exists(InstallFolder() + L"\\" + file)) << Narrow(file);
  }
  for (const Shortcut& shortcut : kShortcuts) {
    SCOPED_TRACE(Narrow(shortcut.name));
    const Shortcut made = ShortcutOf(ShortcutFolder() + L"\\" + shortcut.name);
    EXPECT_EQ(Narrow(made.program), Narrow(InstallFolder() + L"\\" + shortcut.program));
    EXPECT_EQ(Narrow(made.arguments), Narrow(shortcut.arguments));
  }
  // Nothing beside the programs that a download would take for the player's own files.
  for (const std::wstring& file : kImageFiles) {
    EXPECT_FALSE(Exists(InstallFolder() + L"\\" + file)) << Narrow(file);
  }

  EXPECT_EQ(MachineValue(kAppKey, VIEW_32, L"InstallDir"), InstallFolder());
  EXPECT_NE(MachineValue(kAppKey, VIEW_32, L"Version"), L"<missing>");
  EXPECT_EQ(MachineValue(kUninstallKey, VIEW_64, L"DisplayName"), Widen("KMA2700 系统工具"));
  EXPECT_EQ(MachineValue(kUninstallKey, VIEW_64, L"DisplayIcon"),
            InstallFolder() + L"\\KMA2700.ico");
  EXPECT_EQ(MachineValue(kUninstallKey, VIEW_64, L"DisplayVersion"),
            MachineValue(kAppKey, VIEW_32, L"Version"));
  EXPECT_NE(MachineValue(kUninstallKey, VIEW_64, L"Publisher"), L"<missing>");
  EXPECT_EQ(MachineValue(kUninstallKey, VIEW_64, L"UninstallString"),
            L"\"" + InstallFolder() + L"\\Uninstall.exe\"");
  EXPECT_EQ(MachineValue(kUninstallKey, VIEW_64, L"QuietUninstallString"),
            L"\"" + InstallFolder() + L"\\Uninstall.exe\" /S");

  // Remove.ini names the player's prefixes and the installation's key, as the Remover reads it.
  EXPECT_EQ(IniValue(L"CurrentDev", L"DevNo"), L"KMA2700");
  EXPECT_EQ(IniValue(L"KMA2700PIDVID", L"Num1"), hardwareId1);
  EXPECT_EQ(IniValue(L"KMA2700PIDVID", L"Num2"), hardwareId2);
  EXPECT_EQ(ConfiguredKeys(), std::vector<std::wstring>{kAppKey});
}

TEST_F(Installer, InstallerAndUninstallerAskForAdministratorRights) {
  constexpr char kAdministrator[] = R"(level="requireAdministrator")";
  EXPECT_NE(ManifestOf(installer).find(kAdministrator), std::string::npos);
  ASSERT_EQ(Install(), 0u);
  EXPECT_NE(ManifestOf(InstallFolder() + L"\\Uninstall.exe").find(kAdministrator),
            std::string::npos);
}

TEST_F(Installer, TheInstalledDownloaderFindsTheImageFilesPutBesideIt) {
  ASSERT_EQ(Install(), 0u);
  // What a person does with the player's files: put them beside Downloader.exe (the examples
  // stand in for them here).
  for (const std::wstring& file : kImageFiles) {
    ASSERT_TRUE(CopyFileW((InstallFolder() + L"\\Examples\\" + file).c_str(),
                          (InstallFolder() + L"\\" + file).c_str(), TRUE))
        << Narrow(file);
  }
  // Started from another folder, as a shortcut may start it: the files beside it are found.
  std::wstring command = L"\"" + InstallFolder() + L"\\Downloader.exe\" --simulate";
  const std::wstring elsewhere = WindowsFolder();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             elsewhere.c_str(), &startup, &process));
  CloseHandle(process.hThread);

  HWND window = nullptr;
  const bool shown = WaitUntil(
      [&] {
        window = VisibleWindowOf(process.dwProcessId, kCaption);
        return window != nullptr;
      },
      30s);
  if (shown) {
    const HWND start = GetDlgItem(window, ui::IDC_START);
    const HWND status = GetDlgItem(window, ui::IDC_STATUS);
    EXPECT_TRUE(WaitUntil([&] { return TextOf(status) == kConnected; }, 20s));
    SendMessageW(start, BM_CLICK, 0, 0);
    EXPECT_TRUE(
        WaitUntil([&] { return TextOf(status) == kCompleted && IsWindowEnabled(start); }, 60s))
        << TextOf(status);
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  EXPECT_TRUE(shown);
  if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hProcess);
}

TEST_F(Installer, ASilentUninstallationRemovesDevicesKeysFilesAndRemoveIni) {
  ASSERT_EQ(Install(), 0u);
  const std::vector<std::wstring> keys = ConfiguredKeys();
  ASSERT_FALSE(keys.empty());
  for (const std::wstring& key : keys) {
    ASSERT_TRUE(CreateMachineKey(key + L"\\Below\\Deeper", VIEW_32));
  }
  ASSERT_TRUE(SetMachineValue(kNeighbourKey, VIEW_32, L"kept", L"yes"));
  ASSERT_TRUE(CreateMachineKey(kNeighbourChild, VIEW_32));

  // The player's devices by either prefix, in another letter case, and a device of another
  // player that stays.
  std::wstring lowerFirst = hardwareId1 + L"&REV_0100";
  std::transform(lowerFirst.begin(), lowerFirst.end(), lowerFirst.begin(), towlower);
  const std::wstring first = CreateRootDevice({lowerFirst});
  const std::wstring second = CreateRootDevice({L"OTHER\\ID", hardwareId2 + L"_____2700____1.00"});
  const std::wstring other = CreateRootDevice({L"USB\\VID_0B22&PID_0001"});
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  ASSERT_FALSE(other.empty());

  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring log = std::wstring(temp) + L"KMA2700-Remover.log";
  DeleteFileW(log.c_str());

  ASSERT_EQ(Uninstall(), 0u);

  // The Remover's lines went to a log file, not to a console.
  std::string logged;
  if (HANDLE file = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
      file != INVALID_HANDLE_VALUE) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
      logged.append(buffer, read);
    }
    CloseHandle(file);
  }
  EXPECT_NE(logged.find("Compare device ID: ["), std::string::npos) << logged;
  DeleteFileW(log.c_str());

  std::vector<std::wstring> remaining;
  for (const ListedDevice& device : ListDevices()) remaining.push_back(device.instanceId);
  auto present = [&](const std::wstring& id) {
    return std::find(remaining.begin(), remaining.end(), id) != remaining.end();
  };
  EXPECT_FALSE(present(first));
  EXPECT_FALSE(present(second));
  EXPECT_TRUE(present(other));

  for (const std::wstring& key : keys) {
    EXPECT_FALSE(MachineKeyExists(key, VIEW_32)) << Narrow(key);
  }
  EXPECT_EQ(MachineValue(kNeighbourKey, VIEW_32, L"kept"), L"yes");
  EXPECT_TRUE(MachineKeyExists(kNeighbourChild, VIEW_32));
  EXPECT_EQ(Shown(Leftovers()), "");
}

TEST_F(Installer, InstallingTwiceThenUninstallingLeavesNothing) {
  ASSERT_EQ(Install(), 0u);
  ASSERT_EQ(Install(), 0u);
  EXPECT_EQ(ConfiguredKeys(), std::vector<std::wstring>{kAppKey});
  ASSERT_EQ(Uninstall(), 0u);
  EXPECT_EQ(Shown(Leftovers()), "");
}

// A path of the host's, as wine's programs name it.
std::wstring WinePath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return Widen(path);
}

}  // namespace
}  // namespace kma

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: installer_e2e_tests INSTALLER HARDWARE_ID_1 HARDWARE_ID_2\n");
    return 2;
  }
  kma::installer = kma::WinePath(argv[1]);
  kma::hardwareId1 = kma::Widen(argv[2]);
  kma::hardwareId2 = kma::Widen(argv[3]);
  return RUN_ALL_TESTS();
}
