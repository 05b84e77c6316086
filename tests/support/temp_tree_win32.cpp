// The temporary trees on Windows. They reach paths of any length, so trees deeper than the scan may
// go can be built.

#include "tests/support/temp_tree_win32.h"

#include <windows.h>

#include <stdexcept>
#include <utility>

namespace scan_test {
namespace {

// The first call only counts the units, the second fills them in. Zero units means invalid UTF-8
// unless the text itself is empty, which gives an empty string. The length is passed explicitly,
// so no final null is counted.
std::wstring Wide(const std::string& text) {
  int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0 && !text.empty()) throw std::runtime_error("not UTF-8: " + text);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  return wide;
}

void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::to_string(::GetLastError()));
}

// Tries the whole path first and climbs only when a parent is absent. With just C:\t there,
// C:\t\a\b fails, the call for C:\t\a creates that folder, and then b is tried again. A folder
// that exists already counts as success; any other error throws.
void MakeDirs(const std::string& path) {
  // A drive's root cannot be created, but is there.
  if (path.size() == 2 && path[1] == ':') return;
  if (::CreateDirectoryW(LongPath(path).c_str(), nullptr)) return;
  DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return;
  size_t up = path.find_last_of('\\');
  if (error != ERROR_PATH_NOT_FOUND || up == std::string::npos) Fail("cannot create", path);
  MakeDirs(path.substr(0, up));
  if (!::CreateDirectoryW(LongPath(path).c_str(), nullptr)) Fail("cannot create", path);
}

// Goes depth first, because RemoveDirectoryW takes only empty folders. Attributes are reset before
// each removal, since a read-only file cannot be deleted. Failures are passed over, so whatever is
// still held open stays behind.
void RemoveContents(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Every listing below a drive's root has these two; following them would recurse into the
      // same folder without end or climb out of the tree.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveContents(child);
        ::RemoveDirectoryW(child.c_str());
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
}

}  // namespace

// The prefix lifts the MAX_PATH limit but also turns off path parsing, so the path must be
// absolute and use backslashes only; a "/" is not converted. C:\t becomes \\?\C:\t, and
// \\server\share loses its two leading backslashes to become \\?\UNC\server\share.
std::wstring LongPath(const std::string& path) {
  if (path.starts_with("\\\\")) return L"\\\\?\\UNC\\" + Wide(path.substr(2));
  return L"\\\\?\\" + Wide(path);
}

TempTree::TempTree() {
  char temp[MAX_PATH + 1];
  // The folder comes back with its final backslash, so the name can be appended directly. A size
  // above MAX_PATH is the room needed, not a length written.
  DWORD size = ::GetTempPathA(sizeof temp, temp);
  if (size == 0 || size > MAX_PATH) throw std::runtime_error("no temporary folder");
  // The process id keeps trees of programs running side by side apart, and the counter those
  // within one program. A name already taken, also by a folder left behind earlier, moves on to
  // the next number; any other error throws.
  for (unsigned attempt = 0;; ++attempt) {
    path_ = std::string(temp, size) + "morvane-test-" + std::to_string(::GetCurrentProcessId()) +
            "-" + std::to_string(attempt);
    if (::CreateDirectoryA(path_.c_str(), nullptr)) break;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) Fail("cannot create", path_);
  }
}

FolderTree::FolderTree(std::string top) : TempTree(std::move(top)) {
  // With the backslash added, a bare drive such as "X:" means its root; without it, it would mean
  // the current folder on that drive.
  const DWORD attributes = ::GetFileAttributesA((path() + "\\").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    Fail("no folder", path());
}

TempTree::~TempTree() {
  // A scan leaves the process inside the tree.
  ::SetCurrentDirectoryA("C:\\");
  RemoveContents(LongPath(path_));
  // A drive's root or a share's is only emptied: removing the share would take its mapping away.
  if (owns_top_) ::RemoveDirectoryW(LongPath(path_).c_str());
}

std::string TempTree::Write(const std::string& relative, const std::string& bytes) const {
  const std::string path = At(relative);
  // At() has turned every "/" into a backslash, so the last backslash always ends the parent
  // folder.
  MakeDirs(path.substr(0, path.find_last_of('\\')));
  HANDLE file = ::CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot write", path);
  DWORD written = 0;
  // A write that stores fewer bytes than asked counts as a failure too. The handle is closed
  // before throwing, so the file is not left locked by its share mode of none.
  bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  ::CloseHandle(file);
  if (!ok) Fail("cannot write", path);
  return path;
}

std::string TempTree::MakeDir(const std::string& relative) const {
  MakeDirs(At(relative));
  return At(relative);
}

void TempTree::SetReadOnly(const std::string& relative) const {
  if (!::SetFileAttributesW(LongPath(At(relative)).c_str(), FILE_ATTRIBUTE_READONLY)) {
    Fail("cannot make read-only", At(relative));
  }
}

std::string ReadFile(const std::string& path) {
  // Others may go on writing it: a journal is read while the run still holds it.
  HANDLE file =
      ::CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot read", path);
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  // A successful read of 0 bytes marks the end of the file, so a file still growing is read up to
  // where it ends at that moment.
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

// Write access is asked for as well, so a missing or read-only file gives false just as a held one
// does.
bool CanLock(const std::string& path) {
  // A share mode of none is granted only while no other handle is open on the file.
  HANDLE file = ::CreateFileW(LongPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

}  // namespace scan_test
