// The application object: its title, the report of an error that reaches the event loop, and a
// command line that it does not read. ctest starts this test with Qt's own options (see
// CMakeLists.txt), as a user could start the program.

#include "ui/application.h"

#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWindow>
#include <stdexcept>

#include "scan/system/in_out_error.h"
#include "tests/support/box_answer.h"
#include "ui/liste_fiche.h"

using ui_test::BoxAnswer;

namespace {

// The command line this test was started with.
QStringList g_command_line;

// An object whose every event fails with the exception of its row.
class Failing : public QObject {
 public:
  explicit Failing(int what) : what_(what) {}

  bool event(QEvent*) override {
    switch (what_) {
      case 0:
        throw scan::EInOutError(5);
      case 1:
        throw std::runtime_error("Disque plein");
      case 2:
        throw std::runtime_error("Lecture terminée.");
      default:
        throw 42;
    }
  }

 private:
  int what_;
};

}  // namespace

class ApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void applicationTitle_data();
  void applicationTitle();
  void errorReachingEventLoopIsReported_data();
  void errorReachingEventLoopIsReported();
  void qtOptionsChangeNothing();
};

void ApplicationTest::applicationTitle_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  QTest::newRow("plain") << "/usr/bin/morvane"
                         << "morvane";
  QTest::newRow("capitals after the first") << "/opt/MorVane"
                                            << "Morvane";
  QTest::newRow("cut before the first dot") << "/x/MORVANE.bin.old"
                                            << "Morvane";
  QTest::newRow("the test itself") << QCoreApplication::applicationFilePath() << "application_test";
}

void ApplicationTest::applicationTitle() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(ui::ApplicationTitle(path), title);
}

void ApplicationTest::errorReachingEventLoopIsReported_data() {
  QTest::addColumn<int>("what");
  QTest::addColumn<QString>("text");
  QTest::newRow("I/O error") << 0 << QString::fromUtf8("Accès au fichier refusé.");
  QTest::newRow("other exception") << 1 << QStringLiteral("Disque plein.");
  QTest::newRow("message ending in a dot") << 2 << QString::fromUtf8("Lecture terminée.");
  QTest::newRow("not an exception class") << 3 << QStringLiteral("Exception inconnue.");
}

void ApplicationTest::errorReachingEventLoopIsReported() {
  QFETCH(int, what);
  QFETCH(QString, text);
  Failing receiver(what);
  QEvent event(QEvent::User);

  BoxAnswer answer(Qt::Key_Return);
  // Handled: the report is the answer, and nothing unwinds out of the event loop.
  QVERIFY(QCoreApplication::sendEvent(&receiver, &event));
  QVERIFY(answer.seen);
  QVERIFY(answer.closed_by_key);
  QCOMPARE(answer.caption, QStringLiteral("application_test"));
  QCOMPARE(answer.text, text);
  QCOMPARE(answer.icon, QMessageBox::Critical);
  QCOMPARE(answer.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY(answer.ok_is_default);
  QVERIFY(answer.ok_is_escape);
}

void ApplicationTest::qtOptionsChangeNothing() {
  // Without them this test would prove nothing.
  QVERIFY2(g_command_line.contains("-qwindowtitle") && g_command_line.contains("-style"),
           "start with -qwindowtitle TITLE -style windows, as ctest does");
  QVERIFY(QStyleFactory::keys().contains("Windows", Qt::CaseInsensitive));

  QCOMPARE(QCoreApplication::arguments(), QStringList{g_command_line.first()});
  QVERIFY2(QApplication::style()->name().compare("windows", Qt::CaseInsensitive) != 0,
           qPrintable(QApplication::style()->name()));

  // -qwindowtitle names the first window shown.
  TForm1 form(ui::VolumeSource{[] { return std::string(); }, {}});
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.windowTitle(), QStringLiteral("Morvane"));
  QCOMPARE(form.windowHandle()->title(), QStringLiteral("Morvane"));
}

int main(int argc, char* argv[]) {
  for (int i = 0; i < argc; ++i) g_command_line << QString::fromLocal8Bit(argv[i]);
  // As app/main.cpp builds it.
  ui::Application application(argv[0]);
  ApplicationTest test;
  // The rest of the command line is Qt's options, which QTest would refuse.
  return QTest::qExec(&test, QStringList{g_command_line.first()});
}

#include "application_test.moc"
