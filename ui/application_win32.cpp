/*
 * Gives the Win32 window its text conversions, message boxes, error report and command-line
 * arguments. Strings stay UTF-8 and become UTF-16 only around the system's wide functions. A
 * caught exception and a start folder that cannot be entered both end in ShowMessageBox, which
 * returns once the user has closed the box.
 */
#include "ui/application_win32.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <exception>
#include <optional>

#include "ui/start_folder.h"
#include "ui/window_design.h"

namespace ui {

std::wstring Wide(std::string_view text) {
  // Measures first, then converts. The length is passed explicitly, so the view needs no
  // terminating zero and none is counted in the result.
  int units =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          units);
  }
  return wide;
}

std::string Utf8(std::wstring_view text) {
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                          bytes, nullptr, nullptr);
  }
  return narrow;
}

std::string ApplicationTitle(std::string_view executable_path) {
  // Either separator may end the folder part; a bare file name is used whole.
  const size_t separator = executable_path.find_last_of("\\/");
  TitleParts parts = ApplicationTitleParts(separator == std::string_view::npos
                                               ? executable_path
                                               : executable_path.substr(separator + 1));
  // Lower-casing is done in UTF-16 so that letters outside ASCII change too, which a byte-wise
  // loop over UTF-8 would miss.
  std::wstring rest = Wide(parts.rest);
  if (!rest.empty()) ::CharLowerBuffW(rest.data(), static_cast<DWORD>(rest.size()));
  return parts.first + Utf8(rest);
}

// The views are copied into strings because MessageBoxA needs terminated text.
void ShowMessageBox(unsigned icon, std::string_view caption, std::string_view text) {
  // No owner: the system centres the box on the screen; task-modal keeps the window from input
  // meanwhile. The active code page is UTF-8 (the manifest), so the ...A function takes UTF-8.
  const std::string caption_text(caption), body(text);
  ::MessageBoxA(nullptr, body.c_str(), caption_text.c_str(),
                MB_OK | MB_TASKMODAL | MB_SETFOREGROUND | icon);
}

void ReportCurrentException() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD got = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut and the buffer's full size returned, so only a smaller
    // result is complete: 260 from a buffer of 260 leads to another try with 520.
    if (got < path.size()) {
      path.resize(got);
      break;
    }
    path.resize(path.size() * 2);
  }
  ShowMessageBox(MB_ICONERROR, ApplicationTitle(Utf8(path)), CurrentExceptionReportText());
}

std::vector<std::string> CommandLineArguments(const wchar_t* command_line) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(command_line, &count);
  if (words == nullptr) return arguments;
  // Word 0 is the program's name.
  for (int i = 1; i < count; ++i) {
    std::string argument = Utf8(words[i]);
    if (argument.ends_with('"')) argument.back() = '\\';
    arguments.push_back(std::move(argument));
  }
  ::LocalFree(words);
  return arguments;
}

void OpenStartFolder(const std::string& folder) {
  if (std::optional<std::string> warning = EnterStartFolder(folder)) {
    ShowMessageBox(MB_ICONWARNING, scan::Tr(kWarningCaption), *warning);
  }
}

}  // namespace ui
