#include "ui/application.h"

#include <QFileInfo>
#include <QScreen>
#include <exception>
#include <optional>
#include <string>

#include "ui/start_folder.h"
#include "ui/window_design.h"

namespace ui {
namespace {

// Qt places a box without parent where it sees fit: this one goes to the middle of the screen,
// frame included, once it knows its size.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    QScreen* shown_on = screen();
    if (shown_on == nullptr) return;
    QRect outer(QPoint(), frameGeometry().size());
    outer.moveCenter(shown_on->availableGeometry().center());
    move(outer.topLeft());
  }
};

}  // namespace

void ShowMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
  CentredMessageBox box(icon, caption, text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

QString ApplicationTitle(const QString& executable_path) {
  const QByteArray name = QFileInfo(executable_path).fileName().toUtf8();
  TitleParts parts = ApplicationTitleParts(std::string_view(name.constData(), name.size()));
  return QString::fromStdString(parts.first) + QString::fromStdString(parts.rest).toLower();
}

void ReportCurrentException() {
  ShowMessageBox(QMessageBox::Critical, ApplicationTitle(QCoreApplication::applicationFilePath()),
                 QString::fromStdString(CurrentExceptionReportText()));
}

void OpenStartFolder(const std::string& folder) {
  if (std::optional<std::string> warning = EnterStartFolder(folder)) {
    ShowMessageBox(QMessageBox::Warning,
                   QString::fromStdString(std::string(scan::Tr(kWarningCaption))),
                   QString::fromStdString(*warning));
  }
}

namespace {

// The scan repaints a few small labels after every directory entry. On X, Qt's shared-memory
// images make each of those flushes wait for the server's answer; plain image requests do not,
// and a run through the window takes about 40 % less time. A user's own setting still wins.
int& PreferPlainImages(int& argc) {
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  return argc;
}

}  // namespace

namespace internal {

ProgramName::ProgramName(const char* program) : name(program != nullptr ? program : "") {
  argv = {name.data(), nullptr};
}

}  // namespace internal

Application::Application(const char* program)
    : ProgramName(program), QApplication(PreferPlainImages(argc), argv.data()) {
  // So that a desktop matches the window with its menu entry and icon.
  setDesktopFileName(QStringLiteral(MORVANE_APP_ID));
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportCurrentException();
  }
  // The failure is reported: the event counts as handled.
  return true;
}

}  // namespace ui
