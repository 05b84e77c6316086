#pragma once

// The Win32 window's message boxes and error report: the twin of application.h.

#include <string>
#include <string_view>

namespace ui {

/// UTF-8 to UTF-16 and back, for the wide functions of the system.
std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view text);

/// The application title from the executable's path: its file name cut before the first ".",
/// every character after the first in lower case ("C:\bin\MORVANE.EXE" gives "Morvane").
std::string ApplicationTitle(std::string_view executable_path);

/// A modal message box with a single "OK", its default and escape button, centred on the screen.
/// icon: MB_ICONWARNING, MB_ICONERROR, ...
void ShowMessageBox(unsigned icon, std::string_view caption, std::string_view text);

/// The default error report for the exception being handled: the error icon, the application
/// title as caption, the exception's message with a "." added by the report's rule. Called from
/// a catch block.
void ReportCurrentException();

}  // namespace ui
