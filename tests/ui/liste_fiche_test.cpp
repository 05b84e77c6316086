// The main window through its real widgets: start state, controls, volumes, and whole runs started
// by a click, with their warning and error boxes.

#include "ui/liste_fiche.h"

#include <unistd.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <memory>

#include "scan/record/journal.h"
#include "tests/support/box_answer.h"
#include "tests/support/temp_tree.h"
#include "ui/application.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"

using scan_test::AudioBytes;
using scan_test::ExpectedTag;
using scan_test::ReadFile;
using ui_test::BoxAnswer;

namespace {

std::string CurrentDir() { return std::filesystem::current_path().string(); }

QString Text(const QLabel* label) { return label->text(); }

}  // namespace

class ListeFicheTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void startState();
  void controls_data();
  void controls();
  void volumes();
  void driveChange();
  void volumeThatCannotBeEntered();
  void runStartsFromOpenedDirectory();
  void fullRun();
  void warningWhenStartDirectoryVanished();
  void ioFailureLeavesWindowRunning();
  void repaintPutsChangesOnScreen();
  void accessiblePressOnTheHiddenButton_data();
  void accessiblePressOnTheHiddenButton();
  void accessibleNames_data();
  void accessibleNames();
  void everyControlIsNamed();
  void lancerByKey_data();
  void lancerByKey();

 private:
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  // Writes a file of size bytes below the music tree, its last bytes tail.
  void Write(const std::string& relative, size_t size, const std::string& tail = {}) const {
    tree_->Write("musique/" + relative, AudioBytes(size - tail.size()) + tail);
  }
  QListWidgetItem* Item(const QString& text) const;
  void Refresh() { form_->DirectoryListBox1->OpenDirectory(root_); }
  void AnswerBoxAndClick(BoxAnswer& answer);

  std::unique_ptr<scan_test::TempTree> tree_;
  std::string root_;    // the music tree, the process's current directory at start
  std::string volume_;  // a second volume in the fake mount table
  std::unique_ptr<TForm1> form_;
};

void ListeFicheTest::init() {
  tree_ = std::make_unique<scan_test::TempTree>();
  std::string temp = std::filesystem::canonical(tree_->path()).string();
  root_ = temp + "/musique";
  volume_ = temp + "/volume";
  tree_->MakeDir("musique");
  tree_->MakeDir("volume/sous");
  QCOMPARE(::chdir(root_.c_str()), 0);

  std::string table =
      "20 1 8:1 / / rw - ext4 /dev/faux1 rw\n"
      "21 20 0:5 / /proc rw - proc proc rw\n"
      "22 20 0:6 / " +
      volume_ + " rw - tmpfs tmpfs rw\n";
  ui::VolumeSource source{[table] { return table; },
                          [](const std::string& device) {
                            return device == "/dev/faux1" ? std::string("Systeme") : std::string();
                          }};
  form_ = std::make_unique<TForm1>(source);
  form_->SetJournalPath(temp + "/id3journal.txt");
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void ListeFicheTest::cleanup() {
  form_.reset();
  QCOMPARE(::chdir("/"), 0);
  tree_.reset();
}

QListWidgetItem* ListeFicheTest::Item(const QString& text) const {
  QList<QListWidgetItem*> found = form_->DirectoryListBox1->findItems(text, Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.last();
}

void ListeFicheTest::startState() {
  QCOMPARE(form_->windowTitle(), QStringLiteral("Morvane"));
  QCOMPARE(form_->frameGeometry(), QRect(73, 189, 292, 220));
  QCOMPARE(form_->font().pointSize(), 8);
  QCOMPARE(form_->palette().color(QPalette::Window), form_->palette().color(QPalette::Button));
  QVERIFY(form_->autoFillBackground());

  for (QLabel* label : {form_->Label1, form_->Label2, form_->Label3, form_->Label4, form_->Label5,
                        form_->Label6, form_->Label7}) {
    QVERIFY2(!label->isVisible(), qPrintable(label->objectName()));
  }
  QVERIFY(form_->DriveComboBox1->isVisible());
  QVERIFY(form_->Button1->isVisible());
  QVERIFY(form_->DirectoryListBox1->isVisible());

  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  QCOMPARE(QApplication::focusWidget(), form_->DriveComboBox1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form_->Button1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form_->DirectoryListBox1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form_->DriveComboBox1);
}

void ListeFicheTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("visible");

  QTest::newRow("Label1") << "Label1" << QRect(8, 40, 32, 13) << "Label1" << false;
  QTest::newRow("Label2") << "Label2" << QRect(8, 56, 32, 13) << "Label2" << false;
  QTest::newRow("Label3") << "Label3" << QRect(8, 72, 32, 13) << "Label3" << false;
  QTest::newRow("Label4") << "Label4" << QRect(128, 56, 32, 13) << "Label4" << false;
  QTest::newRow("Label5") << "Label5" << QRect(128, 72, 32, 13) << "Label5" << false;
  QTest::newRow("Label6") << "Label6" << QRect(192, 40, 32, 13) << "Label6" << false;
  QTest::newRow("Label7") << "Label7" << QRect(192, 72, 32, 13) << "Label7" << false;
  QTest::newRow("DriveComboBox1") << "DriveComboBox1" << QRect(8, 64, 145, 19) << "" << true;
  QTest::newRow("Button1") << "Button1" << QRect(184, 64, 75, 25) << "Lancer" << true;
  QTest::newRow("DirectoryListBox1") << "DirectoryListBox1" << QRect(8, 88, 145, 97) << "" << true;
}

void ListeFicheTest::controls() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  QFETCH(bool, visible);

  auto* control = form_->findChild<QWidget*>(name);
  QVERIFY(control != nullptr);
  QCOMPARE(control->parentWidget(), form_.get());
  double scale = form_->logicalDpiY() / 96.0;
  QCOMPARE(control->geometry(),
           QRect(qRound(geometry.x() * scale), qRound(geometry.y() * scale),
                 qRound(geometry.width() * scale), qRound(geometry.height() * scale)));
  QCOMPARE(control->isVisible(), visible);
  if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), text);
  if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), text);
}

void ListeFicheTest::volumes() {
  QComboBox* selector = form_->DriveComboBox1;
  QCOMPARE(selector->count(), 2);
  QCOMPARE(selector->itemText(0), QStringLiteral("/ [systeme]"));
  QCOMPARE(selector->itemText(1), QString::fromStdString(volume_ + " []"));
  // It starts on the volume that holds the current directory.
  QCOMPARE(selector->currentIndex(), 0);
  QCOMPARE(form_->DriveComboBox1->Drive(), std::string("/"));
  QCOMPARE(form_->DirectoryListBox1->Directory(), root_);
  QCOMPARE(form_->CurrentDirectory(), root_);
}

void ListeFicheTest::driveChange() {
  ui::DirectoryListBox* list = form_->DirectoryListBox1;
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));

  // Another volume: the list goes to its root, the first time.
  QTest::keyClick(form_->DriveComboBox1, Qt::Key_Down);
  QCOMPARE(form_->DriveComboBox1->Drive(), volume_);
  QCOMPARE(list->Directory(), volume_);
  QCOMPARE(CurrentDir(), volume_);

  list->OpenDirectory(volume_ + "/sous");
  QTest::keyClick(form_->DriveComboBox1, Qt::Key_Up);
  QCOMPARE(list->Directory(), root_);
  QCOMPARE(CurrentDir(), root_);

  // Back on the volume: the directory last opened on it.
  QTest::keyClick(form_->DriveComboBox1, Qt::Key_Down);
  QCOMPARE(list->Directory(), volume_ + "/sous");

  // The volume already shown: nothing changes, however often it is reported.
  form_->DriveComboBox1Change();
  form_->DriveComboBox1->setCurrentIndex(1);
  QCOMPARE(list->Directory(), volume_ + "/sous");
  QCOMPARE(CurrentDir(), volume_ + "/sous");

  // Leaving the volume through the list: the selector follows.
  list->OpenDirectory(root_);
  QCOMPARE(form_->DriveComboBox1->currentIndex(), 0);
  QCOMPARE(list->Directory(), root_);
}

void ListeFicheTest::volumeThatCannotBeEntered() {
  std::filesystem::remove_all(volume_);
  Write("titre.mp3", 200);
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));

  {
    BoxAnswer answer(Qt::Key_Return);
    QTest::keyClick(form_->DriveComboBox1, Qt::Key_Down);
    QVERIFY(answer.seen);
    QCOMPARE(answer.caption, QStringLiteral("liste_fiche_test"));
    QCOMPARE(answer.text, QStringLiteral("Fichier introuvable."));
  }
  // The selector keeps the chosen volume, the list its directory, and a start scans that one.
  QCOMPARE(form_->DriveComboBox1->Drive(), volume_);
  QCOMPARE(form_->DirectoryListBox1->Directory(), root_);
  QCOMPARE(CurrentDir(), root_);
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  QCOMPARE(Text(form_->Label5), QStringLiteral("1"));
  QCOMPARE(Text(form_->Label1), QString::fromUtf8("Analyse terminée"));
}

void ListeFicheTest::runStartsFromOpenedDirectory() {
  Write("Artiste/Album/titre.mp3", 200);
  Write("Autre/Disque/autre.mp3", 200);
  Refresh();
  QListWidget* list = form_->DirectoryListBox1;

  // Highlighted, not opened: the run is over the opened directory, not the highlighted one.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(Item("Artiste")).center());
  QCOMPARE(list->currentItem(), Item("Artiste"));
  QTest::mouseClick(form_->Button1, Qt::LeftButton);

  QCOMPARE(Text(form_->Label4), QStringLiteral("4"));
  QCOMPARE(Text(form_->Label5), QStringLiteral("2"));
  // The artist is a name in the opened directory, not the opened directory itself.
  QCOMPARE(ReadFile(Path("Artiste/Album/titre.mp3")),
           AudioBytes(200) + ExpectedTag("titre", "Artiste", "Album"));
}

void ListeFicheTest::fullRun() {
  Write("Artiste/Album/Premier titre.mp3", 300);
  std::string tag = "TAG" + std::string(125, 'z');
  Write("Artiste/Album/deja.mp3", 400, tag);
  Write("Artiste/Album/notes.txt", 200);
  Write("Autre artiste/Autre album/second.mp3", 128);

  QTest::mouseClick(form_->Button1, Qt::LeftButton);

  QCOMPARE(Text(form_->Label1), QString::fromUtf8("Analyse terminée"));
  QCOMPARE(Text(form_->Label2), QStringLiteral("nb repertoire :"));
  QCOMPARE(Text(form_->Label3), QStringLiteral("nb fichier    :"));
  QCOMPARE(Text(form_->Label4), QStringLiteral("4"));
  QCOMPARE(Text(form_->Label5), QStringLiteral("3"));
  QCOMPARE(Text(form_->Label6), QStringLiteral("modifier"));
  QCOMPARE(Text(form_->Label7), QStringLiteral("2"));
  for (QLabel* label : {form_->Label1, form_->Label2, form_->Label3, form_->Label4, form_->Label5,
                        form_->Label6, form_->Label7}) {
    QVERIFY2(label->isVisible(), qPrintable(label->objectName()));
    // Sized to its text, growing to the right from where it was placed.
    QCOMPARE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
  }
  QCOMPARE(form_->Label4->pos(), QPoint(128, 56) * (form_->logicalDpiY() / 96.0));
  QVERIFY(!form_->DriveComboBox1->isVisible());
  QVERIFY(!form_->Button1->isVisible());
  QVERIFY(form_->DirectoryListBox1->isVisible());

  QCOMPARE(ReadFile(Path("Artiste/Album/Premier titre.mp3")),
           AudioBytes(300) + ExpectedTag("Premier titre", "Artiste", "Album"));
  QCOMPARE(ReadFile(Path("Artiste/Album/deja.mp3")), AudioBytes(272) + tag);
  QCOMPARE(ReadFile(Path("Artiste/Album/notes.txt")), AudioBytes(200));
  QCOMPARE(ReadFile(Path("Autre artiste/Autre album/second.mp3")),
           AudioBytes(128) + ExpectedTag("second", "Autre artiste", "Autre album"));

  std::string journal = ReadFile(form_->JournalPath());
  QVERIFY(journal.starts_with(std::string(scan::Journal::kHeader) + "\r\n"));
  QVERIFY(journal.find("/Artiste/Album//deja.mp3/deja id/deja/Artiste/Album\r\n") !=
          std::string::npos);

  // The list stays usable after the run; it changes nothing any more.
  form_->DirectoryListBox1->OpenDirectory(Path("Artiste"));
  QCOMPARE(Text(form_->Label1), QString::fromUtf8("Analyse terminée"));
  QVERIFY(!form_->Button1->isVisible());
}

void ListeFicheTest::AnswerBoxAndClick(BoxAnswer& answer) {
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  QVERIFY(answer.seen);
  QVERIFY(answer.closed_by_key);
}

void ListeFicheTest::warningWhenStartDirectoryVanished() {
  tree_->MakeDir("musique/parti");
  form_->DirectoryListBox1->OpenDirectory(Path("parti"));
  std::filesystem::remove(Path("parti"));

  const QString expected = QString::fromUtf8("Erreur lors de l'acces au lecteur \n\rerreur n°:2");
  {
    BoxAnswer answer(Qt::Key_Escape);
    AnswerBoxAndClick(answer);
    QCOMPARE(answer.caption, QStringLiteral("Avertissement"));
    QCOMPARE(answer.text, expected);
    QCOMPARE(answer.icon, QMessageBox::Warning);
    QCOMPARE(answer.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(answer.ok_is_default);
    QVERIFY(answer.ok_is_escape);
    QVERIFY2(answer.off_centre <= 2, qPrintable(QString::number(answer.off_centre)));
  }

  // Idle: nothing changed, no journal, and the button works again.
  QVERIFY(form_->Button1->isVisible());
  QVERIFY(form_->DriveComboBox1->isVisible());
  QVERIFY(!form_->Label1->isVisible());
  QVERIFY(!std::filesystem::exists(form_->JournalPath()));
  {
    BoxAnswer answer(Qt::Key_Return);
    AnswerBoxAndClick(answer);
    QCOMPARE(answer.text, expected);
  }
  QVERIFY(form_->Button1->isVisible());
}

void ListeFicheTest::ioFailureLeavesWindowRunning() {
  Write("Artiste/Album/court.mp3", 10);

  BoxAnswer answer(Qt::Key_Return);
  AnswerBoxAndClick(answer);
  QCOMPARE(answer.caption, QStringLiteral("liste_fiche_test"));
  QCOMPARE(answer.text, QStringLiteral("Erreur E/S 131."));
  QCOMPARE(answer.icon, QMessageBox::Critical);
  QCOMPARE(answer.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY2(answer.off_centre <= 2, qPrintable(QString::number(answer.off_centre)));

  QCOMPARE(Text(form_->Label1), QStringLiteral("Analyse en cours .."));
  QCOMPARE(Text(form_->Label7), QStringLiteral("0"));
  QVERIFY(form_->Label1->isVisible());
  QVERIFY(!form_->Button1->isVisible());
  QVERIFY(!form_->DriveComboBox1->isVisible());
  QCOMPARE(ReadFile(Path("Artiste/Album/court.mp3")), AudioBytes(10));
}

namespace {

// The window of a run that compares, at every repaint the scan asks for, what is on the screen
// with what the window would paint now.
class CheckedForm : public TForm1 {
 public:
  using TForm1::TForm1;

  void RepaintNow() override {
    TForm1::RepaintNow();
    ++repaints;
    QImage on_screen =
        screen()->grabWindow(winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QImage painted = grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (on_screen != painted) ++wrong;
  }

  int repaints = 0;
  int wrong = 0;
};

}  // namespace

void ListeFicheTest::repaintPutsChangesOnScreen() {
  // A long start path in Label4 that the first counter replaces: the room it leaves must be
  // repainted too.
  std::string deep = "un nom de dossier assez long pour deborder/Artiste/Album";
  for (const char* name : {"a.mp3", "b.mp3", "c.txt"}) Write(deep + "/" + name, 200);

  form_.reset();
  auto* form = new CheckedForm(ui::VolumeSource{[] { return std::string(); }, {}});
  form_.reset(form);
  form->SetJournalPath(Path("../id3journal.txt"));
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  QTest::qWait(20);

  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QCOMPARE(Text(form->Label1), QString::fromUtf8("Analyse terminée"));
  QCOMPARE(form->repaints, 3 * 3 + 3 + 2);  // ".", ".." and one entry a level, files included
  QCOMPARE(form->wrong, 0);
}

namespace {

// The window of a run that presses its own button as an accessibility client would (a screen
// reader's "press"), at the first repaint of the run or once the run is over.
class PressingForm : public TForm1 {
 public:
  using TForm1::TForm1;

  void SetText(scan::Control label, std::string_view text) override {
    if (label == scan::Control::kLabel1 && text == "Analyse en cours ..") ++runs_started;
    TForm1::SetText(label, text);
  }

  void RepaintNow() override {
    TForm1::RepaintNow();
    if (press_during_run && ++repaints == 1) Press();
  }

  void Press() {
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(Button1);
    QVERIFY(button != nullptr && button->actionInterface() != nullptr);
    QVERIFY(button->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press clicks after a moment, from the event loop: as the run's own event pump does.
    QTest::qWait(300);
  }

  bool press_during_run = false;
  int repaints = 0;
  int runs_started = 0;
};

}  // namespace

void ListeFicheTest::accessiblePressOnTheHiddenButton_data() {
  QTest::addColumn<bool>("during_run");
  QTest::newRow("during the run") << true;
  QTest::newRow("after the run") << false;
}

void ListeFicheTest::accessiblePressOnTheHiddenButton() {
  QFETCH(bool, during_run);
  for (const char* name : {"a.mp3", "b.mp3"}) Write("Artiste/Album/" + std::string(name), 300);

  form_.reset();
  auto* form = new PressingForm(ui::VolumeSource{[] { return std::string(); }, {}});
  form_.reset(form);
  form->SetJournalPath(Path("../id3journal.txt"));
  form->press_during_run = during_run;
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form));

  BoxAnswer answer(Qt::Key_Return);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  if (!during_run) form->Press();
  QTest::qWait(300);

  QVERIFY2(!answer.seen, qPrintable(answer.text));
  QCOMPARE(form->runs_started, 1);
  QCOMPARE(Text(form->Label1), QString::fromUtf8("Analyse terminée"));
  QCOMPARE(Text(form->Label7), QStringLiteral("2"));
  const std::string journal = ReadFile(form->JournalPath());
  QVERIFY2(journal.find("/a.mp3//a/Artiste/Album\r\n") != std::string::npos, journal.c_str());
}

void ListeFicheTest::accessibleNames_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QAccessible::Role>("role");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("label");  // what the control's label relation says, if any

  QTest::newRow("Label1") << "Label1" << QAccessible::StaticText << "Label1" << QString();
  QTest::newRow("Label7") << "Label7" << QAccessible::StaticText << "Label7" << QString();
  // On Linux Qt names a combo box by its choice, and what it is for by its label relation.
  QTest::newRow("DriveComboBox1") << "DriveComboBox1" << QAccessible::ComboBox << "/ [systeme]"
                                  << "lecteur";
  QTest::newRow("Button1") << "Button1" << QAccessible::Button << "Lancer" << QString();
  QTest::newRow("DirectoryListBox1")
      << "DirectoryListBox1" << QAccessible::List << "repertoire" << QString();
}

void ListeFicheTest::accessibleNames() {
  QFETCH(QString, control);
  QFETCH(QAccessible::Role, role);
  QFETCH(QString, name);
  QFETCH(QString, label);

  QAccessibleInterface* accessible =
      QAccessible::queryAccessibleInterface(form_->findChild<QWidget*>(control));
  QVERIFY(accessible != nullptr);
  QCOMPARE(accessible->role(), role);
  QCOMPARE(accessible->text(QAccessible::Name), name);
  QStringList labels;
  for (const auto& [other, relation] : accessible->relations(QAccessible::Label)) {
    labels << other->text(QAccessible::Name);
  }
  QCOMPARE(labels, label.isEmpty() ? QStringList() : QStringList{label});
}

// What a screen reader walks: the window's children, and the directory list's items.
void ListeFicheTest::everyControlIsNamed() {
  tree_->MakeDir("musique/Artiste");
  Refresh();
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form_.get());
  QVERIFY(window != nullptr);
  QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Morvane"));
  QSet<QObject*> named;
  for (int i = 0; i < window->childCount(); ++i) {
    QAccessibleInterface* child = window->child(i);
    QVERIFY2(!child->text(QAccessible::Name).isEmpty(), qPrintable(child->object()->objectName()));
    named.insert(child->object());
  }
  for (QWidget* control : form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QVERIFY2(named.contains(control), qPrintable(control->objectName()));
  }

  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form_->DirectoryListBox1);
  QStringList items;
  for (int i = 0; i < list->childCount(); ++i) {
    if (list->child(i)->role() == QAccessible::ListItem) {
      items << list->child(i)->text(QAccessible::Name);
    }
  }
  QStringList shown;
  for (int i = 0; i < form_->DirectoryListBox1->count(); ++i) {
    shown << form_->DirectoryListBox1->item(i)->text();
  }
  QVERIFY(shown.contains(QStringLiteral("Artiste")));
  QCOMPARE(items, shown);
}

void ListeFicheTest::lancerByKey_data() {
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers();
  QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers();
  QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
}

void ListeFicheTest::lancerByKey() {
  QFETCH(Qt::Key, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  Write("Artiste/Album/a.mp3", 300);

  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form_->Button1);
  QTest::keyClick(form_->Button1, key, modifiers);

  QCOMPARE(Text(form_->Label1), QString::fromUtf8("Analyse terminée"));
  QCOMPARE(Text(form_->Label7), QStringLiteral("1"));
}

int main(int argc, char* argv[]) {
  ui::Application application(argv[0]);
  ListeFicheTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "liste_fiche_test.moc"
