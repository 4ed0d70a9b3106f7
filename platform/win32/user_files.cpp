#include "platform/user_files.h"

#include <windows.h>
// After windows.h, which it needs.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/system_error.h"
#include "platform/win32/utf16_text.h"

namespace kma::platform {
namespace {

using win32::DescribeError;
using win32::Narrow;
using win32::Widen;

// Closes the handle on the way out.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

bool IsAbsolute(const std::wstring& path) {
  const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  return drive || path.starts_with(L"\\\\");
}

}  // namespace

bool LookAtPath(const std::string& path, PathFacts& facts, std::string& error) {
  facts = {};
  // The path itself: a reparse point (a symbolic link, a junction) is opened, not followed, and
  // a folder needs backup semantics to be opened at all. No right to the content is asked for.
  Handle file(CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                          nullptr));
  if (!file.valid()) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return true;
    error = DescribeError(err);
    return false;
  }
  const DWORD type = GetFileType(file.get());
  if (type == FILE_TYPE_CHAR) {
    facts.kind = PathKind::CharacterDevice;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info)) {
    facts.kind = PathKind::Other;
    return true;
  }
  facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? PathKind::Link
               : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? PathKind::Folder
                                                                      : PathKind::File;
  return true;
}

bool RunsAsSuperUser() {
  return false;
}

bool MakeUserFolder(const std::string& folder, std::string& error) {
  // A new folder takes the access rules of the one above it: under the user's local application
  // data, the user's alone.
  if (!CreateDirectoryW(Widen(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    error = "cannot make " + folder + ": " + DescribeError(GetLastError());
    return false;
  }
  PathFacts facts;
  std::string lookError;
  if (!LookAtPath(folder, facts, lookError) || facts.kind != PathKind::Folder) {
    error = folder + " is not a folder of this user's";
    return false;
  }
  return true;
}

bool WriteNewFileWhole(const std::string& file, const std::string& text, std::string& error) {
  const std::size_t slash = file.find_last_of("\\/");
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const std::string partial = file.substr(0, nameAt) + "." + file.substr(nameAt) + "." +
                              std::to_string(GetCurrentProcessId());
  const std::wstring widePartial = Widen(partial);
  // One left by a killed program (or planted) goes first: a link goes, not its target.
  DeleteFileW(widePartial.c_str());
  bool written = false;
  DWORD writeError = ERROR_SUCCESS;
  {
    Handle out(CreateFileW(widePartial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) {
      error = "cannot write " + partial + ": " + DescribeError(GetLastError());
      return false;
    }
    const char* bytes = text.data();
    std::size_t left = text.size();
    written = true;
    while (written && left > 0) {
      const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      DWORD done = 0;
      written = WriteFile(out.get(), bytes, chunk, &done, nullptr) && done > 0;
      bytes += done;
      left -= done;
    }
    written = written && FlushFileBuffers(out.get());
    if (!written) writeError = GetLastError();
  }
  // Moved in without MOVEFILE_REPLACE_EXISTING: a file that is there already is kept as it was.
  if (written && !MoveFileExW(widePartial.c_str(), Widen(file).c_str(), MOVEFILE_WRITE_THROUGH) &&
      GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
    written = false;
    writeError = GetLastError();
  }
  DeleteFileW(widePartial.c_str());
  if (!written) {
    error = "cannot write " + file + ": " + DescribeError(writeError);
    return false;
  }
  return true;
}

bool ReadFileNoLink(const std::string& file, std::size_t limit, std::string& text,
                    std::string& error) {
  text.clear();
  Handle in(CreateFileW(Widen(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!in.valid()) {
    error = "cannot read " + file + ": " + DescribeError(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(in.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    error = "cannot read " + file + ": it is a link";
    return false;
  }
  char buffer[4096];
  DWORD got = 0;
  while (text.size() < limit) {
    if (!ReadFile(in.get(), buffer, sizeof buffer, &got, nullptr)) {
      error = DescribeError(GetLastError());
      return false;
    }
    if (got == 0) break;
    text.append(buffer, got);
  }
  return true;
}

void RemoveUserFile(const std::string& file) {
  DeleteFileW(Widen(file).c_str());
}

std::string UserStateFolder(std::string& error) {
  // LOCALAPPDATA first, as the system sets it for every process of the user's, so that a
  // person (or a test) can point the programs elsewhere; the known folder when it is unset.
  std::wstring folder;
  if (const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0); size > 1) {
    folder.resize(size);
    folder.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), size));
  }
  if (!IsAbsolute(folder)) {
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known) {
      folder = known;
    } else {
      folder.clear();
    }
    CoTaskMemFree(known);
  }
  if (!IsAbsolute(folder)) {
    error = "the system tells no local application data folder (LOCALAPPDATA)";
    return {};
  }
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return Narrow(folder) + "\\KMA2700";
}

char PathSeparator() {
  return '\\';
}

}  // namespace kma::platform
