// The window started on a folder (morvane DOSSIER): the folder entered before the window is made,
// so that the window starts as if the program had been started there; a folder that cannot be
// entered told in the warning box, then the usual start. And the command line read as the
// commands read theirs.

#include "ui/start_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "tests/support/box_answer.h"
#include "tests/support/temp_tree.h"
#include "ui/application.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/liste_fiche.h"

using ui_test::BoxAnswer;

namespace {

std::string CurrentDir() { return std::filesystem::current_path().string(); }

// The items a list on dir shows: the chain from "/" down to it, then its shown subfolders.
QStringList ListOn(const std::string& dir, const QStringList& subfolders) {
  // The root is put in by hand because relative_path() drops it: "/tmp/x" gives "/", "tmp", "x",
  // then the subfolders.
  QStringList items{"/"};
  for (const auto& part : std::filesystem::path(dir).relative_path()) {
    items << QString::fromStdString(part.string());
  }
  return items + subfolders;
}

QStringList Items(const QListWidget& list) {
  QStringList items;
  for (int i = 0; i < list.count(); ++i) items << list.item(i)->text();
  return items;
}

}  // namespace

// QtTest calls init() before and cleanup() after each data row, so a row gets its own tree,
// current directory and window, and nothing a row changes in them reaches the next.
class StartFolderTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void startsInTheFolder_data();
  void startsInTheFolder();
  void folderThatCannotBeEntered_data();
  void folderThatCannotBeEntered();
  void commandLine_data();
  void commandLine();

 private:
  // The window as main makes it once the folder is dealt with, over a mount table whose second
  // volume is the tree's "volume".
  void StartWindow(const std::string& folder);

  std::unique_ptr<scan_test::TempTree> tree_;
  // Resolved because current_path() gives a path without links, and the tests compare the two as
  // strings.
  std::string top_;    // the tree's top, links resolved
  std::string start_;  // where the program is started: the process's current directory
  std::unique_ptr<TForm1> form_;
};

void StartFolderTest::init() {
  tree_ = std::make_unique<scan_test::TempTree>();
  top_ = std::filesystem::canonical(tree_->path()).string();
  tree_->MakeDir("depart/Ici");
  tree_->MakeDir("Musique/Artiste/Album");
  tree_->MakeDir("Musique/autre");
  // Neither this hidden folder nor the file below may show up in the list: the rows on Musique
  // expect only "Artiste" and "autre".
  tree_->MakeDir("Musique/.cache");
  tree_->Write("Musique/Titre.mp3", "x");
  tree_->MakeDir("volume/Disque");
  tree_->Write("fichier.txt", "x");
  std::filesystem::create_directory_symlink(top_ + "/Musique", top_ + "/lien");
  start_ = top_ + "/depart";
  // The current directory belongs to the whole process and cleanup() leaves it at "/", so it is
  // set anew for each row; the relative folders in the rows count from here.
  QCOMPARE(::chdir(start_.c_str()), 0);
}

// The order matters: the window goes first, while its folder still exists, then the process steps
// out of the tree, and only then is the tree removed.
void StartFolderTest::cleanup() {
  form_.reset();
  QCOMPARE(::chdir("/"), 0);
  tree_.reset();
}

// Enters the folder before the form is made, since the form is expected to open on the process's
// current directory; an empty folder skips that step. A refused folder brings up its box inside
// this call, so a test has to set up its BoxAnswer beforehand.
void StartFolderTest::StartWindow(const std::string& folder) {
  if (!folder.empty()) ui::OpenStartFolder(folder);
  // Two lines in the format of /proc/self/mountinfo, where the fifth field is the mount point: "/"
  // for the first and the tree's "volume" for the second, whose parent id 20 is the first line's
  // own id.
  const std::string table =
      "20 1 8:1 / / rw - ext4 /dev/faux1 rw\n21 20 0:6 / " + top_ + "/volume rw - tmpfs tmpfs rw\n";
  // The table is captured by value because the form outlives this function's local string.
  form_ = std::make_unique<TForm1>(ui::VolumeSource{
      [table] { return table; }, [](const std::string&) { return std::string(); }});
  form_->SetJournalPath(top_ + "/id3journal.txt");
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void StartFolderTest::startsInTheFolder_data() {
  QTest::addColumn<QString>("folder");  // "@" stands for the tree's top
  QTest::addColumn<QString>("opened");  // relative to the tree's top
  QTest::addColumn<QStringList>("subfolders");
  QTest::addColumn<QString>("volume");  // relative to the tree's top; "" for "/"
  const QStringList musique{"Artiste", "autre"};
  QTest::newRow("absolute") << "@/Musique"
                            << "Musique" << musique << "";
  // The slash must be gone from the result: "@/Musique/" is expected to open the same path as
  // "@/Musique".
  QTest::newRow("final slash") << "@/Musique/"
                               << "Musique" << musique << "";
  QTest::newRow("relative to the start") << "../Musique/Artiste"
                                         << "Musique/Artiste" << QStringList{"Album"} << "";
  // The window and the process must both name the link's target, so "@/lien" is expected as the
  // tree's Musique.
  QTest::newRow("through a link") << "@/lien"
                                  << "Musique" << musique << "";
  // The one row whose folder lies under the second mount point; for the others the drive box must
  // stay on "/".
  QTest::newRow("another volume") << "@/volume"
                                  << "volume" << QStringList{"Disque"} << "volume";
}

void StartFolderTest::startsInTheFolder() {
  QFETCH(QString, folder);
  QFETCH(QString, opened);
  QFETCH(QStringList, subfolders);
  QFETCH(QString, volume);
  folder.replace("@", QString::fromStdString(top_));
  const std::string expected = top_ + "/" + opened.toStdString();

  // In place before the window starts, so that an unexpected box would be noticed; here none may
  // appear.
  BoxAnswer answer(Qt::Key_Return);
  StartWindow(folder.toStdString());
  QVERIFY(!answer.seen);
  QCOMPARE(form_->CurrentDirectory(), expected);
  QCOMPARE(CurrentDir(), expected);
  QCOMPARE(Items(*form_->DirectoryListBox1), ListOn(expected, subfolders));
  QCOMPARE(form_->DriveComboBox1->Drive(),
           volume.isEmpty() ? std::string("/") : top_ + "/" + volume.toStdString());
  // Nothing runs before Lancer.
  QVERIFY(form_->Button1->isVisible());
  QVERIFY(!form_->Label1->isVisible());
  QVERIFY(!std::filesystem::exists(form_->JournalPath()));
}

void StartFolderTest::folderThatCannotBeEntered_data() {
  QTest::addColumn<QString>("folder");  // "@" stands for the tree's top
  QTest::addColumn<QString>("reason");
  QTest::addColumn<bool>("closed");  // the folder is made one that may not be entered
  QTest::newRow("missing") << "@/Absent" << QString::fromUtf8("Fichier introuvable.") << false;
  QTest::newRow("relative, missing")
      << "Absent" << QString::fromUtf8("Fichier introuvable.") << false;
  QTest::newRow("a file") << "@/fichier.txt" << QString::fromUtf8("Nom de fichier incorrect.")
                          << false;
  // The folder exists and is listed in the tree, but its mode is changed by the test before the
  // start.
  QTest::newRow("no way in") << "@/Musique" << QString::fromUtf8("Accès au fichier refusé.")
                             << true;
}

void StartFolderTest::folderThatCannotBeEntered() {
  QFETCH(QString, folder);
  QFETCH(QString, reason);
  QFETCH(bool, closed);
  if (closed) {
    if (::geteuid() == 0) QSKIP("root enters any folder");
    // Mode 0600 takes away the search permission that chdir needs, even from the owner. Root is
    // not held by it, hence the skip above.
    QCOMPARE(::chmod((top_ + "/Musique").c_str(), 0600), 0);
  }
  folder.replace("@", QString::fromStdString(top_));

  BoxAnswer answer(Qt::Key_Return);
  StartWindow(folder.toStdString());
  // Given back before the first check, because a failing QVERIFY or QCOMPARE returns at once and
  // would leave cleanup() with a folder whose contents it cannot remove.
  if (closed) ::chmod((top_ + "/Musique").c_str(), 0700);
  QVERIFY(answer.seen);
  QVERIFY(answer.closed_by_key);
  QCOMPARE(answer.caption, QStringLiteral("Avertissement"));
  QCOMPARE(answer.icon, QMessageBox::Warning);
  QCOMPARE(answer.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  // The box must quote the folder as it was given: the relative row expects "Absent", not a path
  // completed with the start folder.
  QCOMPARE(answer.text, QString::fromUtf8("Impossible d'ouvrir le dossier « ") + folder +
                            QString::fromUtf8(" » : ") + reason +
                            QString::fromUtf8("\nMorvane s'ouvre sur le dossier où il a été "
                                              "démarré."));
  // Then the usual start, where the program was started.
  QCOMPARE(CurrentDir(), start_);
  // The failed attempt must leave no trace: window, list and drive box are where a start without a
  // folder would put them.
  QCOMPARE(form_->CurrentDirectory(), start_);
  QCOMPARE(Items(*form_->DirectoryListBox1), ListOn(start_, {"Ici"}));
  QCOMPARE(form_->DriveComboBox1->Drive(), std::string("/"));
  QVERIFY(form_->Button1->isVisible());
}

void StartFolderTest::commandLine_data() {
  QTest::addColumn<QStringList>("arguments");
  // Stored as an int, which QtTest can keep and print without knowing the enum.
  QTest::addColumn<int>("action");
  QTest::addColumn<QString>("folder");
  using Action = ui::WindowCommand::Action;
  QTest::newRow("none") << QStringList{} << int(Action::kStart) << "";
  QTest::newRow("a folder") << QStringList{"Musique"} << int(Action::kStart) << "Musique";
  // A lone dash is taken as a folder, whereas "-n" further down is misuse.
  QTest::newRow("a folder named -") << QStringList{"-"} << int(Action::kStart) << "-";
  QTest::newRow("--help") << QStringList{"--help"} << int(Action::kHelp) << "";
  QTest::newRow("--version") << QStringList{"--version"} << int(Action::kVersion) << "";
  // The option counts only when it stands alone; with a folder beside it the whole line is misuse.
  QTest::newRow("--help and a folder")
      << QStringList{"--help", "Musique"} << int(Action::kMisuse) << "";
  QTest::newRow("two folders") << QStringList{"Musique", "Autre"} << int(Action::kMisuse) << "";
  QTest::newRow("an unknown option") << QStringList{"-n"} << int(Action::kMisuse) << "";
  QTest::newRow("Qt's own option")
      << QStringList{"-style", "windows"} << int(Action::kMisuse) << "";
  // An empty word differs from no word at all: the first row, without arguments, is a plain start
  // with an empty folder.
  QTest::newRow("empty") << QStringList{""} << int(Action::kMisuse) << "";
}

void StartFolderTest::commandLine() {
  QFETCH(QStringList, arguments);
  QFETCH(int, action);
  QFETCH(QString, folder);
  std::vector<std::string> words;
  for (const QString& argument : arguments) words.push_back(argument.toStdString());
  const ui::WindowCommand command = ui::ReadWindowCommand(words);
  QCOMPARE(int(command.action), action);
  // Checked for each action: a folder is expected back only from a start, so "--help Musique" must
  // give misuse and an empty folder.
  QCOMPARE(QString::fromStdString(command.folder), folder);
}

int main(int argc, char* argv[]) {
  // Qt needs the application object before any widget is made. It gets only the program's name,
  // while the full arguments go to qExec, so QtTest's own options, such as a test function's name,
  // still work.
  ui::Application application(argv[0]);
  StartFolderTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "start_folder_test.moc"
