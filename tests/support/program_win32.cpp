/*
 * Starts programs either to their end, with their output caught in a file, or left running behind
 * a process handle that the window and exit waits use. Both ways build the command line from the
 * quoted program path followed by the arguments as given. The window helpers work from outside the
 * program: they pick a top-level window by process and class, and read a list's items by messages,
 * turned into UTF-8.
 */
#include "tests/support/program_win32.h"

#include <cwchar>

#include "tests/support/temp_tree.h"

namespace scan_test {

std::string WindowsPath(std::string path) {
  if (path.starts_with("/")) path.insert(0, "Z:");
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Built by appending: GCC 12 warns wrongly (-Wrestrict) on a literal + string at -O2.
std::string Quoted(const std::string& text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

ProgramResult RunProgram(const std::string& program, const std::string& arguments,
                         const TempTree& tree) {
  ProgramResult result;
  const std::string out_path = tree.At("out.txt");
  // TRUE makes the file handle inheritable; the child gets it only because CreateProcessA is also
  // told to let handles be inherited.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = ::CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return result;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  std::string command = Quoted(WindowsPath(program));
  if (!arguments.empty()) command.append(" ").append(arguments);
  if (::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &result.status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(out);
  // If the program could not be started, the file is there but empty, and the status keeps its
  // initial 0xFFFFFFFF.
  result.out = tree.Read("out.txt");
  return result;
}

RunningProgram::RunningProgram(const std::string& program, const std::string& arguments) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  std::string command = Quoted(WindowsPath(program));
  if (!arguments.empty()) command.append(" ").append(arguments);
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process_)) {
    // A null process handle is what started() tests, so after a failed start the waits and the
    // destructor return at once.
    process_ = {};
  }
}

RunningProgram::~RunningProgram() {
  if (!started()) return;
  // A wait of 0 ms only asks whether the program still runs. TerminateProcess returns before the
  // process is gone, hence the second wait, after which the files it held are released.
  if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_.hProcess, 255);
    ::WaitForSingleObject(process_.hProcess, INFINITE);
  }
  ::CloseHandle(process_.hThread);
  ::CloseHandle(process_.hProcess);
}

namespace {

struct WantedWindow {
  DWORD process;
  const wchar_t* class_name;
  HWND window = nullptr;
};

// EnumWindows goes on while this returns TRUE and stops at FALSE, so the first window that fits is
// the one kept.
BOOL CALLBACK NoteWindow(HWND window, LPARAM wanted_window) {
  auto* wanted = reinterpret_cast<WantedWindow*>(wanted_window);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  wchar_t class_name[64] = {};
  ::GetClassNameW(window, class_name, 64);
  // Shown, its controls are made: a window is created before its controls.
  if (process != wanted->process || std::wcscmp(class_name, wanted->class_name) != 0 ||
      !::IsWindowVisible(window)) {
    return TRUE;
  }
  wanted->window = window;
  return FALSE;
}

}  // namespace

HWND RunningProgram::WaitForWindow(const wchar_t* class_name) const {
  if (!started()) return nullptr;
  // Once it waits for input, the windows it has made so far are whole, texts included.
  ::WaitForInputIdle(process_.hProcess, 30000);
  WantedWindow wanted{process_.dwProcessId, class_name};
  // 300 rounds of at most 100 ms make 30 s. The wait on the process is both the pause between two
  // looks and the way out when the program ends without showing the window.
  for (int tries = 0; tries < 300; ++tries) {
    ::EnumWindows(&NoteWindow, reinterpret_cast<LPARAM>(&wanted));
    if (wanted.window != nullptr) return wanted.window;
    if (::WaitForSingleObject(process_.hProcess, 100) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

std::optional<DWORD> RunningProgram::WaitForEnd() const {
  if (!started() || ::WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  // Asked only once the process has ended: for a running one the system gives STILL_ACTIVE, which
  // looks like a status.
  DWORD status = 0;
  ::GetExitCodeProcess(process_.hProcess, &status);
  return status;
}

std::string Utf8(std::wstring_view text) {
  // Three bytes per UTF-16 unit is the most UTF-8 needs: a surrogate pair is two units but takes
  // four bytes, not six. The result is then cut to the length really written, which is 0 for empty
  // text.
  std::string bytes(text.size() * 3, '\0');
  bytes.resize(static_cast<size_t>(
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                            static_cast<int>(bytes.size()), nullptr, nullptr)));
  return bytes;
}

std::vector<std::string> ListItemsOf(HWND window, const wchar_t* class_name) {
  std::vector<std::string> items;
  HWND list = ::FindWindowExW(window, nullptr, class_name, nullptr);
  if (list == nullptr) return items;
  const LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // LB_GETTEXTLEN leaves out the final null that LB_GETTEXT writes, hence the 1 more: "abc" gets
    // room for 4 units, and the resize to the returned 3 drops the null.
    std::wstring text(static_cast<size_t>(::SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(
        ::SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
    items.push_back(Utf8(text));
  }
  return items;
}

}  // namespace scan_test
