#include <io.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/code_page.h"
#include "app/terminal.h"
#include "scan/system/file_system.h"
#include "scan/texts/messages.h"

namespace app {

std::optional<std::string> EncodingProblem() { return CodePageProblem(::GetACP()); }

namespace {

// The console a standard stream writes to; none for a file, a pipe or "nul".
HANDLE ConsoleOf(std::FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

void Write(std::FILE* stream, std::string_view text) {
  if (text.empty()) return;
  if (HANDLE console = ConsoleOf(stream)) {
    // The manifest's UTF-8 code page is not the console's (850 on a French system): UTF-8 bytes
    // would show as "terminÃ©e" there, where UTF-16 shows right under any code page. What the
    // stream holds goes first, to keep the order.
    std::fflush(stream);
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(size, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
    for (size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      if (!::WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                           &written, nullptr) ||
          written == 0) {
        break;
      }
      done += written;
    }
    return;
  }
  // A file or a pipe gets UTF-8, as every other text of the commands.
  std::fwrite(text.data(), 1, text.size(), stream);
}

void Print(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int size = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  if (size > 0) {
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
    Write(stream, text);
  }
  va_end(again);
}

void PrintErrorLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  Write(stderr, line);
  std::fflush(stderr);
}

bool IsTerminal(std::FILE* stream) {
  // _isatty is true for "nul" too; only a console has a console mode.
  return ConsoleOf(stream) != nullptr;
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
std::string DefaultJournalName() {
  return "%USERPROFILE%\\" + std::string(scan::kJournalFileName);
}

std::string NoHomeText(const char* command) {
  return scan::Fill(scan::Tr("%1 : le dossier du profil de l'utilisateur (USERPROFILE) est "
                             "inconnu : le journal %2 n'a pas de place. Rien n'a "
                             "\u00E9t\u00E9 fait.\n"),
                    {command, scan::kJournalFileName});
}

}  // namespace app
