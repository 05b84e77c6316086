#pragma once

// The Win32 window's message boxes and error report: the twin of application.h.

#include <string>
#include <string_view>
#include <vector>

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

/// The arguments of a command line after the program's name, as UTF-8. A folder that Explorer
/// quotes with its final "\" ("C:\", "%V" on a drive's background) keeps that "\": by the
/// system's quoting rule it would read as C:" otherwise, and no name holds a '"'.
std::vector<std::string> CommandLineArguments(const wchar_t* command_line);

/// The folder the window is asked to start in (morvane.exe DOSSIER) made the current directory
/// before the window is made, so that it starts there; one that cannot be entered is told in the
/// window's warning box, and the window starts where the program was started.
void OpenStartFolder(const std::string& folder);

}  // namespace ui
