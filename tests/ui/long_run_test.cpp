// Long runs on a real X server: while a run lasts, the desktop pings the window, asks it to close,
// clicks and types into it and covers it. The run is made long by a slow directory listing.

#include <unistd.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "scan/record/journal.h"
#include "scan/record/run_record.h"
#include "scan/run/run_scan.h"
#include "tests/support/journal_lines.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/desktop_client.h"
#include "tests/ui/slow_calls.h"
#include "ui/application.h"
#include "ui/directory_list_box.h"
#include "ui/liste_fiche.h"

using namespace std::chrono_literals;
using scan_test::AudioBytes;
using scan_test::ExpectedTag;
using scan_test::ReadFile;
using ui_test::Clock;
using ui_test::DesktopClient;

namespace {

// About 1.7 s a run: several pings long, and far from the end when the desktop acts.
constexpr int kAlbums = 3;
constexpr int kTracks = 100;
constexpr auto kListingDelay = 5ms;
constexpr size_t kAudioSize = 300;
// What a window manager allows: pings every 250 ms at most, each answered within half a second.
constexpr auto kPingInterval = 200ms;
constexpr auto kAnswerLimit = 500ms;
constexpr uint32_t kKeyDown = 0xFF54;  // the X keysym of the down arrow
// A disk with much to write back: the end's sync of the file system takes this long.
constexpr auto kSlowSync = 4s;

std::string Album(int album) { return "Album" + std::to_string(album); }
std::string Track(int album, int track) {
  return "a" + std::to_string(album) + "t" + std::to_string(100 + track);
}

// The window of a run that tells the test about each of its repaints, and compares the screen
// with its own painting once asked to.
class WatchedForm : public TForm1 {
 public:
  using TForm1::TForm1;

  void RepaintNow() override {
    // Read first: what the desktop did before it was seen has been handled by the repaint's end.
    const bool compare = compare_screen;
    TForm1::RepaintNow();
    started = true;
    if (compare) {
      ++compared;
      QImage on_screen =
          screen()->grabWindow(winId()).toImage().convertToFormat(QImage::Format_RGB32);
      QImage painted = grab().toImage().convertToFormat(QImage::Format_RGB32);
      if (on_screen != painted) ++wrong;
    }
    if (on_repaint) on_repaint();
  }
  void WaitingForDisk() override {
    TForm1::WaitingForDisk();
    if (on_repaint) on_repaint();
  }

  std::atomic<bool> started = false;
  std::atomic<bool> compare_screen = false;
  int compared = 0;
  int wrong = 0;
  std::function<void()> on_repaint;
};

}  // namespace

class LongRunTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void pingsAreAnsweredThroughoutARun();
  void closingDuringARunStopsItAfterItsFileAndEndsTheProgram();
  void inputDuringARunHasNoEffect();
  void aWindowUncoveredDuringARunShowsItsCounters();
  void pingsAreAnsweredWhileTheEndWaitsForTheDisk();
  void closingWhileTheEndWaitsForTheDiskEndsOnceAllIsOnIt();

 private:
  // Runs script on a thread of its own once the run is under way.
  std::thread WhenRunStarts(std::function<void()> script);
  // Clicks "Lancer" with the listing slowed and returns when the run is over; script runs
  // meanwhile, and the pings sent during the run are kept in pings_.
  void RunWith(DesktopClient& desktop, std::function<void()> script);
  // Every file untouched or tagged, and tagged exactly when the journal, whole lines only, names
  // it; returns how many it names.
  size_t CheckJournalAgainstFiles();
  // Clicks "Lancer" from the program's own event loop, which the window's closing must end;
  // returns the loop's exit status, 1 when it had to be given up.
  int ClickInTheEventLoop();
  // Every ping sent during the run answered in time, and no fewer than least of them sent.
  void CheckPingsDuringTheRun(const DesktopClient& desktop, int least);

  std::unique_ptr<scan_test::TempTree> tree_;
  std::string root_;
  std::unique_ptr<WatchedForm> form_;
  Clock::time_point run_start_, run_end_;
};

void LongRunTest::init() {
  tree_ = std::make_unique<scan_test::TempTree>();
  root_ = std::filesystem::canonical(tree_->path()).string() + "/musique";
  for (int album = 0; album < kAlbums; ++album) {
    for (int track = 0; track < kTracks; ++track) {
      tree_->Write("musique/Artiste/" + Album(album) + "/" + Track(album, track) + ".mp3",
                   AudioBytes(kAudioSize));
    }
  }
  QCOMPARE(::chdir(root_.c_str()), 0);
  form_ = std::make_unique<WatchedForm>(ui::VolumeSource{[] { return std::string(); }, {}});
  form_->SetJournalPath(tree_->At("id3journal.txt"));
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void LongRunTest::cleanup() {
  ui_test::SetListingDelay(0us);
  ui_test::SetSyncDelay(0us);
  form_.reset();
  QCOMPARE(::chdir("/"), 0);
  tree_.reset();
}

std::thread LongRunTest::WhenRunStarts(std::function<void()> script) {
  return std::thread([this, script] {
    while (!form_->started) std::this_thread::sleep_for(1ms);
    script();
  });
}

void LongRunTest::RunWith(DesktopClient& desktop, std::function<void()> script) {
  desktop.StartPinging(kPingInterval);
  std::thread acting = WhenRunStarts(std::move(script));
  ui_test::SetListingDelay(kListingDelay);
  run_start_ = Clock::now();
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  run_end_ = Clock::now();
  ui_test::SetListingDelay(0us);
  acting.join();
  // Pings sent at the run's very end are answered by the event loop, as any other time.
  QTest::qWait(static_cast<int>(kAnswerLimit.count()) + 100);
  desktop.StopPinging();
}

size_t LongRunTest::CheckJournalAgainstFiles() {
  const std::string journal = ReadFile(form_->JournalPath());
  if (!journal.ends_with("\r\n")) {
    QTest::qFail("the journal ends in the middle of a line", __FILE__, __LINE__);
    return 0;
  }
  std::vector<std::string> lines = scan_test::JournalTextLines(journal);
  std::set<std::string> named;
  for (size_t i = 1; i < lines.size(); ++i) named.insert(lines[i]);
  if (lines.empty() || lines[0] != scan::Journal::kHeader || named.size() != lines.size() - 1) {
    QTest::qFail("no header, or a line twice", __FILE__, __LINE__);
    return 0;
  }
  size_t found = 0;
  for (int album = 0; album < kAlbums; ++album) {
    for (int track = 0; track < kTracks; ++track) {
      const std::string name = Track(album, track);
      const std::string folder = root_ + "/Artiste/" + Album(album) + "/";
      const bool in_journal =
          named.count(folder + "/" + name + ".mp3//" + name + "/Artiste/" + Album(album)) == 1;
      found += in_journal ? 1 : 0;
      const std::string expected =
          AudioBytes(kAudioSize) + (in_journal ? ExpectedTag(name, "Artiste", Album(album)) : "");
      if (ReadFile(folder + name + ".mp3") != expected) {
        QTest::qFail(("not as the journal says: " + name).c_str(), __FILE__, __LINE__);
        return found;
      }
    }
  }
  if (found != named.size()) QTest::qFail("the journal names other files", __FILE__, __LINE__);
  return found;
}

int LongRunTest::ClickInTheEventLoop() {
  QTimer::singleShot(0, form_.get(), [this] { QTest::mouseClick(form_->Button1, Qt::LeftButton); });
  QTimer give_up;
  give_up.setSingleShot(true);
  connect(&give_up, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  give_up.start(20000);
  return QApplication::exec();
}

void LongRunTest::CheckPingsDuringTheRun(const DesktopClient& desktop, int least) {
  int during_run = 0;
  for (const DesktopClient::Ping& ping : desktop.Pings()) {
    if (ping.sent < run_start_ || ping.sent > run_end_) continue;
    ++during_run;
    QVERIFY2(ping.answered.has_value(), "a ping was never answered");
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(*ping.answered - ping.sent);
    QVERIFY2(waited < kAnswerLimit,
             qPrintable(QString("answered after %1 ms").arg(waited.count())));
  }
  QVERIFY2(during_run >= least, qPrintable(QString("%1 pings during the run").arg(during_run)));
}

void LongRunTest::pingsAreAnsweredThroughoutARun() {
  DesktopClient desktop(static_cast<uint32_t>(form_->winId()));

  RunWith(desktop, [] {});
  QCOMPARE(form_->Label1->text(), QString::fromUtf8("Analyse terminée"));
  QCOMPARE(form_->Label5->text(), QString::number(kAlbums * kTracks));

  // Fewer, and the run was too short to show anything.
  CheckPingsDuringTheRun(desktop, 5);
}

void LongRunTest::closingDuringARunStopsItAfterItsFileAndEndsTheProgram() {
  DesktopClient desktop(static_cast<uint32_t>(form_->winId()));
  std::atomic<Clock::time_point> asked{};
  std::thread closing = WhenRunStarts([&] {
    std::this_thread::sleep_for(400ms);
    asked = Clock::now();
    desktop.RequestClose();
  });
  ui_test::SetListingDelay(kListingDelay);
  const int status = ClickInTheEventLoop();
  const Clock::time_point ended = Clock::now();
  closing.join();
  ui_test::SetListingDelay(0us);

  QCOMPARE(status, 0);
  QVERIFY(!form_->isVisible());
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - asked.load());
  QVERIFY2(took < 500ms, qPrintable(QString("ended %1 ms after the request").arg(took.count())));
  const size_t tagged = CheckJournalAgainstFiles();
  QVERIFY2(tagged > 0 && tagged < kAlbums * kTracks,
           qPrintable(QString("%1 files tagged").arg(tagged)));
}

void LongRunTest::inputDuringARunHasNoEffect() {
  ui::DirectoryListBox* list = form_->DirectoryListBox1;
  QList<QListWidgetItem*> found = list->findItems("Artiste", Qt::MatchExactly);
  QVERIFY(!found.isEmpty());
  const QPoint item = list->viewport()->mapToGlobal(list->visualItemRect(found.last()).center());
  struct State {
    std::string directory;
    int row;
    int scrolled;
    bool operator==(const State&) const = default;
  };
  auto state = [list] {
    return State{list->Directory(), list->currentRow(), list->verticalScrollBar()->value()};
  };
  const State before = state();

  DesktopClient desktop(static_cast<uint32_t>(form_->winId()));
  std::atomic<bool> delivered = false;
  std::optional<State> during;
  form_->on_repaint = [&] {
    if (delivered && !during) during = state();
  };
  RunWith(desktop, [&] {
    std::this_thread::sleep_for(300ms);
    desktop.Click(item.x(), item.y(), 2);
    desktop.Key(kKeyDown);
    desktop.Wheel();
    // Sent after the input: once it is answered, the window has read the input too.
    delivered = desktop.PingAndWait(kAnswerLimit);
  });
  QVERIFY(delivered);
  QVERIFY2(during.has_value(), "the run ended before the input had been read");
  QVERIFY(*during == before);
  QCOMPARE(form_->Label1->text(), QString::fromUtf8("Analyse terminée"));
  QVERIFY(state() == before);
  // The same double-click once the run is over opens the directory.
  desktop.Click(item.x(), item.y(), 2);
  QTRY_COMPARE(list->Directory(), root_ + "/Artiste");
}

void LongRunTest::aWindowUncoveredDuringARunShowsItsCounters() {
  DesktopClient desktop(static_cast<uint32_t>(form_->winId()));
  const QRect frame = form_->frameGeometry();
  RunWith(desktop, [&] {
    std::this_thread::sleep_for(300ms);
    desktop.Cover(frame.x(), frame.y(), frame.width(), frame.height());
    std::this_thread::sleep_for(300ms);
    desktop.Uncover();
    if (desktop.PingAndWait(kAnswerLimit)) form_->compare_screen = true;
  });
  QCOMPARE(form_->Label1->text(), QString::fromUtf8("Analyse terminée"));
  QVERIFY2(form_->compared > 0, "the run ended before the window was uncovered");
  QCOMPARE(form_->wrong, 0);
}

void LongRunTest::pingsAreAnsweredWhileTheEndWaitsForTheDisk() {
  DesktopClient desktop(static_cast<uint32_t>(form_->winId()));
  std::set<QString> said;
  form_->on_repaint = [&] { said.insert(form_->Label1->text()); };
  desktop.StartPinging(kPingInterval);
  ui_test::SetSyncDelay(kSlowSync);
  run_start_ = Clock::now();
  QTest::mouseClick(form_->Button1, Qt::LeftButton);
  run_end_ = Clock::now();
  ui_test::SetSyncDelay(0us);
  QTest::qWait(static_cast<int>(kAnswerLimit.count()) + 100);
  desktop.StopPinging();

  QVERIFY2(run_end_ - run_start_ >= kSlowSync, "the run did not wait for the disk");
  QVERIFY(said.count(QString::fromUtf8(scan::kWritingOutText.data(),
                                       static_cast<int>(scan::kWritingOutText.size()))) == 1);
  QCOMPARE(form_->Label1->text(), QString::fromUtf8("Analyse terminée"));
  // Most of them while the end waited for the disk.
  CheckPingsDuringTheRun(desktop, 15);
  if (QTest::currentTestFailed()) return;
  QCOMPARE(CheckJournalAgainstFiles(), size_t{kAlbums * kTracks});
}

void LongRunTest::closingWhileTheEndWaitsForTheDiskEndsOnceAllIsOnIt() {
  DesktopClient desktop(static_cast<uint32_t>(form_->winId()));
  std::atomic<Clock::time_point> asked{};
  bool writing_out_said = false;
  std::thread closing;
  form_->on_repaint = [&] {
    const QString writing = QString::fromUtf8(scan::kWritingOutText.data(),
                                              static_cast<int>(scan::kWritingOutText.size()));
    if (form_->Label1->text() != writing || writing_out_said) return;
    writing_out_said = true;
    // From the desktop, on its own connection, once the end is seen waiting.
    closing = std::thread([&] {
      asked = Clock::now();
      desktop.RequestClose();
    });
  };
  ui_test::SetSyncDelay(kSlowSync);
  const int status = ClickInTheEventLoop();
  const Clock::time_point ended = Clock::now();
  if (closing.joinable()) closing.join();
  ui_test::SetSyncDelay(0us);

  QCOMPARE(status, 0);
  QVERIFY(writing_out_said);
  QVERIFY(!form_->isVisible());
  // The close waited for the disk: the sync began before the close was asked.
  QVERIFY(ended - asked.load() < kSlowSync);
  QCOMPARE(form_->Label1->text(), QString::fromUtf8("Analyse terminée"));
  QCOMPARE(CheckJournalAgainstFiles(), size_t{kAlbums * kTracks});
  // The record says its tags are on the disk: the next run has nothing to mend.
  std::vector<scan::RecordEntry> entries;
  QVERIFY(scan::DecodeRecord(ReadFile(scan::RecordPathFor(form_->JournalPath())), entries));
  QVERIFY(!entries.empty());
  QVERIFY(entries.back().kind == scan::RecordEntry::Kind::kSettled);
}

int main(int argc, char* argv[]) {
  ui::Application application(argv[0]);
  LongRunTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "long_run_test.moc"
