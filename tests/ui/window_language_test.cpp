// The window in the language its system gives it: every text it shows, and a fixed layout that
// holds them. CMake runs it in French and in English, each at 96 and at 192 dots per inch (the
// window scales its controls and its 8-point font with the resolution); MORVANE_TEST_LANGUAGE
// names the language the run must be in, so a choice gone wrong cannot pass as the other one.

#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string_view>

#include "scan/run/run_scan.h"
#include "scan/texts/messages.h"
#include "tests/support/box_answer.h"
#include "tests/support/temp_tree.h"
#include "ui/application.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/liste_fiche.h"

using scan_test::AudioBytes;
using ui_test::BoxAnswer;

namespace {

struct Words {
  const char* fr;
  const char* en;
};

QString In(const Words& words) {
  return QString::fromUtf8(scan::CurrentLanguage() == "en" ? words.en : words.fr);
}

}  // namespace

class WindowLanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void idleTexts();
  void runTexts();
  void warningAndErrorTexts();
  void layoutHoldsEveryText();

 private:
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  QList<QWidget*> VisibleControls() const;
  void CheckLayout(const QString& state) const;

  std::unique_ptr<scan_test::TempTree> tree_;
  std::string root_;
  std::unique_ptr<TForm1> form_;
};

void WindowLanguageTest::initTestCase() {
  QCOMPARE(QString::fromUtf8(scan::CurrentLanguage().data(),
                             static_cast<qsizetype>(scan::CurrentLanguage().size())),
           qEnvironmentVariable("MORVANE_TEST_LANGUAGE"));
}

void WindowLanguageTest::init() {
  tree_ = std::make_unique<scan_test::TempTree>();
  const std::string temp = std::filesystem::canonical(tree_->path()).string();
  root_ = temp + "/m";
  tree_->MakeDir("m");
  QCOMPARE(::chdir(root_.c_str()), 0);
  ui::VolumeSource source{[] { return std::string("20 1 8:1 / / rw - ext4 /dev/faux1 rw\n"); },
                          [](const std::string&) { return std::string("Systeme"); }};
  form_ = std::make_unique<TForm1>(source);
  form_->SetJournalPath(temp + "/id3journal.txt");
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  // The resolution the run is meant for, where one is given.
  if (qEnvironmentVariableIsSet("QT_FONT_DPI")) {
    QCOMPARE(form_->logicalDpiY(), qEnvironmentVariableIntValue("QT_FONT_DPI"));
  }
}

void WindowLanguageTest::cleanup() {
  form_.reset();
  QCOMPARE(::chdir("/"), 0);
  tree_.reset();
}

void WindowLanguageTest::idleTexts() {
  QCOMPARE(form_->windowTitle(), QStringLiteral("Morvane"));
  QCOMPARE(form_->Button1->text(), In({"Lancer", "Start"}));
  QCOMPARE(form_->DriveComboBox1->accessibleName(), In({"lecteur", "drive"}));
  QCOMPARE(form_->DirectoryListBox1->accessibleName(), In({"repertoire", "folders"}));
  CheckLayout(QStringLiteral("idle"));
}

void WindowLanguageTest::runTexts() {
  tree_->Write("m/Artiste/Album/titre.mp3", AudioBytes(300));
  tree_->Write("m/Artiste/Album/autre.mp3", AudioBytes(300));
  QTest::mouseClick(form_->Button1, Qt::LeftButton);

  QCOMPARE(form_->Label1->text(), In({"Analyse terminée", "Analysis finished"}));
  QCOMPARE(form_->Label2->text(), In({"nb repertoire :", "Folders:"}));
  QCOMPARE(form_->Label3->text(), In({"nb fichier    :", "Files:"}));
  QCOMPARE(form_->Label4->text(), QStringLiteral("2"));
  QCOMPARE(form_->Label5->text(), QStringLiteral("2"));
  QCOMPARE(form_->Label6->text(), In({"modifier", "tagged"}));
  QCOMPARE(form_->Label7->text(), QStringLiteral("2"));
  // The journal never changes with the language.
  QVERIFY(scan_test::ReadFile(form_->JournalPath())
              .starts_with("chemin/nom fichier/erreur/id nom/id artiste/id album\r\n"));
}

void WindowLanguageTest::warningAndErrorTexts() {
  tree_->MakeDir("m/parti");
  form_->DirectoryListBox1->OpenDirectory(Path("parti"));
  std::filesystem::remove(Path("parti"));
  {
    BoxAnswer answer(Qt::Key_Return);
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QVERIFY(answer.seen);
    QCOMPARE(answer.caption, In({"Avertissement", "Warning"}));
    QCOMPARE(answer.text, In({"Erreur lors de l'acces au lecteur \n\rerreur n°:2",
                              "Error accessing the drive\nerror no.: 2"}));
  }

  form_->DirectoryListBox1->OpenDirectory(root_);
  tree_->Write("m/A/B/court.mp3", "abc");
  {
    BoxAnswer answer(Qt::Key_Return);
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QVERIFY(answer.seen);
    QCOMPARE(answer.text, In({"Erreur E/S 131.", "I/O error 131."}));
  }
  // A failed run leaves its title as it was during the run.
  QCOMPARE(form_->Label1->text(), In({"Analyse en cours ..", "Analysis in progress .."}));
}

void WindowLanguageTest::layoutHoldsEveryText() {
  tree_->Write("m/Artiste/Album/titre.mp3", AudioBytes(300));
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  // Every text the run's title shows in turn, through the window's own status display, with
  // five-digit counters. The start folder's length is the user's, not the language's: a
  // short one.
  form_->SetText(scan::Control::kLabel4, "/Musique");
  form_->SetText(scan::Control::kLabel5, "99999");
  form_->SetText(scan::Control::kLabel7, "99999");
  for (std::string_view title :
       {scan::kRunningText, scan::kWritingOutText, std::string_view("Analyse terminée"),
        std::string_view("Analyse interrompue")}) {
    form_->SetText(scan::Control::kLabel1, scan::Tr(title));
    CheckLayout(form_->Label1->text());
  }
}

QList<QWidget*> WindowLanguageTest::VisibleControls() const {
  QList<QWidget*> controls;
  for (QWidget* control :
       {static_cast<QWidget*>(form_->Label1), static_cast<QWidget*>(form_->Label2),
        static_cast<QWidget*>(form_->Label3), static_cast<QWidget*>(form_->Label4),
        static_cast<QWidget*>(form_->Label5), static_cast<QWidget*>(form_->Label6),
        static_cast<QWidget*>(form_->Label7), static_cast<QWidget*>(form_->DriveComboBox1),
        static_cast<QWidget*>(form_->Button1), static_cast<QWidget*>(form_->DirectoryListBox1)}) {
    if (control->isVisible()) controls << control;
  }
  return controls;
}

// No text cut, none over another control, none past the window's edge.
void WindowLanguageTest::CheckLayout(const QString& state) const {
  QCoreApplication::processEvents();
  const QList<QWidget*> controls = VisibleControls();
  for (QWidget* control : controls) {
    const QString where = state + ": " + control->objectName();
    QVERIFY2(form_->rect().contains(control->geometry()), qPrintable(where));
    if (auto* label = qobject_cast<QLabel*>(control)) {
      QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
               qPrintable(where));
    }
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      QStyleOptionButton option;
      option.initFrom(button);
      option.text = button->text();
      const QRect inside =
          button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      QVERIFY2(inside.width() >= button->fontMetrics().horizontalAdvance(button->text()),
               qPrintable(where));
    }
    for (QWidget* other : controls) {
      if (other == control) continue;
      QVERIFY2(!control->geometry().intersects(other->geometry()),
               qPrintable(where + " over " + other->objectName()));
    }
  }
}

int main(int argc, char* argv[]) {
  ui::Application application(argv[0]);
  WindowLanguageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_language_test.moc"
