// Every system call of a run's file layer failed on purpose, one at a time, at each place it is
// made: whatever fails, no MP3 loses or gains a byte beyond its one whole tag, the journal holds
// whole lines up to the failure, a run that did not finish says so, and the next run mends what
// an interrupted append left.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scan/record/journal.h"
#include "scan/record/run_record.h"
#include "scan/record/undo.h"
#include "scan/run/run_scan.h"
#include "scan/system/file_system.h"
#include "scan/system/in_out_error.h"
#include "scan/system/io_status.h"
#include "tests/fault/syscall_faults.h"
#include "tests/support/recording_display.h"
#include "tests/support/temp_tree.h"
#include "tests/support/temp_tree_posix.h"

namespace fault_test {
namespace {

using scan_test::AudioBytes;
using scan_test::ExpectedTag;
using scan_test::ReadFile;
using scan_test::TempTree;

struct Mp3 {
  std::string dir;  // relative to Start, "" or ending in "/"
  std::string name;
  std::string audio;      // what a reader would call the file's own bytes
  std::string tail;       // what follows them before any run: nothing, a tag or part of one
  std::string tag;        // the tag a run gives it
  std::string journaled;  // the error field its line must show when the run handles it
};

// A small collection: files at each depth, one already tagged, one with a torn tag, a link to a
// file outside, a FIFO and a file that is no MP3.
std::vector<Mp3> Collection() {
  std::vector<Mp3> files = {
      {"", "top.mp3", AudioBytes(300, 1), "", ExpectedTag("top", "", ""), ""},
      {"Solo/", "one.mp3", AudioBytes(400, 2), "", ExpectedTag("one", "", "Solo"), ""},
      {"Artiste/Album/", "a.mp3", AudioBytes(500, 3), "", ExpectedTag("a", "Artiste", "Album"), ""},
      {"Artiste/Album/", "b.mp3", AudioBytes(200, 4), ExpectedTag("old", "x", "y"), "",
       std::string(scan::Journal::kAlreadyTaggedError)},
      {"Artiste/Album/", "torn.mp3", AudioBytes(600, 5), "",
       ExpectedTag("torn", "Artiste", "Album"), ""},
  };
  files[4].tail = files[4].tag.substr(0, 54);
  return files;
}

const std::string kOutside = AudioBytes(250, 9);

void Build(const TempTree& tree, const std::vector<Mp3>& files) {
  for (const Mp3& f : files) tree.Write("Start/" + f.dir + f.name, f.audio + f.tail);
  tree.Write("Start/Artiste/Album/notes.txt", "not an mp3");
  tree.Write("outside/target.mp3", kOutside);
  ::symlink(tree.At("outside/target.mp3").c_str(), tree.At("Start/Artiste/Album/link.mp3").c_str());
  ::mkfifo(tree.At("Start/Artiste/Album/pipe.mp3").c_str(), 0666);
}

// The states a file may be in after a run that may have failed anywhere: untouched, tagged, or,
// for a torn tag, with the torn piece cut off and the append not yet done.
bool AcceptableAfterFault(const Mp3& f, const std::string& now) {
  if (now == f.audio + f.tail) return true;
  if (f.tag.empty()) return false;
  return now == f.audio + f.tag || (!f.tail.empty() && now == f.audio);
}

struct Outcome {
  bool finished = false;
  int code = 0;
  std::string mp3s_shown;  // the count of MP3 files the display shows at the end
};

Outcome RunOver(const TempTree& tree) {
  Outcome outcome;
  scan_test::RecordingDisplay display(tree.At("Start"));
  try {
    scan::RunScan(display, tree.At("journal.txt"));
    // The start folder that cannot be entered is told by the warning, and the run does not start.
    outcome.finished = display.warnings.empty();
  } catch (const scan::EInOutError& e) {
    outcome.code = e.code();
  }
  (void)::chdir("/");
  outcome.mp3s_shown = display.Text(scan::Control::kLabel5);
  if (outcome.finished) {
    EXPECT_EQ(display.Text(scan::Control::kLabel1),
              "Analyse termin\xC3\xA9"
              "e");
  } else if (!display.events.empty()) {
    EXPECT_EQ(display.Text(scan::Control::kLabel1), "Analyse en cours ..");
  }
  return outcome;
}

struct JournalSeen {
  std::map<std::string, int> lines_of;    // whole lines per file name
  std::map<std::string, bool> no_access;  // journaled as no access: its lock could not be had
  std::map<std::string, bool> named;      // at least the folder and name pieces are there
};

// Checks the journal against the files and what they may have been through.
JournalSeen CheckJournal(const TempTree& tree, const std::vector<Mp3>& files,
                         const Outcome& outcome) {
  JournalSeen seen;
  std::map<std::string, int>& lines_of = seen.lines_of;
  if (::access(tree.At("journal.txt").c_str(), F_OK) != 0) {
    EXPECT_FALSE(outcome.finished) << "a finished run has a journal";
    return seen;
  }
  std::string journal = tree.Read("journal.txt");
  const std::string header =
      std::string(scan::Journal::kHeader) + std::string(scan::Journal::kLineEnd);
  if (journal.size() < header.size()) {
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(journal, header.substr(0, journal.size()));
    return seen;
  }
  EXPECT_EQ(journal.substr(0, header.size()), header);
  std::map<std::string, std::string> expected;  // name -> whole line
  std::map<std::string, std::string> refused;   // name -> its line when the lock was refused
  const std::string no_access(scan::Journal::kNoAccessError);
  for (const Mp3& f : files) {
    std::string album = f.dir.empty() ? "" : f.dir.substr(0, f.dir.size() - 1);
    std::string artist;
    if (size_t slash = album.find('/'); slash != std::string::npos) {
      artist = album.substr(0, slash);
      album = album.substr(slash + 1);
    }
    std::string title = f.name.substr(0, f.name.size() - 4);
    const std::string where = tree.At("Start") + "/" + f.dir + "/" + f.name + "/";
    const std::string texts = "/" + title + "/" + artist + "/" + album;
    expected[f.name] = where + f.journaled + texts;
    refused[f.name] = where + no_access + texts;
  }
  const std::string in_album = tree.At("Start") + "/Artiste/Album//";
  expected["link.mp3"] = in_album + "link.mp3/" + no_access + "/link/Artiste/Album";
  expected["pipe.mp3"] = in_album + "pipe.mp3/" + no_access + "/pipe/Artiste/Album";

  const std::vector<std::string_view> lines = scan::SplitJournalLines(journal);
  const bool ends_inside_line = !journal.ends_with(scan::Journal::kLineEnd);
  for (size_t i = 1; i < lines.size(); ++i) {  // after the header
    const std::string line(lines[i]);
    if (ends_inside_line && i + 1 == lines.size()) {
      // Only a run that did not finish may stop inside a line, and only inside one it was writing.
      EXPECT_FALSE(outcome.finished) << "finished, but the journal ends inside a line";
      bool prefix_of_some_line = false;
      for (const auto& [name, whole] : expected) {
        if (!whole.starts_with(line) && !refused[name].starts_with(line)) continue;
        prefix_of_some_line = true;
        // The folder and name pieces are written before the file is opened.
        if (line.size() >= whole.find(".mp3/") + 5) seen.named[name] = true;
      }
      EXPECT_TRUE(prefix_of_some_line) << line;
      break;
    }
    bool known = false;
    for (const auto& [name, whole] : expected) {
      if (line == whole) {
        ++lines_of[name];
        seen.named[name] = true;
        known = true;
      }
    }
    for (const auto& [name, whole] : refused) {
      if (line == whole && !known) {
        ++lines_of[name];
        seen.named[name] = true;
        seen.no_access[name] = true;
        known = true;
      }
    }
    EXPECT_TRUE(known) << "a line no file should have: " << line;
  }
  return seen;
}

// Runs one fault plan over a new tree and checks everything; counts what was checked.
struct Tally {
  int cases = 0;
  int files_checked = 0;
  int files_damaged = 0;
};

void RunPlan(const std::vector<FaultPlan>& plans, bool listing_may_stop, Tally& tally) {
  const std::vector<Mp3> files = Collection();
  TempTree tree;
  Build(tree, files);

  Arm(plans);
  Outcome outcome = RunOver(tree);
  Disarm();
  ++tally.cases;

  const bool interrupted_only = !plans.empty() && plans[0].fault == Fault::kInterrupt;
  // The journal's last block can be lost only when writing it out at the close is what failed,
  // once every file was handled: a block that failed earlier is kept and written by the close.
  const bool last_block_failed = !outcome.finished && plans[0].call == Call::kWrite &&
                                 outcome.mp3s_shown == std::to_string(files.size() + 2);
  if (interrupted_only) {
    EXPECT_TRUE(outcome.finished) << "an interrupted call is tried again, code " << outcome.code;
  } else if (!plans.empty() && plans[0].call == Call::kSync) {
    // What a failed sync covered may be lost: the run cannot say it is done.
    EXPECT_FALSE(outcome.finished) << "Analyse termin\xC3\xA9"
                                      "e after a failed sync";
  }
  // A finished run says in its record that its tags are whole on the disk; a run whose sync
  // failed does so only when that sync was the record's own last one, after every other.
  std::vector<scan::RecordEntry> recorded;
  const std::optional<std::string> record = scan::ReadWholeFile(tree.At(".journal.txt.reprise"));
  const bool settled = record && scan::DecodeRecord(*record, recorded) && !recorded.empty() &&
                       recorded.back().kind == scan::RecordEntry::Kind::kSettled;
  if (outcome.finished) {
    EXPECT_TRUE(settled) << "finished, and the record not settled";
  }
  if (settled && !interrupted_only && !plans.empty() && plans[0].call == Call::kSync) {
    EXPECT_EQ(CallCounts()[static_cast<size_t>(Call::kSync)], plans[0].nth)
        << "settled after a failed sync";
  }

  JournalSeen seen = CheckJournal(tree, files, outcome);
  std::map<std::string, int>& lines_of = seen.lines_of;
  for (const Mp3& f : files) {
    SCOPED_TRACE(f.name);
    std::string now = tree.Read("Start/" + f.dir + f.name);
    ++tally.files_checked;
    if (!AcceptableAfterFault(f, now)) {
      ++tally.files_damaged;
      ADD_FAILURE() << "damaged: " << (f.audio + f.tail).size() << " -> " << now.size() << " bytes";
    }
    EXPECT_LE(lines_of[f.name], 1);
    if (now != f.audio + f.tail && !last_block_failed) {
      EXPECT_TRUE(seen.named[f.name]) << "changed, and the journal does not name it";
    }
    if (seen.no_access[f.name]) {
      EXPECT_EQ(now, f.audio + f.tail) << "journaled as not had, yet changed";
    } else if (lines_of[f.name] == 1 && !f.tag.empty()) {
      EXPECT_EQ(now, f.audio + f.tag) << "journaled as tagged";
    }
    // A finished run handled every file, unless a listing stopped (which skips a folder, as a
    // folder that cannot be read is skipped); a skipped file is untouched.
    if (outcome.finished && !listing_may_stop) {
      EXPECT_EQ(lines_of[f.name], 1) << "finished without handling it";
    }
    if (outcome.finished && lines_of[f.name] == 0) {
      EXPECT_EQ(now, f.audio + f.tail);
    }
  }
  EXPECT_EQ(tree.Read("outside/target.mp3"), kOutside);
  EXPECT_EQ(tree.Read("Start/Artiste/Album/notes.txt"), "not an mp3");
  if (outcome.finished && !listing_may_stop) {
    EXPECT_EQ(lines_of["link.mp3"], 1);
    EXPECT_EQ(lines_of["pipe.mp3"], 1);
  }

  // Whatever the failure left, the next run ends with each file holding its bytes and one tag.
  Outcome again = RunOver(tree);
  EXPECT_TRUE(again.finished) << "code " << again.code;
  for (const Mp3& f : files) {
    SCOPED_TRACE(f.name + " after a clean run");
    ++tally.files_checked;
    std::string now = tree.Read("Start/" + f.dir + f.name);
    std::string expected = f.tag.empty() ? f.audio + f.tail : f.audio + f.tag;
    if (now != expected) {
      ++tally.files_damaged;
      ADD_FAILURE() << "not mended: " << now.size() << " bytes, expected " << expected.size();
    }
  }
}

bool Applies(Call call, Fault fault) {
  switch (fault) {
    case Fault::kIo:
      return true;
    case Fault::kNoSpace:
      return call == Call::kOpen || call == Call::kWrite || call == Call::kClose;
    case Fault::kInterrupt:
      return call == Call::kRead || call == Call::kWrite || call == Call::kLock ||
             call == Call::kFtruncate;
    case Fault::kShortWrite:
      return call == Call::kWrite;
    case Fault::kNothingWritten:
    case Fault::kFewBytesWritten:
    case Fault::kShortWriteThenOthersAppend:
    case Fault::kTooManyOpenFiles:
      break;  // their own tests below
  }
  return false;
}

bool StopsAListing(Call call) {
  // A folder whose listing cannot start, or stops, is skipped as the walk skips folders it cannot
  // read; fstat is also how a listed folder is told apart from the ones entered before.
  return call == Call::kOpendir || call == Call::kReaddir || call == Call::kChdir ||
         call == Call::kFstat;
}

TEST(FaultInjectionTest, NoSingleFailedCallDamagesAFileOrTheJournal) {
  // How many calls of each kind a whole run makes.
  std::array<int, kCallKinds> counts;
  {
    TempTree tree;
    Build(tree, Collection());
    Arm({});
    Outcome clean = RunOver(tree);
    Disarm();
    ASSERT_TRUE(clean.finished) << clean.code;
    counts = CallCounts();
  }

  Tally tally;
  for (size_t kind = 0; kind < kCallKinds; ++kind) {
    Call call = static_cast<Call>(kind);
    // A look reads a file's end where its open found it: a move is made only where the end moved
    // before the lock, or a write stopped short.
    if (call != Call::kLseek) {
      EXPECT_GT(counts[kind], 0) << CallName(call) << " is never called: the wrapping is broken";
    }
    for (Fault fault : {Fault::kIo, Fault::kNoSpace, Fault::kInterrupt, Fault::kShortWrite}) {
      if (!Applies(call, fault)) continue;
      for (int nth = 1; nth <= counts[kind]; ++nth) {
        SCOPED_TRACE(std::string(CallName(call)) + " #" + std::to_string(nth) + " fails with " +
                     FaultName(fault));
        bool listing_may_stop = StopsAListing(call) && fault == Fault::kIo;
        RunPlan({{call, nth, fault}}, listing_may_stop, tally);
        if (HasFailure()) return;  // the first failing case says enough
      }
    }
  }
  std::cout << "fault injection: " << tally.cases << " runs, " << tally.files_checked
            << " files checked, " << tally.files_damaged << " damaged; calls per clean run:";
  for (size_t kind = 0; kind < kCallKinds; ++kind) {
    std::cout << " " << CallName(static_cast<Call>(kind)) << " " << counts[kind];
  }
  std::cout << "\n";
  EXPECT_EQ(tally.files_damaged, 0);
}

TEST(FaultInjectionTest, AFileSystemWithoutLocksIsTaggedUnlockedAndAHeldLockIsStillRespected) {
  // What the lock calls answer on a mount without locks, on a kernel without record locks owned by
  // the open file (EINVAL: flock is tried instead), and on a file another program holds.
  enum class Then { kGoesOn, kHeld, kFails };
  struct Case {
    int record_err;  // 0: the record lock is had
    int flock_err;   // 0: flock's lock is had, if it is tried
    Then then;
    int code;  // the run's error, when it does not go on
  };
  for (Case c : {Case{ENOLCK, 0, Then::kGoesOn, 0}, Case{EOPNOTSUPP, 0, Then::kGoesOn, 0},
                 Case{ENOSYS, 0, Then::kGoesOn, 0}, Case{EAGAIN, 0, Then::kHeld, 32},
                 Case{EINVAL, 0, Then::kGoesOn, 0}, Case{EINVAL, ENOLCK, Then::kGoesOn, 0},
                 Case{EINVAL, EOPNOTSUPP, Then::kGoesOn, 0}, Case{EINVAL, ENOSYS, Then::kGoesOn, 0},
                 Case{EINVAL, EWOULDBLOCK, Then::kHeld, 32}, Case{EINVAL, EINVAL, Then::kFails, 31},
                 Case{EINVAL, EIO, Then::kFails, 1117}}) {
    SCOPED_TRACE(std::string("every record lock refused with ") +
                 (c.record_err != 0 ? ::strerrorname_np(c.record_err) : "nothing") +
                 ", every flock with " +
                 (c.flock_err != 0 ? ::strerrorname_np(c.flock_err) : "nothing"));
    const std::vector<Mp3> files = Collection();
    TempTree tree;
    Build(tree, files);
    RefuseLocks(c.record_err, c.flock_err);
    Outcome outcome = RunOver(tree);
    const int flocks = FlockCount();
    RefuseLocks(0);
    if (c.record_err == EINVAL) {
      EXPECT_GT(flocks, 0) << "no flock tried where record locks are unknown";
    } else {
      EXPECT_EQ(flocks, 0) << "flock tried where the record lock's answer was final";
    }
    if (c.then != Then::kGoesOn) {
      // The journal itself cannot be had, and nothing is touched.
      EXPECT_FALSE(outcome.finished);
      EXPECT_EQ(outcome.code, c.code);
      for (const Mp3& f : files)
        EXPECT_TRUE(tree.Read("Start/" + f.dir + f.name) == f.audio + f.tail) << f.name;
      continue;
    }
    ASSERT_TRUE(outcome.finished) << "code " << outcome.code;
    JournalSeen seen = CheckJournal(tree, files, outcome);
    for (const Mp3& f : files) {
      SCOPED_TRACE(f.name);
      EXPECT_EQ(seen.lines_of[f.name], 1);
      EXPECT_FALSE(seen.no_access[f.name]);
      EXPECT_EQ(tree.Read("Start/" + f.dir + f.name),
                f.tag.empty() ? f.audio + f.tail : f.audio + f.tag);
    }
  }
}

// On a kernel without record locks owned by the open file, flock's locks keep runs apart: a file
// another run holds is skipped, a journal another run holds ends the run before anything is done.
TEST(FaultInjectionTest, WithoutOpenFileRecordLocksFlocksLocksStillKeepOthersOut) {
  struct Case {
    const char* held;  // relative to the tree
    int code;          // the run's error; 0: it finishes
  };
  for (Case c : {Case{"Start/Artiste/Album/a.mp3", 0}, Case{"journal.txt", 32}}) {
    SCOPED_TRACE(std::string(c.held) + " held by another program");
    const std::vector<Mp3> files = Collection();
    TempTree tree;
    Build(tree, files);
    if (!std::filesystem::exists(tree.At(c.held))) tree.Write(c.held, "");
    // Another program's own open file, in a process of its own.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t other = ::fork();
    if (other == 0) {
      int fd = ::open(tree.At(c.held).c_str(), O_RDWR);
      char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(release[0], &byte, 1);
      ::_exit(0);
    }
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');
    RefuseLocks(EINVAL, 0);
    Outcome outcome = RunOver(tree);
    RefuseLocks(0);
    (void)!::write(release[1], "x", 1);
    ::waitpid(other, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);

    if (c.code != 0) {
      EXPECT_FALSE(outcome.finished);
      EXPECT_EQ(outcome.code, c.code);
      for (const Mp3& f : files)
        EXPECT_TRUE(tree.Read("Start/" + f.dir + f.name) == f.audio + f.tail) << f.name;
      continue;
    }
    ASSERT_TRUE(outcome.finished) << "code " << outcome.code;
    JournalSeen seen = CheckJournal(tree, files, outcome);
    for (const Mp3& f : files) {
      SCOPED_TRACE(f.name);
      const bool held = std::string(c.held).ends_with("/" + f.name);
      EXPECT_EQ(seen.no_access[f.name], held);
      const std::string now = tree.Read("Start/" + f.dir + f.name);
      EXPECT_TRUE(now == (held || f.tag.empty() ? f.audio + f.tail : f.audio + f.tag))
          << now.size();
    }
  }
}

TEST(FaultInjectionTest, WithoutLocksAFileUnderSeveralNamesIsTaggedOnceEvenWithWorkAhead) {
  // Nothing holds a file between a look ahead and its turn there: an end read ahead could be one a
  // name met earlier has tagged since.
  for (scan::WorkAhead work_ahead : {scan::WorkAhead::kNever, scan::WorkAhead::kAlways}) {
    SCOPED_TRACE(work_ahead == scan::WorkAhead::kAlways ? "with work ahead" : "without");
    TempTree tree;
    const std::string audio = AudioBytes(900, 11);
    tree.Write("Start/A/B/0.mp3", audio);
    for (int i = 1; i < 40; ++i) {
      ASSERT_EQ(::link(tree.At("Start/A/B/0.mp3").c_str(),
                       tree.At("Start/A/B/" + std::to_string(i) + ".mp3").c_str()),
                0);
    }
    RefuseLocks(ENOLCK);
    scan_test::RecordingDisplay display(tree.At("Start"));
    EXPECT_NO_THROW(scan::RunScan(display, tree.At("journal.txt"), work_ahead));
    RefuseLocks(0);
    (void)::chdir("/");
    EXPECT_EQ(display.Text(scan::Control::kLabel7), "1");
    EXPECT_EQ(tree.Read("Start/A/B/0.mp3").size(), audio.size() + 128);
  }
}

// The names of a folder in the order its listing gives them, which is the walk's, "." and ".."
// among them.
std::vector<std::string> Listed(const std::string& dir) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(dir.c_str());
  while (const dirent* entry = listing != nullptr ? ::readdir(listing) : nullptr) {
    names.emplace_back(entry->d_name);
  }
  if (listing != nullptr) ::closedir(listing);
  return names;
}

std::vector<std::string> ListedMp3s(const std::string& dir) {
  std::vector<std::string> names;
  for (std::string& name : Listed(dir)) {
    if (name.ends_with(".mp3")) names.push_back(std::move(name));
  }
  return names;
}

// Files 0.mp3, 1.mp3, ... in Start/A/B, each of its own size and bytes; their names in the walk's
// order.
std::vector<std::string> WriteFolder(const TempTree& tree, int files, int seed) {
  for (int i = 0; i < files; ++i) {
    tree.Write("Start/A/B/" + std::to_string(i) + ".mp3", AudioBytes(300 + i, seed + i));
  }
  return ListedMp3s(tree.At("Start/A/B"));
}

std::string PathOf(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

// The threads of this process.
size_t Threads() {
  size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
       it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// How long a test waits for a step of the run it holds back: only so that a fault cannot hang.
constexpr auto kPatience = std::chrono::minutes(1);

// Whether a lock of another open file than the one this opens keeps a run's lock out of path.
bool HeldElsewhere(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// Start with kMixedMp3s MP3 files, 0.mp3 to 39.mp3, among 170 other files: enough entries for
// several of the listing's batches (64 entries each), MP3 files both in the first and after it
// whether the listing goes by the names' hashes or by the order they were made in.
constexpr int kMixedMp3s = 40;
struct MixedFolder {
  std::vector<std::string> order;  // the listing's, "." and ".." among them
  std::vector<size_t> mp3_at;      // where the MP3 files are in it
};
MixedFolder WriteMixedFolder(const TempTree& tree, int seed) {
  auto write_mp3s = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      tree.Write("Start/" + std::to_string(i) + ".mp3", AudioBytes(300 + i, seed + i));
    }
  };
  write_mp3s(0, kMixedMp3s / 2);
  for (int i = 0; i < 170; ++i) tree.Write("Start/n" + std::to_string(i) + ".txt", "not an mp3");
  write_mp3s(kMixedMp3s / 2, kMixedMp3s);
  MixedFolder folder{Listed(tree.At("Start")), {}};
  for (size_t i = 0; i < folder.order.size(); ++i) {
    if (folder.order[i].ends_with(".mp3")) folder.mp3_at.push_back(i);
  }
  return folder;
}

// Lets every call through untouched again.
void ClearHooks() {
  BeforeReaddir(nullptr);
  BeforeLock(nullptr);
  BeforeWindowDrop(nullptr);
  AfterWindowDrop(nullptr);
}

// A file another program holds when it is looked at ahead: the run looks at it again itself, and
// gives up the looks ahead of it only when that is refused too, and once; the looks given up are
// not given up again as they come.
TEST(FaultInjectionTest, ALockRefusedAheadIsTriedAgainBeforeTheLooksAheadAreGivenUp) {
  struct Case {
    const char* what;
    bool let_go_at_its_turn;  // the other program lets go just before the run's second lock
    int drops;
  };
  for (Case c : {Case{"let go by its turn", true, 0}, Case{"held throughout", false, 1}}) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    constexpr int kFiles = 30;  // all within the window of looks ahead
    const std::vector<std::string> order = WriteFolder(tree, kFiles, 20);
    ASSERT_EQ(order.size(), size_t{kFiles});
    const std::string held = tree.At("Start/A/B/" + order[1]);
    int holder = scan_test::HoldLock(held);
    ASSERT_GE(holder, 0);

    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> locked;  // files a lock was asked for
    int held_locks = 0;
    BeforeLock([&](int fd) {
      const std::string path = PathOf(fd);
      if (!path.ends_with(".mp3")) return;
      std::lock_guard lock(mutex);
      locked.insert(path);
      if (path == held && ++held_locks == 2 && c.let_go_at_its_turn) {
        ::close(holder);
        holder = -1;
      }
      changed.notify_all();
    });
    scan_test::RecordingDisplay display(tree.At("Start"));
    // At the first repaint, the first file done, every file is waited for in the window.
    display.on_repaint = [&] {
      if (display.repaints != 1) return;
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, std::chrono::minutes(1),
                            [&] { return locked.size() == size_t{kFiles}; })) {
        ADD_FAILURE() << "only " << locked.size() << " files were looked at";
      }
    };
    TakeWindowDrops();
    EXPECT_NO_THROW(scan::RunScan(display, tree.At("journal.txt"), scan::WorkAhead::kAlways));
    const int drops = TakeWindowDrops();
    BeforeLock(nullptr);
    (void)::chdir("/");
    if (holder >= 0) ::close(holder);

    EXPECT_EQ(drops, c.drops);
    const std::string journal = tree.Read("journal.txt");
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = std::to_string(i) + ".mp3";
      const bool untouched = tree.At("Start/A/B/" + name) == held && !c.let_go_at_its_turn;
      EXPECT_EQ(tree.Read("Start/A/B/" + name).size(), 300u + i + (untouched ? 0 : 128)) << name;
      const std::string line =
          "/" + name + "/" + (untouched ? std::string(scan::Journal::kNoAccessError) : "") + "/";
      EXPECT_NE(journal.find(line), std::string::npos) << line;
    }
  }
}

// One file under two names in the window, the look at the later name holding it when the earlier
// name's lock is asked for: the run settles it as a run without looks ahead does, the file tagged
// under the earlier name and found tagged under the later.
TEST(FaultInjectionTest, ANameHeldByALookAtAnotherNameOfItsFileIsTaggedOnce) {
  TempTree tree;
  constexpr int kFiles = 20;
  const std::vector<std::string> order = WriteFolder(tree, kFiles, 60);
  ASSERT_EQ(order.size(), size_t{kFiles});
  const std::string first = tree.At("Start/A/B/" + order[2]);
  const std::string second = tree.At("Start/A/B/" + order[9]);
  ASSERT_EQ(::unlink(second.c_str()), 0);
  ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
  const std::string audio = ReadFile(first);

  // Held by a look other than this open file's: the look at the later name has its lock.
  std::atomic<bool> waited = false;
  BeforeLock([&](int fd) {
    if (PathOf(fd) != first || waited.exchange(true)) return;
    for (int i = 0; i < 60000 && !HeldElsewhere(first); ++i) ::usleep(1000);
  });
  scan_test::RecordingDisplay display(tree.At("Start"));
  EXPECT_NO_THROW(scan::RunScan(display, tree.At("journal.txt"), scan::WorkAhead::kAlways));
  BeforeLock(nullptr);
  (void)::chdir("/");

  const std::string title = order[2].substr(0, order[2].size() - 4);
  EXPECT_EQ(ReadFile(first), audio + ExpectedTag(title, "A", "B"));
  const std::string journal = tree.Read("journal.txt");
  EXPECT_NE(journal.find("/" + order[2] + "//"), std::string::npos) << journal;
  EXPECT_NE(journal.find("/" + order[9] + "/" + std::string(scan::Journal::kAlreadyTaggedError)),
            std::string::npos)
      << journal;
}

// One file under two names, and the window of looks ahead given up (another program holds a file
// before them) once the look at the earlier name is in it and before the look at the later name
// joins it: at the earlier name's turn, that later look holds the file. The run settles it as a
// run without looks ahead does, the file tagged under the earlier name and found tagged under the
// later, whatever became of the earlier name's own look.
TEST(FaultInjectionTest, ALookAddedAfterTheWindowWasGivenUpDoesNotKeepAnEarlierNameOut) {
  TempTree tree;
  // The held file and the earlier name in the listing's first batch (64 entries), the later name
  // in a batch read only after the window is given up.
  const auto [order, mp3_at] = WriteMixedFolder(tree, 80);
  ASSERT_LT(mp3_at[1], 64u) << "the listing's order does not suit this test";
  const auto later_at =
      std::find_if(mp3_at.begin(), mp3_at.end(), [](size_t i) { return i >= 64; });
  ASSERT_NE(later_at, mp3_at.end()) << "the listing's order does not suit this test";
  const std::string held_name = order[mp3_at[0]];
  const std::string earlier_name = order[mp3_at[1]];
  const std::string later_name = order[*later_at];
  const std::string earlier = tree.At("Start/" + earlier_name);
  const std::string later = tree.At("Start/" + later_name);
  ASSERT_EQ(::unlink(later.c_str()), 0);
  ASSERT_EQ(::link(earlier.c_str(), later.c_str()), 0);
  ASSERT_EQ(Listed(tree.At("Start")), order) << "the link moved the name in the listing";
  const std::string audio = ReadFile(earlier);
  int holder = scan_test::HoldLock(tree.At("Start/" + held_name));
  ASSERT_GE(holder, 0);

  std::mutex mutex;
  std::condition_variable changed;
  int readdirs = 0;
  bool earlier_looked_ahead = false;
  bool given_up = false;
  BeforeReaddir([&] {
    std::unique_lock lock(mutex);
    if (++readdirs == 65) changed.wait_for(lock, kPatience, [&] { return given_up; });
  });
  // The earlier name's look is in the window when it is given up.
  BeforeWindowDrop([&] {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kPatience, [&] { return earlier_looked_ahead; });
  });
  AfterWindowDrop([&] {
    std::lock_guard lock(mutex);
    given_up = true;
    changed.notify_all();
  });
  // The run's own look at the earlier name waits for the later name's look to hold the file.
  const std::thread::id run_thread = std::this_thread::get_id();
  std::atomic<bool> waited = false;
  std::atomic<bool> held_by_later_look = false;
  BeforeLock([&](int fd) {
    if (PathOf(fd) != earlier) return;
    if (std::this_thread::get_id() != run_thread) {
      std::lock_guard lock(mutex);
      earlier_looked_ahead = true;
      changed.notify_all();
      return;
    }
    if (waited.exchange(true)) return;
    for (int i = 0; i < 60000 && !held_by_later_look; ++i) {
      held_by_later_look = HeldElsewhere(earlier);
      if (!held_by_later_look) ::usleep(1000);
    }
  });
  scan_test::RecordingDisplay display(tree.At("Start"));
  EXPECT_NO_THROW(scan::RunScan(display, tree.At("journal.txt"), scan::WorkAhead::kAlways));
  ClearHooks();
  (void)::chdir("/");
  ::close(holder);

  EXPECT_TRUE(held_by_later_look) << "the look at the later name never held the file";
  const std::string now = ReadFile(earlier);
  EXPECT_EQ(now.size(), audio.size() + 128);
  EXPECT_EQ(now.substr(0, audio.size()), audio);
  const std::string journal = tree.Read("journal.txt");
  EXPECT_NE(journal.find("/" + earlier_name + "//"), std::string::npos) << journal;
  EXPECT_NE(
      journal.find("/" + later_name + "/" + std::string(scan::Journal::kAlreadyTaggedError) + "/"),
      std::string::npos)
      << journal;
  EXPECT_NE(journal.find("/" + held_name + "/" + std::string(scan::Journal::kNoAccessError) + "/"),
            std::string::npos)
      << journal;
}

// Where there are no locks, nothing keeps another program from changing a file between its look
// ahead and its turn, and a network file system's cached attributes may not show the change: the
// file's end is read at its turn. Another program appends a tag to a file just before its turn,
// after the look ahead at it: the run finds it tagged, as a run without work ahead does.
TEST(FaultInjectionTest, WithoutLocksAFilesEndIsReadAtItsTurnNotAhead) {
  struct Seen {
    std::vector<std::string> files;
    std::string journal;
  };
  std::map<scan::WorkAhead, Seen> seen;
  for (scan::WorkAhead work_ahead : {scan::WorkAhead::kNever, scan::WorkAhead::kAlways}) {
    SCOPED_TRACE(work_ahead == scan::WorkAhead::kAlways ? "with work ahead" : "without");
    TempTree tree;
    constexpr int kFiles = 20;  // all within the window of looks ahead
    const std::vector<std::string> order = WriteFolder(tree, kFiles, 80);
    ASSERT_EQ(order.size(), size_t{kFiles});
    const std::string changed = tree.At("Start/A/B/" + order[9]);
    const std::string audio = ReadFile(changed);
    const std::string others_tag = ExpectedTag("autre", "x", "y");

    std::mutex mutex;
    std::condition_variable asked;
    bool looked_at = false;  // under mutex: a lock was asked for the changed file
    BeforeLock([&](int fd) {
      if (PathOf(fd) != changed) return;
      std::lock_guard lock(mutex);
      looked_at = true;
      asked.notify_all();
    });
    // The run's own first call on the file is its turn: the look ahead is over by then.
    const std::thread::id run_thread = std::this_thread::get_id();
    std::atomic<bool> appended = false;
    BeforeFileCall([&](Call, int fd) {
      if (std::this_thread::get_id() != run_thread || PathOf(fd) != changed) return;
      if (appended.exchange(true)) return;
      std::ofstream(changed, std::ios::app | std::ios::binary) << others_tag;
    });
    CacheAttributesOf(changed);
    RefuseLocks(ENOLCK);
    scan_test::RecordingDisplay display(tree.At("Start"));
    // At the first repaint, the first file done, the changed file is looked at ahead.
    display.on_repaint = [&] {
      if (display.repaints != 1 || work_ahead != scan::WorkAhead::kAlways) return;
      std::unique_lock lock(mutex);
      if (!asked.wait_for(lock, std::chrono::minutes(1), [&] { return looked_at; })) {
        ADD_FAILURE() << "the file was not looked at ahead";
      }
    };
    EXPECT_NO_THROW(scan::RunScan(display, tree.At("journal.txt"), work_ahead));
    RefuseLocks(0);
    CacheAttributesOf("");
    BeforeFileCall(nullptr);
    BeforeLock(nullptr);
    (void)::chdir("/");

    EXPECT_TRUE(appended);
    EXPECT_EQ(ReadFile(changed), audio + others_tag);
    const std::string journal = tree.Read("journal.txt");
    EXPECT_NE(journal.find("/" + order[9] + "/" + std::string(scan::Journal::kAlreadyTaggedError)),
              std::string::npos)
        << journal;
    Seen& run = seen[work_ahead];
    for (const std::string& name : order) run.files.push_back(tree.Read("Start/A/B/" + name));
    // Told apart by their trees' places alone.
    run.journal = journal;
    for (size_t at; (at = run.journal.find(tree.path())) != std::string::npos;) {
      run.journal.erase(at, tree.path().size());
    }
  }
  EXPECT_TRUE(seen[scan::WorkAhead::kAlways].files == seen[scan::WorkAhead::kNever].files);
  EXPECT_EQ(seen[scan::WorkAhead::kAlways].journal, seen[scan::WorkAhead::kNever].journal);
}

// No file left to open for a look ahead, at a file or a folder (the descriptors held elsewhere at
// that moment): the run opens it itself at its turn, and the run is the one without the fault.
TEST(FaultInjectionTest, ALookAheadWithNoFileLeftToOpenIsLeftToTheRun) {
  // More folders, and files, than the work ahead may hold open at once: whatever it has done by
  // the first repaint, it opens dozens of each after it.
  constexpr int kAlbums = 100;
  struct Case {
    Call call;
    int nth;
  } cases[] = {{Call::kOpen, 1},
               {Call::kOpen, 6},
               {Call::kOpen, 30},
               {Call::kOpendir, 1},
               {Call::kOpendir, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CallName(c.call)) + " " + std::to_string(c.nth));
    TempTree tree;
    for (int album = 0; album < kAlbums; ++album) {
      tree.Write("Start/A/B" + std::to_string(album) + "/t.mp3", AudioBytes(300 + album, album));
    }
    scan_test::RecordingDisplay display(tree.At("Start"));
    // Once the run is under way, its journal and record open: only looks ahead open more.
    display.on_repaint = [&] {
      if (display.repaints == 1) Arm({{c.call, c.nth, Fault::kTooManyOpenFiles}});
    };
    EXPECT_NO_THROW(scan::RunScan(display, tree.At("journal.txt"), scan::WorkAhead::kAlways));
    EXPECT_TRUE(FaultApplied());
    Disarm();
    (void)::chdir("/");
    const std::string journal = tree.Read("journal.txt");
    for (int album = 0; album < kAlbums; ++album) {
      const std::string folder = "B" + std::to_string(album);
      EXPECT_EQ(tree.Read("Start/A/" + folder + "/t.mp3"),
                AudioBytes(300 + album, album) + ExpectedTag("t", "A", folder))
          << folder;
      EXPECT_NE(journal.find("/" + folder + "//t.mp3//"), std::string::npos) << folder;
    }
  }
}

// The default: looks that prove slow, as a network's are, start the work ahead; a local disk's
// start no thread at all.
TEST(FaultInjectionTest, TheWorkAheadStartsWhereLooksAreSlowAndOnlyThere) {
  for (bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "slow looks" : "a local disk");
    TempTree tree;
    for (int i = 0; i < 40; ++i) {
      tree.Write("Start/A/B/" + std::to_string(i) + ".mp3", AudioBytes(300 + i, 40 + i));
    }
    // A millisecond a lock: a network's round trip, where a local disk answers in microseconds.
    if (slow) BeforeLock([](int) { ::usleep(1000); });
    const size_t threads_before = Threads();
    size_t most = 0;
    scan_test::RecordingDisplay display(tree.At("Start"));
    display.on_repaint = [&] { most = std::max(most, Threads()); };
    EXPECT_NO_THROW(scan::RunScan(display, tree.At("journal.txt")));
    BeforeLock(nullptr);
    (void)::chdir("/");
    if (slow) {
      EXPECT_GT(most, threads_before) << "the work ahead did not start";
    } else {
      EXPECT_EQ(most, threads_before) << "threads were started on a local disk";
    }
    EXPECT_EQ(tree.Read("Start/A/B/7.mp3"), AudioBytes(307, 47) + ExpectedTag("7", "A", "B"));
  }
}

// The window of looks ahead is given up while a look in it is under way: waiting for that look,
// the giving up lets the listing add to the window, which moves whatever holds a place in it. The
// listing is held back until the giving up waits, then goes on for a whole batch of entries (the
// fault shows as a use of freed memory under AddressSanitizer: make test-sanitize).
TEST(FaultInjectionTest, TheWindowIsGivenUpWhileTheListingAddsToIt) {
  TempTree tree;
  // The held file is the first MP3 listed, the look under way the next one's; both in the first
  // batch the listing reads (64 entries), early enough that the run has taken few entries off.
  const auto [order, mp3_at] = WriteMixedFolder(tree, 60);
  ASSERT_LT(mp3_at[0], 24u) << "the listing's order does not suit this test";
  ASSERT_LT(mp3_at[1], 60u) << "the listing's order does not suit this test";
  const std::string held = tree.At("Start/" + order[mp3_at[0]]);
  const std::string under_way = tree.At("Start/" + order[mp3_at[1]]);
  int holder = scan_test::HoldLock(held);
  ASSERT_GE(holder, 0);

  std::mutex mutex;
  std::condition_variable changed;
  int readdirs = 0;
  bool look_waits = false;
  bool dropping = false;
  bool listed_on = false;
  BeforeReaddir([&] {
    std::unique_lock lock(mutex);
    ++readdirs;
    if (readdirs == 65) changed.wait_for(lock, kPatience, [&] { return dropping; });
    if (readdirs >= 129) listed_on = true;  // the second batch read, and added to the window
    changed.notify_all();
  });
  BeforeLock([&](int fd) {
    if (PathOf(fd) != under_way) return;
    std::unique_lock lock(mutex);
    look_waits = true;
    changed.notify_all();
    changed.wait_for(lock, kPatience, [&] { return listed_on; });
  });
  BeforeWindowDrop([&] {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kPatience, [&] { return look_waits; });
    dropping = true;
    changed.notify_all();
  });
  TakeWindowDrops();
  scan_test::RecordingDisplay display(tree.At("Start"));
  EXPECT_NO_THROW(scan::RunScan(display, tree.At("journal.txt"), scan::WorkAhead::kAlways));
  ClearHooks();
  (void)::chdir("/");
  ::close(holder);

  EXPECT_TRUE(listed_on) << "the listing was not let on while the window was given up";
  EXPECT_EQ(TakeWindowDrops(), 1);
  EXPECT_EQ(display.Text(scan::Control::kLabel7), std::to_string(kMixedMp3s - 1));
  EXPECT_EQ(tree.Read("Start/" + order[mp3_at[0]]).size(), 300u + std::stoul(order[mp3_at[0]]));
  EXPECT_NE(
      tree.Read("journal.txt")
          .find("/" + order[mp3_at[0]] + "/" + std::string(scan::Journal::kNoAccessError) + "/"),
      std::string::npos);
}

TEST(FaultInjectionTest, WritesThatWriteNothingAreAFullDiskNotAReasonToTryForEver) {
  // A tag's append, the journal's blocks while the run goes, and its last block at the close.
  struct Case {
    const char* what;
    int write;  // the first write that writes nothing
  };
  for (Case c : {Case{"a tag", 2}, Case{"a journal block", 3}, Case{"the last block", 4}}) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    const std::string audio = AudioBytes(600, 12);
    // One file; a name long enough that its line fills the journal's first block.
    const std::string name = std::string(150, 'n') + ".mp3";
    tree.Write("Start/" + name, audio);
    Arm({{Call::kWrite, c.write, Fault::kNothingWritten}});
    Outcome outcome = RunOver(tree);
    Disarm();
    EXPECT_LE(NothingWrittenCount(), 3) << "a write that wrote nothing was tried again and again";
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.code, 112) << "disk full";
    std::string now = tree.Read("Start/" + name);
    EXPECT_TRUE(now == audio || now == audio + ExpectedTag(name.substr(0, 150), "", ""));
  }
}

// Another program changes the file's end at the last moment before the run's lock on it: the end
// looked at is the one under the lock, wherever the open found it. A tag appended then is found
// and none added (read where the open found the end, the file would look untagged); a tag taken
// off then leaves a file changed since its open, which gets none.
TEST(FaultInjectionTest, AFilesEndIsReadUnderItsLock) {
  const std::string audio = AudioBytes(500, 11);
  const std::string others = ExpectedTag("autre", "Programme", "Album");
  struct Case {
    const char* what;
    std::string before;  // the file as the run opens it
    std::string after;   // as the other program leaves it
    std::string outcome;
  };
  for (const Case& c : {Case{"appends a tag", audio, audio + others,
                             std::string(scan::Journal::kAlreadyTaggedError)},
                        Case{"takes its tag off", audio + others, audio,
                             std::string(scan::Journal::kNoAccessError)}}) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.Write("Start/A/B/t.mp3", c.before);
    int acted = 0;
    BeforeLock([&](int fd) {
      std::error_code error;
      const std::string path =
          std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
      if (!path.ends_with(".mp3") || acted++ > 0) return;
      // A process of its own, as another program is.
      pid_t other = ::fork();
      if (other == 0) {
        if (c.after.size() > c.before.size()) {
          std::ofstream(path, std::ios::binary | std::ios::app) << c.after.substr(c.before.size());
        } else {
          ::truncate(path.c_str(), static_cast<off_t>(c.after.size()));
        }
        ::_exit(0);
      }
      ::waitpid(other, nullptr, 0);
    });
    Outcome outcome = RunOver(tree);
    BeforeLock(nullptr);
    ASSERT_EQ(acted, 1) << "the file was never locked";
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(tree.Read("Start/A/B/t.mp3") == c.after) << "a tag added to what the other left";
    EXPECT_NE(tree.Read("journal.txt").find("/t.mp3/" + c.outcome), std::string::npos)
        << tree.Read("journal.txt");
  }
}

// The journal is closed last: its close failing is the run's failure, after every file is done.
TEST(FaultInjectionTest, AJournalWhoseCloseFailsEndsTheRunWithThatError) {
  // The journal's close, and that of the run's record beside it: either failing, the run cannot
  // tell that what it wrote is there.
  for (const char* file : {"/journal.txt", "/.journal.txt.reprise"}) {
    for (auto [fault, code] : {std::pair{Fault::kIo, 1117}, std::pair{Fault::kNoSpace, 112}}) {
      SCOPED_TRACE(std::string(file) + ", " + FaultName(fault));
      TempTree tree;
      Build(tree, Collection());
      FailCloseOf(file, fault);
      Outcome outcome = RunOver(tree);
      FailCloseOf("", fault);
      EXPECT_FALSE(outcome.finished) << "Analyse termin\xC3\xA9"
                                        "e after a failed close";
      EXPECT_EQ(outcome.code, code);
      // Every file was handled and journaled before the close.
      EXPECT_EQ(outcome.mp3s_shown, std::to_string(Collection().size() + 2));
      EXPECT_TRUE(tree.Read("journal.txt").ends_with(scan::Journal::kLineEnd));
    }
  }
}

// A disk slow to take what a run wrote (a USB stick, a disk with much else to write back): the
// end waits for it on a thread beside, the display given its chance to answer all the while, and
// says it is writing out; "Analyse terminée" comes once all is on the disk. Should the last sync
// fail, the run fails, and says what it said while it went.
TEST(FaultInjectionTest, ASlowDiskAtTheEndIsWaitedForWithTheDisplayAnswered) {
  using namespace std::chrono_literals;
  int syncs = 0;
  {
    TempTree tree;
    Build(tree, Collection());
    Arm({});
    ASSERT_TRUE(RunOver(tree).finished);
    Disarm();
    syncs = CallCounts()[static_cast<size_t>(Call::kSync)];
    ASSERT_GT(syncs, 2);
  }
  for (bool last_fails : {false, true}) {
    SCOPED_TRACE(last_fails ? "the last sync fails" : "every sync goes through");
    TempTree tree;
    Build(tree, Collection());
    std::atomic<int> slow_syncs = 0;
    BeforeSync([&] {
      ++slow_syncs;
      std::this_thread::sleep_for(150ms);
    });
    if (last_fails) Arm({{Call::kSync, syncs, Fault::kIo}});
    scan_test::RecordingDisplay display(tree.At("Start"));
    int code = 0;
    try {
      scan::RunScan(display, tree.At("journal.txt"));
    } catch (const scan::EInOutError& e) {
      code = e.code();
    }
    Disarm();
    BeforeSync(nullptr);
    (void)::chdir("/");
    EXPECT_EQ(slow_syncs, syncs);
    EXPECT_EQ(display.writing_out_shown, 1);
    // The end waited at least two slow syncs (the journal's, the file system's), answering
    // every few milliseconds.
    EXPECT_GE(display.waits, 10);
    EXPECT_EQ(display.Text(scan::Control::kLabel5), std::to_string(Collection().size() + 2));
    if (last_fails) {
      EXPECT_EQ(code, 1117);
      EXPECT_EQ(display.Text(scan::Control::kLabel1), scan::kRunningText);
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(display.events.back(),
                "text Label1=Analyse termin\xC3\xA9"
                "e");
    }
    for (const Mp3& f : Collection()) {
      EXPECT_EQ(tree.Read("Start/" + f.dir + f.name), f.tag.empty() ? f.audio + f.tail : f.audio + f.tag)
          << f.name;
    }
    EXPECT_TRUE(tree.Read("journal.txt").ends_with(scan::Journal::kLineEnd));
  }
}

// On a share a write that failed is told at the file's close. Closed on the run's thread or on
// one beside the walk (with the work ahead), the run ends at that file: the journal names the
// files before it and no other, and no file after it keeps a tag.
TEST(FaultInjectionTest, AFileWhoseCloseFailsEndsTheRunThereWithOrWithoutWorkAhead) {
  struct Seen {
    int code = 0;
    std::string journal;
    std::map<std::string, std::string> files;
  };
  auto run = [](scan::WorkAhead work_ahead) {
    TempTree tree;
    for (int t = 0; t < 60; ++t) {
      tree.Write("Start/A/B/t" + std::to_string(t) + ".mp3", AudioBytes(300 + t, t));
    }
    FailCloseOf("/t30.mp3", Fault::kIo);
    scan_test::RecordingDisplay display(tree.At("Start"));
    Seen seen;
    try {
      scan::RunScan(display, tree.At("journal.txt"), work_ahead);
    } catch (const scan::EInOutError& e) {
      seen.code = e.code();
    }
    FailCloseOf("", Fault::kIo);
    (void)::chdir("/");
    seen.journal = tree.Read("journal.txt");
    const std::string folder = tree.At("Start") + "/A/B/";
    for (int t = 0; t < 60; ++t) {
      const std::string name = "t" + std::to_string(t) + ".mp3";
      seen.files[name] = tree.Read("Start/A/B/" + name);
      // Names in the journal are relative to nothing: the tree's own folder differs a run.
      for (size_t at = seen.journal.find(folder); at != std::string::npos;
           at = seen.journal.find(folder, at)) {
        seen.journal.replace(at, folder.size(), "/");
      }
    }
    return seen;
  };
  const Seen alone = run(scan::WorkAhead::kNever);
  const Seen ahead = run(scan::WorkAhead::kAlways);
  for (const Seen* seen : {&alone, &ahead}) {
    SCOPED_TRACE(seen == &alone ? "without work ahead" : "with work ahead");
    EXPECT_EQ(seen->code, 1117);
    // Its folder and name, as the journal says them before looking at a file, and no outcome.
    EXPECT_EQ(seen->journal.substr(seen->journal.rfind(scan::Journal::kLineEnd) + 2), "//t30.mp3/");
    int tagged = 0;
    for (const auto& [name, bytes] : seen->files) {
      const std::string title = name.substr(0, name.size() - 4);
      const bool journaled = seen->journal.find("/" + name + "//") != std::string::npos;
      if (name != "t30.mp3") {
        EXPECT_EQ(bytes.ends_with(ExpectedTag(title, "A", "B")), journaled) << name;
      }
      tagged += journaled ? 1 : 0;
    }
    EXPECT_GT(tagged, 0);
    EXPECT_LT(tagged, 59);
  }
  EXPECT_EQ(ahead.journal, alone.journal);
  EXPECT_EQ(ahead.files, alone.files);
}

// A tag's write stops short, another program appends to the file, and the next write fails: what
// follows our bytes is the other program's, so they are not cut back.
TEST(FaultInjectionTest, AShortWriteIsNotCutBackOverBytesAnotherProgramAppended) {
  const std::string audio = AudioBytes(700, 8);
  const std::string tag = ExpectedTag("t", "A", "B");
  int hit_the_tag = 0;
  for (int write = 1; write <= 5; ++write) {
    SCOPED_TRACE("write #" + std::to_string(write));
    TempTree tree;
    tree.Write("Start/A/B/t.mp3", audio);
    Arm({{Call::kWrite, write, Fault::kShortWriteThenOthersAppend}});
    Outcome outcome = RunOver(tree);
    Disarm();
    const std::string now = tree.Read("Start/A/B/t.mp3");
    // The fault hit the journal, or the run's record before the tag was written.
    if (now == audio + tag || now == audio) continue;
    ++hit_the_tag;
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.code, 112);
    EXPECT_EQ(now, audio + tag.substr(0, tag.size() / 2) + std::string(kOthersBytes));
  }
  EXPECT_EQ(hit_the_tag, 1) << "the tag's write is not among those tried";
}

TEST(FaultInjectionTest, AnAppendCutShortWhoseCutBackFailsIsMendedByTheNextRun) {
  // The tag stops part-way and taking it off fails too: the file keeps the first bytes of its tag
  // until the next run finds them and puts the whole tag in its place. Half a tag is known by its
  // look; a few bytes only by the failed run's record, which must not say its tags are whole.
  int torn_left = 0;
  Tally tally;
  for (Fault short_write : {Fault::kShortWrite, Fault::kFewBytesWritten}) {
  for (int write = 1; write <= 6; ++write) {
    for (int truncate = 1; truncate <= 3; ++truncate) {
      SCOPED_TRACE(std::string(FaultName(short_write)) + ", write #" + std::to_string(write) +
                   ", ftruncate #" + std::to_string(truncate));
      TempTree tree;
      const std::string audio = AudioBytes(700, 7);
      const std::string tag = ExpectedTag("t", "A", "B");
      tree.Write("Start/A/B/t.mp3", audio);
      Arm({{Call::kWrite, write, short_write}, {Call::kFtruncate, truncate, Fault::kIo}});
      Outcome outcome = RunOver(tree);
      Disarm();
      ++tally.cases;
      std::string now = tree.Read("Start/A/B/t.mp3");
      if (now.size() > audio.size() && now.size() < audio.size() + tag.size()) {
        ++torn_left;
        EXPECT_FALSE(outcome.finished);
        EXPECT_EQ(now, audio + tag.substr(0, now.size() - audio.size()));
      }
      Outcome again = RunOver(tree);
      EXPECT_TRUE(again.finished);
      EXPECT_EQ(tree.Read("Start/A/B/t.mp3"), audio + tag);
      if (HasFailure()) return;
    }
  }
  }
  EXPECT_GT(torn_left, 1) << "no combination left a torn tag: the case is not exercised";
}

TEST(FaultInjectionTest, AFileThatLosesItsNameWhileItsTagWaitsGetsNoneWhereTimesDoNotTell) {
  // Another program saves a new file over the name, or takes the file away, after the run looked
  // at it and before its tag goes in. Where the file's change time does not move (coarse times,
  // a share's cached attributes), its link count still tells: the tag would go into a file no
  // longer in the collection while the journal said the name was tagged.
  for (const bool renamed_over : {true, false}) {
    SCOPED_TRACE(renamed_over ? "renamed over" : "removed");
    TempTree tree;
    tree.Write("Start/A/B/t.mp3", AudioBytes(400));
    tree.Write("Start/A/B/u.mp3", AudioBytes(300, 2));
    const std::string saved = AudioBytes(450, 3);
    KeepTimesOf("/Start/A/B/t.mp3");
    scan_test::RecordingDisplay display(tree.At("Start"));
    bool changed = false;
    display.on_repaint = [&] {
      // Both files met: their tags wait for the walk's end.
      if (changed || display.Text(scan::Control::kLabel5) != "2") return;
      changed = true;
      if (renamed_over) {
        tree.Write("Start/A/B/t.new", saved);
        ASSERT_EQ(::rename(tree.At("Start/A/B/t.new").c_str(), tree.At("Start/A/B/t.mp3").c_str()),
                  0);
      } else {
        ASSERT_EQ(::unlink(tree.At("Start/A/B/t.mp3").c_str()), 0);
      }
    };
    EXPECT_NO_THROW(scan::RunScan(display, tree.At("journal.txt")));
    KeepTimesOf("");
    (void)::chdir("/");
    ASSERT_TRUE(changed);
    if (renamed_over) {
      EXPECT_EQ(tree.Read("Start/A/B/t.mp3"), saved) << "the new file is not the run's to tag";
    }
    EXPECT_EQ(tree.Read("Start/A/B/u.mp3"), AudioBytes(300, 2) + ExpectedTag("u", "A", "B"));
    const std::string journal = tree.Read("journal.txt");
    EXPECT_NE(journal.find("/t.mp3/acces fichier/t/A/B\r\n"), std::string::npos) << journal;
    EXPECT_EQ(display.Text(scan::Control::kLabel7), "1");
  }
}

TEST(FaultInjectionTest, TheWorkAheadKeepsToItsShareOfALowOpenFileLimit) {
  // An eighth of the limit for the files looked at ahead, three eighths for those whose tags wait
  // or are being closed: at a limit of 48 the run never has an open refused, where a window of a
  // fixed size would run into the limit and have to give its looks up.
  TempTree tree;
  const std::vector<std::string> order = WriteFolder(tree, 300, 40);
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  struct rlimit low = limit;
  low.rlim_cur = 48;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const int refused_before = TooManyOpenFilesCount();
  scan_test::RecordingDisplay display(tree.At("Start"));
  EXPECT_NO_THROW(scan::RunScan(display, tree.At("journal.txt"), scan::WorkAhead::kAlways));
  const int refused = TooManyOpenFilesCount() - refused_before;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  (void)::chdir("/");
  EXPECT_EQ(refused, 0) << "opens refused for want of descriptors";
  EXPECT_EQ(display.Text(scan::Control::kLabel7), "300");
  for (const std::string& name : order) {
    ASSERT_TRUE(tree.Read("Start/A/B/" + name)
                    .ends_with(ExpectedTag(name.substr(0, name.size() - 4), "A", "B")))
        << name;
  }
}

// Undoes the run of tree's journal as morvane-annuler does: by the record beside it, and by the
// journal's lines where the record does not own them.
void UndoLastRun(const TempTree& tree) {
  class Quiet : public scan::UndoReport {
    void Unreadable(size_t, std::string_view) override {}
    void Done(const std::string&, scan::UndoOutcome, bool) override {}
  } report;
  const std::string journal = tree.Read("journal.txt");
  std::vector<std::string_view> lines = scan::SplitJournalLines(journal);
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());
  std::vector<scan::RecordEntry> entries;
  ASSERT_TRUE(scan::DecodeRecord(tree.Read(".journal.txt.reprise"), entries));
  scan::UndoRun(lines, scan::RecordOwnsJournal(entries), scan::RecordedTags(entries), false,
                report);
  EXPECT_EQ(scan::TakeIoStatus(), 0);
}

TEST(FaultInjectionTest, ARunThatFailsAtItsStartLeavesTheRunBeforeToTheUndo) {
  // The new record is in place, but the journal is still the run before's: its folder's sync
  // failed, or emptying the journal did. The undo takes that run's tags off by its journal, as
  // if the failed run, which touched nothing, had never been.
  const struct {
    const char* name;
    FaultPlan plan;
  } cases[] = {
      {"the record's folder not synced", {Call::kSync, 2, Fault::kIo}},
      {"the journal not emptied", {Call::kFtruncate, 1, Fault::kIo}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::string audio = AudioBytes(500, 8);
    tree.Write("Start/A/B/t.mp3", audio);
    ASSERT_TRUE(RunOver(tree).finished);
    const std::string journal = tree.Read("journal.txt");
    tree.Write("Start/A/B/u.mp3", AudioBytes(600, 9));
    Arm({c.plan});
    const Outcome failed = RunOver(tree);
    Disarm();
    ASSERT_TRUE(FaultApplied());
    EXPECT_FALSE(failed.finished);
    EXPECT_EQ(tree.Read("journal.txt"), journal) << "the run before's journal is left";
    EXPECT_EQ(tree.Read("Start/A/B/u.mp3"), AudioBytes(600, 9)) << "the failed run tagged nothing";
    UndoLastRun(tree);
    EXPECT_EQ(tree.Read("Start/A/B/t.mp3"), audio);
  }
}

}  // namespace
}  // namespace fault_test
