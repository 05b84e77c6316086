// What a power cut in the middle of a run, or of its undo, can leave on the disk, and that the
// three promises hold in every such state: no audio byte is lost, morvane-annuler gives back every
// byte the files held before the run, and a new run leaves every file as a run without a cut.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scan/record/journal.h"
#include "scan/record/run_record.h"
#include "scan/record/undo.h"
#include "scan/run/run_scan.h"
#include "scan/run/walk.h"
#include "scan/system/file_system.h"
#include "scan/system/in_out_error.h"
#include "scan/system/io_status.h"
#include "scan/system/termination_guard.h"
#include "tests/powercut/write_recorder.h"
#include "tests/support/recording_display.h"
#include "tests/support/temp_tree.h"

namespace {

using power_cut::Model;
using power_cut::Tree;
using scan_test::AudioBytes;
using scan_test::ExpectedTag;
using scan_test::TempTree;

class QuietUndo : public scan::UndoReport {
 public:
  void Unreadable(size_t, std::string_view) override {}
  void Done(const std::string&, scan::UndoOutcome, bool) override {}
};

// The collection: tracks to tag, tracks tagged already, and more than one folder, so that a cut
// falls between files, between their record and their tags, and inside the journal's blocks.
void Build(const TempTree& tree) {
  unsigned seed = 1;
  for (const char* album : {"Start/Artiste/Album/", "Start/Artiste/Autre/", "Start/Duo/Live/"}) {
    for (int track = 0; track < 5; ++track) {
      const std::string name = "piste " + std::to_string(track);
      std::string bytes = AudioBytes(300 + 37 * track, seed++);
      if (track == 4) bytes += ExpectedTag("deja", "la", "bas");
      tree.Write(std::string(album) + name + ".mp3", bytes);
    }
  }
}

// Whether the run finished. on_repaint: called at each of the display's repaints.
bool RunOver(const TempTree& tree, const std::string& start,
             scan::WorkAhead work_ahead = scan::WorkAhead::kNever,
             std::function<void(int repaints)> on_repaint = nullptr) {
  scan_test::RecordingDisplay display(tree.At(start));
  if (on_repaint) display.on_repaint = [&] { on_repaint(display.repaints); };
  bool finished = true;
  try {
    scan::RunScan(display, tree.At("home/id3journal.txt"), work_ahead);
  } catch (const scan::EInOutError&) {
    scan::TakeIoStatus();
    finished = false;
  } catch (const scan::RunInterrupted&) {
    finished = false;
  }
  ::chdir("/");
  return finished;
}

void Undo(const TempTree& tree) {
  const std::string journal_path = tree.At("home/id3journal.txt");
  std::string journal = power_cut::Read(tree.At("home")).count(journal_path)
                            ? scan_test::ReadFile(journal_path)
                            : std::string();
  std::vector<std::string_view> lines = scan::SplitJournalLines(journal);
  if (!lines.empty() && lines.front() == scan::Journal::kHeader) {
    lines.erase(lines.begin());
  } else {
    lines.clear();
  }
  std::vector<scan::RecordEntry> entries;
  const std::string record_path = scan::RecordPathFor(journal_path);
  const bool has_record = ::access(record_path.c_str(), F_OK) == 0 &&
                          scan::DecodeRecord(scan_test::ReadFile(record_path), entries);
  QuietUndo report;
  scan::UndoRun(lines, has_record && scan::RecordOwnsJournal(entries), scan::RecordedTags(entries),
                false, report);
  scan::TakeIoStatus();
}

// The MP3 files of a state, by path.
Tree Tracks(const Tree& tree) {
  Tree tracks;
  for (const auto& [path, contents] : tree) {
    if (path.ends_with(".mp3")) tracks[path] = contents;
  }
  return tracks;
}

struct Tally {
  int states = 0;
  int audio_lost = 0;
  int undo_left = 0;
  int run_differs = 0;
};

// What the cut left to undo, and what undoing it gives back.
struct Expected {
  Tree before;          // the files before the cut run (or undo) began
  Tree after;           // what a run without a cut leaves
  Tree earlier_undone;  // before, with the earlier run undone
  std::string journal_path;
  std::string record_path;
};

// Whether a file of the state is there as it was before.
bool AsBefore(const Tree& state, const Tree& before, const std::string& path) {
  return state.count(path) && before.count(path) && state.at(path) == before.at(path);
}

// Checks the three promises in the state a cut left. A cut before the run's record reached the
// disk leaves the earlier run's record and journal as they were, and one before the run emptied
// the journal leaves the earlier run's journal beside a record that does not own it: the undo
// then takes that run's tags off, as it would have without this run.
void CheckState(const TempTree& tree, const Tree& state, const Expected& expected, Tally& tally,
                const std::string& trace) {
  const Tree& before = expected.before;
  const Tree& after = expected.after;
  bool earlier_journal = AsBefore(state, before, expected.record_path);
  if (!earlier_journal && AsBefore(state, before, expected.journal_path) &&
      state.count(expected.record_path) && state.at(expected.record_path)) {
    std::vector<scan::RecordEntry> entries;
    earlier_journal = scan::DecodeRecord(*state.at(expected.record_path), entries) &&
                      !scan::RecordOwnsJournal(entries);
  }
  const Tree& undone = earlier_journal ? expected.earlier_undone : before;
  ++tally.states;
  for (const auto& [path, contents] : Tracks(before)) {
    // Audio: the bytes each file began with, which no run or undo takes away.
    const std::string audio = contents->substr(0, contents->find("TAG"));
    if (!state.at(path) || !state.at(path)->starts_with(audio)) {
      ++tally.audio_lost;
      ADD_FAILURE() << trace << ": audio lost in " << path;
    }
  }
  power_cut::Write(tree.path(), state);
  Undo(tree);
  for (const auto& [path, contents] : Tracks(power_cut::Read(tree.path()))) {
    if (contents != undone.at(path)) {
      ++tally.undo_left;
      ADD_FAILURE() << trace << ": the undo does not give back " << path << " ("
                    << (contents ? contents->size() : 0) << " bytes, " << undone.at(path)->size()
                    << " before)";
    }
  }
  power_cut::Write(tree.path(), state);
  EXPECT_TRUE(RunOver(tree, "Start")) << trace;
  for (const auto& [path, contents] : Tracks(power_cut::Read(tree.path()))) {
    if (contents != after.at(path)) {
      ++tally.run_differs;
      ADD_FAILURE() << trace << ": a new run leaves " << path << " otherwise than a clean run";
    }
  }
}

// Every cut point of the recorded events, in both models, a few draws each.
void CheckEveryCut(const TempTree& tree, size_t events, const Expected& expected, Tally& tally) {
  std::mt19937 random(20261215);
  for (Model model : {Model::kWholeWrites, Model::kTornLastWrite}) {
    for (size_t point = 0; point <= events; ++point) {
      for (int draw = 0; draw < 3; ++draw) {
        const Tree state = power_cut::StateAt(point, model, random);
        CheckState(tree, state, expected, tally,
                   std::string(model == Model::kWholeWrites ? "whole writes" : "torn last write") +
                       ", cut after event " + std::to_string(point) + ", draw " +
                       std::to_string(draw));
      }
    }
  }
}

// Every cut of the recorded events checked: the three promises hold in each state, and there are
// states enough to show something (some with a tag written and its journal line lost, some with a
// torn end).
void ExpectEveryCutSound(const TempTree& tree, size_t events, const Expected& expected) {
  Tally tally;
  CheckEveryCut(tree, events, expected, tally);
  EXPECT_GT(tally.states, 100);
  EXPECT_EQ(tally.audio_lost + tally.undo_left + tally.run_differs, 0);
}

// A run that ended early got some of its tags in and not all, or its end shows nothing.
void ExpectSomeTagsIn(const TempTree& tree, const Expected& expected) {
  int tagged = 0;
  for (const auto& [path, contents] : Tracks(power_cut::Read(tree.path()))) {
    tagged += contents != expected.before.at(path);
  }
  EXPECT_GT(tagged, 0);
  EXPECT_LT(tagged, 12);
}

// A resource limit lowered while it lives, put back after.
class LoweredLimit {
 public:
  LoweredLimit(int resource, rlim_t value) : resource_(resource) {
    struct rlimit lowered;
    set_ = ::getrlimit(resource, &before_) == 0;
    lowered = before_;
    lowered.rlim_cur = value;
    set_ = set_ && ::setrlimit(resource, &lowered) == 0;
  }
  ~LoweredLimit() {
    if (set_) {
      EXPECT_EQ(::setrlimit(resource_, &before_), 0);
    }
  }
  LoweredLimit(const LoweredLimit&) = delete;
  LoweredLimit& operator=(const LoweredLimit&) = delete;
  bool set() const { return set_; }

 private:
  int resource_;
  struct rlimit before_;
  bool set_ = false;
};

class PowerCutTest : public ::testing::TestWithParam<bool> {
 protected:
  // The tree before the run: with or without an earlier run's journal and record in place, from
  // a run over one of its folders.
  // large: with a file larger than the others, one a file size limit can keep a tag out of.
  Expected Prepare(bool large = false) {
    Build(tree_);
    if (large) tree_.Write(kLarge, AudioBytes(kLargeSize, 99));
    tree_.MakeDir("home");
    if (GetParam()) {
      EXPECT_TRUE(RunOver(tree_, "Start/Duo"));
    }
    Expected expected;
    expected.before = power_cut::Read(tree_.path());
    expected.journal_path = tree_.At("home/id3journal.txt");
    expected.record_path = scan::RecordPathFor(expected.journal_path);
    Undo(tree_);
    expected.earlier_undone = power_cut::Read(tree_.path());
    power_cut::Write(tree_.path(), expected.before);
    return expected;
  }

  static constexpr const char* kLarge = "Start/Artiste/Autre/grande.mp3";
  static constexpr size_t kLargeSize = 8000;
  TempTree tree_;
};

TEST_P(PowerCutTest, ACutRunIsUndoneWholeAndMendedByTheNextRun) {
  Expected expected = Prepare();
  power_cut::Record(tree_.path());
  ASSERT_TRUE(RunOver(tree_, "Start"));
  const size_t events = power_cut::Stop();
  expected.after = power_cut::Read(tree_.path());
  ExpectEveryCutSound(tree_, events, expected);
}

// The same with the run's tags in several groups (a low open-file limit makes them small: the
// group recorded while the walk goes on, its sync beside it, then the next) and the work ahead
// forced, so that the files tagged are closed on a thread beside the walk.
TEST_P(PowerCutTest, ACutRunOfSeveralGroupsWithWorkAheadIsUndoneWholeAndMended) {
  Expected expected = Prepare();
  const uint64_t syncs_before = scan::SyncCount();
  size_t events = 0;
  {
    // An eighth of it a group once the closes go beside the walk: 4 files.
    LoweredLimit files(RLIMIT_NOFILE, 32);
    ASSERT_TRUE(files.set());
    power_cut::Record(tree_.path());
    const bool ran = RunOver(tree_, "Start", scan::WorkAhead::kAlways);
    events = power_cut::Stop();
    ASSERT_TRUE(ran);
  }
  // The record's replacing (its data and its folder), a sync a group of the run's 12 tags, the
  // journal's, the file system's and the record's last: more than one group or this shows nothing.
  EXPECT_GE(scan::SyncCount() - syncs_before, 2u + 2u + 3u);
  expected.after = power_cut::Read(tree_.path());
  ExpectEveryCutSound(tree_, events, expected);
}

// A run that ends early, cut at every point, in several groups with the work ahead forced: its
// tags stop at a file it cannot write (a file size limit stands in for a full disk) in the middle
// of a group, or where it is asked to end (as a signal or a window's close asks). The next run
// finishes the work as a run without either would have.
TEST_P(PowerCutTest, ARunEndedEarlyThenCutIsUndoneWholeAndMended) {
  Expected expected = Prepare(true);
  ASSERT_TRUE(RunOver(tree_, "Start"));
  expected.after = power_cut::Read(tree_.path());
  const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
  for (const bool disk_full : {true, false}) {
    SCOPED_TRACE(disk_full ? "a file it cannot write" : "asked to end");
    power_cut::Write(tree_.path(), expected.before);
    size_t events = 0;
    {
      LoweredLimit files(RLIMIT_NOFILE, 32);  // groups of 4 files
      ASSERT_TRUE(files.set());
      // Half a tag for the large file; the journal and the record stay well below.
      std::optional<LoweredLimit> size;
      if (disk_full) {
        size.emplace(RLIMIT_FSIZE, kLargeSize + 64);
        ASSERT_TRUE(size->set());
      }
      power_cut::Record(tree_.path());
      const bool ran = RunOver(tree_, "Start", scan::WorkAhead::kAlways, [&](int repaints) {
        if (!disk_full && repaints == 14) scan::TerminationGuard::Request();
      });
      events = power_cut::Stop();
      ASSERT_FALSE(ran);
    }
    ExpectSomeTagsIn(tree_, expected);
    ExpectEveryCutSound(tree_, events, expected);
  }
  std::signal(SIGXFSZ, ignored);
}

// A run whose program ends in the middle of it, cut at every point: ended by a signal (the run
// finishes the file in hand and writes its journal out, then the signal ends the program), or
// ending from inside the display's pump, as the window's program does when its display goes
// away (what the run decided goes in from the program's exit). The run is a child process; its
// changes and syncs come back through a file.
TEST_P(PowerCutTest, ARunWhoseProgramEndsThenCutIsUndoneWholeAndMended) {
  Expected expected = Prepare();
  ASSERT_TRUE(RunOver(tree_, "Start"));
  expected.after = power_cut::Read(tree_.path());
  for (const bool signal : {true, false}) {
    SCOPED_TRACE(signal ? "a signal" : "the display gone");
    power_cut::Write(tree_.path(), expected.before);
    char stream_path[] = "/tmp/morvane-power-cut-XXXXXX";
    const int stream = ::mkstemp(stream_path);
    ASSERT_GE(stream, 0);
    power_cut::Record(tree_.path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      power_cut::StreamTo(stream);
      RunOver(tree_, "Start", scan::WorkAhead::kAlways, [&](int repaints) {
        if (repaints != 14) return;
        if (signal) {
          ::kill(::getpid(), SIGTERM);
        } else {
          std::exit(0);
        }
      });
      ::_exit(3);  // the run went on to its end: neither ended it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    power_cut::Stop();
    ::close(stream);
    const size_t events = power_cut::LoadStream(stream_path);
    ::unlink(stream_path);
    if (signal) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ExpectSomeTagsIn(tree_, expected);
    ExpectEveryCutSound(tree_, events, expected);
  }
}

TEST_P(PowerCutTest, ACutUndoIsFinishedByTheNextUndo) {
  Expected expected = Prepare();
  ASSERT_TRUE(RunOver(tree_, "Start"));
  expected.after = power_cut::Read(tree_.path());
  // The run's own undo is what is cut now: the record on the disk is that run's.
  const Tree before_run = expected.before;
  expected.journal_path = "";
  expected.record_path = "";
  power_cut::Record(tree_.path());
  Undo(tree_);
  const size_t events = power_cut::Stop();
  EXPECT_EQ(Tracks(power_cut::Read(tree_.path())), Tracks(before_run)) << "the undo without a cut";
  power_cut::Write(tree_.path(), expected.after);
  Tally tally;
  CheckEveryCut(tree_, events, expected, tally);
  EXPECT_EQ(tally.audio_lost + tally.undo_left + tally.run_differs, 0);
}

INSTANTIATE_TEST_SUITE_P(EarlierJournal, PowerCutTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Kept" : "None"; });

}  // namespace
