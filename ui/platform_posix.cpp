// The window's system calls on POSIX systems. Listing a directory goes through the scan's file
// layer, so that the window and the walk see the same directories.

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "scan/system/file_system.h"
#include "ui/platform.h"

namespace ui {

std::string CurrentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  // A directory removed while current is given with a mark, not as a path.
  if (buffer.empty() || buffer.front() != '/') return {};
  return buffer;
}

std::vector<std::string> VisibleSubdirectories(const std::string& dir) {
  std::vector<std::string> names;
  scan::DirectoryEnumeration listing(dir);
  scan::DirEntry entry{};
  while (listing.Next(entry)) {
    if (entry.name.starts_with('.')) continue;  // ".", ".." and hidden names
    if (entry.is_directory) names.emplace_back(entry.name);
  }
  return names;
}

}  // namespace ui
