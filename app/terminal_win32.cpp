#include <io.h>
#include <windows.h>

#include <string>

#include "app/code_page.h"
#include "app/terminal.h"

namespace app {

std::optional<std::string> EncodingProblem() { return CodePageProblem(::GetACP()); }

void PrintErrorLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
    // A console shows UTF-16 right under any code page; UTF-8 bytes only under its own.
    int size =
        ::MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    std::wstring wide(size, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(),
                          size);
    DWORD written;
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // A file or a pipe gets UTF-8, as every other text of the commands.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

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

// The profile folder, as the prompt spells it: Windows has no "~".
const char* DefaultJournalName() { return "%USERPROFILE%\\id3journal.txt"; }

std::string NoHomeText(const char* command) {
  return std::string(command) +
         " : le dossier du profil de l'utilisateur (USERPROFILE) est inconnu : le journal "
         "id3journal.txt n'a pas de place. Rien n'a \u00E9t\u00E9 fait.\n";
}

}  // namespace app
