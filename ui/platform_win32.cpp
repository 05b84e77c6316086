// The window's system calls on Windows. Listing a directory goes through the scan's file layer, so
// that the window and the walk see the same directories.

#include <windows.h>

#include "scan/system/file_system.h"
#include "ui/application_win32.h"
#include "ui/platform.h"

namespace ui {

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
