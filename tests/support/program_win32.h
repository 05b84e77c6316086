#pragma once

// Running the build's programs from the Windows tests.

#include <windows.h>

#include <optional>
#include <string>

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
  explicit RunningProgram(const std::string& program);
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

}  // namespace scan_test
