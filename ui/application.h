#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <string_view>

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

/// The application object. An exception that reaches the event loop is shown by the default
/// error report, and the program goes on.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace ui
