#include <io.h>
#include <windows.h>

#include "app/terminal.h"

namespace app {

bool IsTerminal(std::FILE* stream) {
  // _isatty is true for "nul" too; only a console has a console mode.
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

std::optional<std::string> ResolvedPath(const std::string& path) {
  DWORD size = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::string full(size, '\0');
  DWORD got = ::GetFullPathNameA(path.c_str(), size, full.data(), nullptr);
  if (got == 0 || got >= size) return std::nullopt;
  full.resize(got);
  // No final separator, as the start path adds one; a drive root keeps its own ("C:\").
  while (full.size() > 3 && full.back() == '\\') full.pop_back();
  // Only a path that is there resolves, as with realpath.
  DWORD attributes = ::GetFileAttributesA(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return full;
}

// Windows has no file size limit signal.
void KeepRunningPastFileSizeLimit() {}

}  // namespace app
