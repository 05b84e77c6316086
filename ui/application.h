#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <array>
#include <string>

namespace ui {

/// The application title from the executable's path: its file name cut before the first ".",
/// every character after the first in lower case ("/usr/bin/morvane" gives "morvane").
QString ApplicationTitle(const QString& executable_path);

/// A modal message box with a single "OK", its default and escape button, centred on the screen.
void ShowMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

/// The default error report for the exception being handled: a modal box with the application
/// title as caption, the error icon and "OK", its text the exception's message with a "." added
/// by the report's rule. Called from a catch block.
void ReportCurrentException();

/// The folder the window is asked to start in (morvane DOSSIER) made the current directory before
/// the window is made, so that it starts there; one that cannot be entered is told in the
/// window's warning box, and the window starts where the program was started.
void OpenStartFolder(const std::string& folder);

namespace internal {

// The command line QApplication is given: the program's name alone, the program's own arguments
// being read before. A base of Application, so that it is built before QApplication and outlives
// it: Qt keeps a reference to the count.
struct ProgramName {
  explicit ProgramName(const char* program);

  int argc = 1;
  std::string name;
  std::array<char*, 2> argv{};
};

}  // namespace internal

/// The application object. An exception that reaches the event loop is shown by the default
/// error report, and the program goes on.
class Application : private internal::ProgramName, public QApplication {
 public:
  /// program: the name the program was started by (argv[0]). Qt's own options (-style,
  /// -qwindowtitle, ...) are not passed on: the program's arguments are its own.
  explicit Application(const char* program);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ui
