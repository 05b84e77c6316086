/*
 * Builds a real directory tree for a test, writes and reads files in it, and removes it again on
 * destruction. Relative paths go through At, which joins them to the top and turns "/" into "\";
 * only then does LongPath add its prefix, since Windows does no such conversion on a prefixed
 * path. Failures to create or open something throw, while those during removal are ignored.
 */
#include "tests/windows/win_tree.h"

#include <windows.h>

#include <stdexcept>
#include <utility>

namespace scan_test {
namespace {

std::wstring Wide(const std::string& text) {
  // With no output buffer this call only measures; MB_ERR_INVALID_CHARS makes malformed UTF-8 give
  // 0.
  int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  // Empty text also measures 0, so a zero is an error only when there was something to convert.
  if (units <= 0 && !text.empty()) throw std::runtime_error("not UTF-8: " + text);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  return wide;
}

void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::to_string(::GetLastError()));
}

void MakeDirs(const std::string& path) {
  // A drive's root cannot be created, but is there.
  if (path.size() == 2 && path[1] == ':') return;
  if (::CreateDirectoryW(LongPath(path).c_str(), nullptr)) return;
  DWORD error = ::GetLastError();
  // Several files may be written into one folder, so finding it there already is success.
  if (error == ERROR_ALREADY_EXISTS) return;
  size_t up = path.find_last_of('\\');
  // Only a missing parent is worth another try. With C:\a present, C:\a\b\c fails first, the
  // recursion makes C:\a\b, and the last call then makes c.
  if (error != ERROR_PATH_NOT_FOUND || up == std::string::npos) Fail("cannot create", path);
  MakeDirs(path.substr(0, up));
  if (!::CreateDirectoryW(LongPath(path).c_str(), nullptr)) Fail("cannot create", path);
}

void RemoveAll(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      // Attributes are reset before deletion because DeleteFileW refuses a read-only file, such as
      // SetReadOnly leaves.
      const std::wstring child = path + L"\\" + name;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A directory must be emptied first: RemoveDirectoryW takes only empty ones.
        RemoveAll(child);
      } else {
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

std::wstring LongPath(const std::string& path) { return L"\\\\?\\" + Wide(path); }

WinTree::WinTree() {
  char temp[MAX_PATH + 1];
  DWORD size = ::GetTempPathA(sizeof temp, temp);
  if (size == 0 || size > MAX_PATH) throw std::runtime_error("no temporary folder");
  for (unsigned attempt = 0;; ++attempt) {
    path_ = std::string(temp, size) + "morvane-test-" + std::to_string(::GetCurrentProcessId()) +
            "-" + std::to_string(attempt);
    // Creating the directory is also the test for a free name, so no other process can take it in
    // between.
    if (::CreateDirectoryA(path_.c_str(), nullptr)) break;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) Fail("cannot create", path_);
  }
}

WinTree::WinTree(std::string top) : path_(std::move(top)) {
  // The added "\" makes "M:" mean the drive's root; alone it means the current directory on that
  // drive.
  const DWORD attributes = ::GetFileAttributesA((path_ + "\\").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    Fail("no folder", path_);
}

WinTree::~WinTree() {
  // A scan leaves the process inside the tree.
  ::SetCurrentDirectoryA("C:\\");
  // For a drive's root the final RemoveDirectoryW fails unnoticed, which leaves the drive emptied.
  RemoveAll(LongPath(path_));
}

std::string WinTree::At(const std::string& relative) const {
  std::string path = path_ + "\\" + relative;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string WinTree::Write(const std::string& relative, const std::string& bytes) const {
  const std::string path = At(relative);
  MakeDirs(path.substr(0, path.find_last_of('\\')));
  HANDLE file = ::CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot write", path);
  DWORD written = 0;
  // A short write counts as failure too. The result is kept so that the handle is closed before
  // Fail throws.
  bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  ::CloseHandle(file);
  if (!ok) Fail("cannot write", path);
  return path;
}

std::string WinTree::MakeDir(const std::string& relative) const {
  MakeDirs(At(relative));
  return At(relative);
}

std::string WinTree::Read(const std::string& relative) const {
  const std::string path = At(relative);
  // Sharing for writing lets the file be read while another handle still has it open for writing.
  HANDLE file =
      ::CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("cannot read", path);
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

void WinTree::SetReadOnly(const std::string& relative) const {
  if (!::SetFileAttributesW(LongPath(At(relative)).c_str(), FILE_ATTRIBUTE_READONLY)) {
    Fail("cannot make read-only", At(relative));
  }
}

}  // namespace scan_test
