#pragma once

// Running the build's programs from the Windows tests.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan_test {

class TempTree;

/// A path the build gives as the build machine spells it ("/work/x"), as Wine shows it
/// ("Z:\work\x"); a Windows path is given back as it is.
std::string WindowsPath(std::string path);

/// The text in double quotes, for a command line.
std::string Quoted(const std::string& text);

/// How a program ended and what it wrote to standard output and error, together.
struct ProgramResult {
  DWORD status = 0xFFFFFFFF;
  std::string out;
};

/// Runs `program` with `arguments` to its end; its output goes through a file in `tree`.
ProgramResult RunProgram(const std::string& program, const std::string& arguments,
                         const TempTree& tree);

/// A program started and left running, for a test that looks at its windows; ended by force if it
/// still runs when this goes.
class RunningProgram {
 public:
  /// arguments: the command line after the program's quoted path, as Explorer or a prompt gives it.
  explicit RunningProgram(const std::string& program, const std::string& arguments = {});
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return process_.hProcess != nullptr; }

  /// Its first top-level window of the class, once it shows one (within 30 s); null otherwise.
  HWND WaitForWindow(const wchar_t* class_name) const;

  /// Its exit status, once it has ended (within 30 s); none while it still runs.
  std::optional<DWORD> WaitForEnd() const;

 private:
  PROCESS_INFORMATION process_ = {};
};

/// UTF-16, as the wide functions give it, to UTF-8.
std::string Utf8(std::wstring_view text);

/// The items of a window's first child of the class, read from another process as from this
/// one: the system carries LB_GETTEXT across.
std::vector<std::string> ListItemsOf(HWND window, const wchar_t* class_name);

}  // namespace scan_test
