// The directory list on its own, over a real tree: what it lists, what highlights and what opens.

#include "ui/directory_list_box.h"

#include <unistd.h>

#include <QTest>
#include <filesystem>
#include <memory>

#include "scan/system/io_status.h"
#include "tests/support/box_answer.h"
#include "tests/support/temp_tree_posix.h"
#include "ui/application.h"

using ui_test::BoxAnswer;

namespace {

// Asked of the system, not of the list, so the tests see whether opening a directory really moved
// the process there.
std::string CurrentDir() { return std::filesystem::current_path().string(); }

}  // namespace

// Each test builds its own tree, refills the list from it, then sends real mouse and key events.
// Results are checked twice: by what the list reports and by the process's current directory,
// which is global state that init() and cleanup() set and restore around every row.
class DirectoryListBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void listsChainThenSubdirectories();
  void highlightDoesNotOpen();
  void keyOpensHighlighted_data();
  void keyOpensHighlighted();
  void doubleClickOpens();
  void directoryThatCannotBeOpened_data();
  void directoryThatCannotBeOpened();

 private:
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  QListWidgetItem* Item(const QString& text) const;
  QPoint Centre(const QString& text) const { return list_->visualItemRect(Item(text)).center(); }
  // Needed after a test has made its directories, because init() builds the list while the tree is
  // still empty.
  void Refresh() { list_->OpenDirectory(root_); }

  std::unique_ptr<scan_test::TempTree> tree_;
  std::string root_;  // the process's current directory at start
  std::unique_ptr<ui::DirectoryListBox> list_;
};

void DirectoryListBoxTest::init() {
  tree_ = std::make_unique<scan_test::TempTree>();
  // Symbolic links are resolved, as they are in the path the system gives for the current
  // directory. Otherwise a temporary folder reached through a link would make equal directories
  // compare unequal.
  root_ = std::filesystem::canonical(tree_->path()).string() + "/musique";
  tree_->MakeDir("musique");
  // Before the list is built, so that it starts with root_ as the current directory.
  QCOMPARE(::chdir(root_.c_str()), 0);
  list_ = std::make_unique<ui::DirectoryListBox>();
  // Tall enough for every item of these trees to be clicked.
  list_->resize(240, 400);
  list_->show();
  // Clicks are aimed at item rectangles, which need a window that is laid out and on the screen.
  QVERIFY(QTest::qWaitForWindowExposed(list_.get()));
}

// Undone in the reverse order of init(): the list goes first, then the process leaves the tree,
// and only then is the tree removed. Staying inside would leave the process in a deleted
// directory, where asking for the current path fails.
void DirectoryListBoxTest::cleanup() {
  list_.reset();
  QCOMPARE(::chdir("/"), 0);
  tree_.reset();
}

// The last match is taken because the chain of parents stands above the subdirectories. Should a
// folder higher up also be called "musique", the deepest one is still found. Null when nothing has
// that text, so Centre() is for listed names only.
QListWidgetItem* DirectoryListBoxTest::Item(const QString& text) const {
  QList<QListWidgetItem*> found = list_->findItems(text, Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.last();
}

void DirectoryListBoxTest::listsChainThenSubdirectories() {
  // Made out of order and in mixed case: a plain byte comparison would put "Delta" before "beta".
  for (const char* dir : {"beta", "Alpha", ".cache", "gamma", "Delta"}) {
    tree_->MakeDir(std::string("musique/") + dir);
  }
  tree_->Write("musique/fichier.mp3", "x");
  // Three links to tell apart: one to a directory, one to a file and one to nothing. Only the
  // first may be listed.
  scan_test::Symlink(*tree_, Path("gamma"), "musique/lien");
  scan_test::Symlink(*tree_, Path("fichier.mp3"), "musique/lien vers fichier");
  scan_test::Symlink(*tree_, Path("absent"), "musique/lien casse");
  Refresh();

  QStringList expected;
  expected << "/";
  for (const QString& part : QString::fromStdString(root_).split('/', Qt::SkipEmptyParts)) {
    expected << part;
  }
  // Counted before the subdirectories are added. For a root_ of "/tmp/abc/musique" the chain is
  // "/", "tmp", "abc", "musique", so chain is 4 and the current directory is row 3.
  int chain = expected.size();
  // Sorted without regard to case; no hidden name, no file, and a link only to a directory.
  expected << "Alpha"
           << "beta"
           << "Delta"
           << "gamma"
           << "lien";

  QStringList shown;
  for (int i = 0; i < list_->count(); ++i) shown << list_->item(i)->text();
  QCOMPARE(shown, expected);
  // The current directory is the highlighted item.
  QCOMPARE(list_->currentRow(), chain - 1);
  QCOMPARE(list_->currentItem()->text(), QStringLiteral("musique"));

  // The root reports itself as "/".
  QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {},
                     list_->visualItemRect(list_->item(0)).center());
  QCOMPARE(list_->Directory(), std::string("/"));
  QCOMPARE(CurrentDir(), std::string("/"));
  QCOMPARE(list_->item(0)->text(), QStringLiteral("/"));
  QCOMPARE(list_->currentRow(), 0);
}

void DirectoryListBoxTest::highlightDoesNotOpen() {
  tree_->MakeDir("musique/Artiste/Album");
  tree_->MakeDir("musique/Autre");
  Refresh();

  QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, Centre("Artiste"));
  QCOMPARE(list_->currentItem(), Item("Artiste"));
  // Down reaches "Autre" directly: "Album" would stand between them only if "Artiste" had been
  // opened.
  QTest::keyClick(list_.get(), Qt::Key_Down);
  QCOMPARE(list_->currentItem(), Item("Autre"));
  QCOMPARE(list_->Directory(), root_);
  QCOMPARE(CurrentDir(), root_);
}

void DirectoryListBoxTest::keyOpensHighlighted_data() {
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers();
  // Qt gives the keypad's key a code of its own and adds the keypad modifier, so it is tested
  // apart from Return.
  QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier);
}

void DirectoryListBoxTest::keyOpensHighlighted() {
  QFETCH(Qt::Key, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  tree_->MakeDir("musique/Artiste/Album");
  tree_->MakeDir("musique/Autre");
  Refresh();

  QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, Centre("Artiste"));
  QTest::keyClick(list_.get(), key, modifiers);
  QCOMPARE(list_->Directory(), Path("Artiste"));
  QCOMPARE(CurrentDir(), Path("Artiste"));
  // Opening refills the list, with the opened directory now the last of the chain and highlighted.
  // That is why one press of Down below lands on its first subdirectory, "Album".
  QCOMPARE(list_->currentItem()->text(), QStringLiteral("Artiste"));

  // Highlighted with the arrows this time.
  QTest::keyClick(list_.get(), Qt::Key_Down);
  QCOMPARE(list_->currentItem()->text(), QStringLiteral("Album"));
  QTest::keyClick(list_.get(), key, modifiers);
  QCOMPARE(list_->Directory(), Path("Artiste/Album"));
  QCOMPARE(CurrentDir(), Path("Artiste/Album"));
}

void DirectoryListBoxTest::doubleClickOpens() {
  tree_->MakeDir("musique/Artiste/Album");
  Refresh();

  QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, Centre("Artiste"));
  QCOMPARE(list_->Directory(), Path("Artiste"));
  // Centre() is worked out anew for each click, since every opening changes the rows.
  QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, Centre("Album"));
  QCOMPARE(list_->Directory(), Path("Artiste/Album"));
  QCOMPARE(CurrentDir(), Path("Artiste/Album"));
  QCOMPARE(list_->currentItem()->text(), QStringLiteral("Album"));

  // Back up the chain.
  QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, Centre("musique"));
  QCOMPARE(list_->Directory(), root_);
  QCOMPARE(CurrentDir(), root_);
}

void DirectoryListBoxTest::directoryThatCannotBeOpened_data() {
  QTest::addColumn<bool>("double_click");
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  // The key is a filler here; the test reads it only when double_click is false.
  QTest::newRow("double-click") << true << Qt::Key_unknown << Qt::KeyboardModifiers();
  QTest::newRow("Return") << false << Qt::Key_Return << Qt::KeyboardModifiers();
  QTest::newRow("keypad Enter") << false << Qt::Key_Enter
                                << Qt::KeyboardModifiers(Qt::KeypadModifier);
}

void DirectoryListBoxTest::directoryThatCannotBeOpened() {
  QFETCH(bool, double_click);
  QFETCH(Qt::Key, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  tree_->MakeDir("musique/disparu");
  tree_->MakeDir("musique/reste");
  Refresh();
  // Removed after the list was filled, so the item is still shown but its directory is gone when
  // opened.
  std::filesystem::remove(Path("disparu"));
  int count = list_->count();

  {
    // In place before the opening is tried, so that it is there when the error box appears.
    BoxAnswer answer(Qt::Key_Return);
    if (double_click) {
      QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, Centre("disparu"));
    } else {
      list_->setCurrentItem(Item("disparu"));
      QTest::keyClick(list_.get(), key, modifiers);
    }
    QVERIFY(answer.seen);
    QVERIFY(answer.closed_by_key);
    QCOMPARE(answer.caption, QStringLiteral("directory_list_box_test"));
    QCOMPARE(answer.text, QStringLiteral("Fichier introuvable."));
    QCOMPARE(answer.icon, QMessageBox::Critical);
  }
  QCOMPARE(list_->Directory(), root_);
  QCOMPARE(CurrentDir(), root_);
  // A failed opening must leave the list as it was, the vanished directory's item included.
  QCOMPARE(list_->count(), count);
  // Reported and done with: the next run must not find the failure still pending.
  QCOMPARE(scan::TakeIoStatus(), 0);

  // The list goes on working.
  QTest::mouseDClick(list_->viewport(), Qt::LeftButton, {}, Centre("reste"));
  QCOMPARE(list_->Directory(), Path("reste"));
}

int main(int argc, char* argv[]) {
  // The program's own application object, not a plain QApplication: the error box is expected to
  // carry this test's name as its caption.
  ui::Application application(argv[0]);
  DirectoryListBoxTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "directory_list_box_test.moc"
