// The window's system calls on Windows. Changing directory and listing one go through the scan's
// file layer, so that the window and the walk see the same directories.

#include <windows.h>

#include "scan/file_system.h"
#include "scan/in_out_error.h"
#include "scan/io_status.h"
#include "ui/application_win32.h"
#include "ui/platform.h"

namespace ui {

void ChangeDirectory(const std::string& dir) {
  scan::SetCurrentDir(dir);
  // Taken at once: a failure left pending would be raised by the next run's first checked step.
  if (int code = scan::TakeIoStatus(); code != 0) throw scan::EInOutError(code);
}

std::string CurrentDirectory() {
  std::wstring dir(MAX_PATH, L'\0');
  for (;;) {
    DWORD got = ::GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data());
    if (got == 0) return {};
    if (got < dir.size()) {
      dir.resize(got);
      return Utf8(dir);
    }
    dir.resize(got);
  }
}

std::vector<std::string> VisibleSubdirectories(const std::string& dir) {
  const std::string folder = dir.ends_with('\\') ? dir : dir + '\\';
  std::vector<std::string> names;
  scan::DirectoryEnumeration listing(folder);
  scan::DirEntry entry{};
  while (listing.Next(entry)) {
    if (!entry.is_directory || entry.name == "." || entry.name == "..") continue;
    // The listing does not carry the attributes that hide a folder from the user: asked by the
    // name as the listing gave it.
    const std::string path = folder + std::string(entry.name);
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
      continue;
    }
    names.emplace_back(entry.name);
  }
  return names;
}

}  // namespace ui
