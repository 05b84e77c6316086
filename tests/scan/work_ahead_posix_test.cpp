// The work ahead of the run's thread with what only POSIX systems have: links, FIFOs, a file under
// several names, a lock held by another program, descriptors, a signal asking the run to end.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scan/run/run_scan.h"
#include "tests/scan/work_ahead_fixture.h"
#include "tests/support/temp_tree_posix.h"

namespace scan_test {
namespace {

size_t OpenDescriptors() {
  size_t count = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  while (fds != nullptr && ::readdir(fds) != nullptr) ++count;
  if (fds != nullptr) ::closedir(fds);
  return count;
}

class WorkAheadPosixTest : public WorkAheadFixture {
 protected:
  // A run with the work ahead forced on, in a child under a resource limit (as nobody when
  // unprivileged), must be alone's: display, journal and every file.
  void ExpectSameRunUnder(int resource, rlim_t value, bool unprivileged, const Seen& alone) {
    Restore();
    if (unprivileged) GiveTo(tree_, kNobody, kNobody);
    auto run = [&] {
      struct rlimit limit = {value, value};
      if (::setrlimit(resource, &limit) != 0) return 200;
      RecordingDisplay display(start());
      int failure =
          FailureCode([&] { scan::RunScan(display, journal_path(), WorkAhead::kAlways); });
      if (failure != 0) return failure < 200 ? failure : 201;
      return display.events == alone.events ? 0 : 202;
    };
    const int code = unprivileged ? RunInUnprivilegedChild(run) : RunInChild(run);
    EXPECT_EQ(code, 0) << "200: no limit set, 202: the display differs, else the run's error";
    EXPECT_TRUE(tree_.Read("id3journal.txt") == alone.journal) << "the journals differ";
    for (const auto& [relative, bytes] : alone.files) {
      EXPECT_TRUE(tree_.Read(relative) == bytes) << relative << " is not as a run leaves it";
    }
  }
};

TEST_F(WorkAheadPosixTest, LinksFifosAHeldFileAndAFileUnderSeveralNamesGiveTheSameRun) {
  Collection(4, 3, 20);
  EveryOutcome();
  Put("Start/Mixte/Album/held.mp3", AudioBytes(450, 5));
  Put("outside/target.mp3", AudioBytes(250, 9));
  ASSERT_EQ(::symlink(tree_.At("outside/target.mp3").c_str(),
                      tree_.At("Start/Mixte/Album/link.mp3").c_str()),
            0);
  ASSERT_EQ(::mkfifo(tree_.At("Start/Mixte/Album/pipe.mp3").c_str(), 0666), 0);
  // One file under six names: the first name met is tagged, the others find its tag.
  Put("Start/Mixte/Album/same0.mp3", AudioBytes(700, 7));
  for (int i = 1; i < 6; ++i) {
    ASSERT_EQ(::link(tree_.At("Start/Mixte/Album/same0.mp3").c_str(),
                     tree_.At("Start/Mixte/Album/same" + std::to_string(i) + ".mp3").c_str()),
              0);
  }
  // Links to a folder walked already and to the start folder: neither is walked again.
  Symlink(tree_, tree_.At("Start/Artiste 1"), "Start/Encore");
  Symlink(tree_, tree_.At("Start"), "Start/Mixte/Retour");
  int held = HoldLock(tree_.At("Start/Mixte/Album/held.mp3"));
  ASSERT_GE(held, 0);

  Seen alone = RunWith(WorkAhead::kNever);
  Seen ahead = RunWith(WorkAhead::kAlways);
  ::close(held);

  ASSERT_EQ(alone.code, 0);
  ExpectSameRun(alone, ahead);
  // The run did what it should, so the comparison compares something.
  EXPECT_EQ(ahead.files["Start/Mixte/Album/held.mp3"], AudioBytes(450, 5));
  size_t tagged_names = 0;
  for (size_t at = ahead.journal.find(".mp3//same"); at != std::string::npos;
       at = ahead.journal.find(".mp3//same", at + 1)) {
    ++tagged_names;
  }
  EXPECT_EQ(tagged_names, 1u) << "one name of the file is journaled as tagged";
  int tagged_once = 0;
  for (const auto& [relative, bytes] : ahead.files) {
    if (relative.find("/same") != std::string::npos) {
      EXPECT_EQ(bytes.size(), 700u + 128u) << relative << ": one tag, whichever name came first";
    }
    if (relative.starts_with("Start/Artiste ") && bytes.size() > 128 &&
        bytes.substr(bytes.size() - 128, 3) == "TAG") {
      ++tagged_once;
    }
  }
  EXPECT_EQ(tagged_once, 4 * 3 * 20);
}

TEST_F(WorkAheadPosixTest, FilesOpenedAheadStayWithinTheirBound) {
  Collection(1, 1, 300);
  size_t most = 0;
  RecordingDisplay display(start());
  display.on_repaint = [&] {
    if (display.repaints != 1) return;
    // The run waits here while the looks ahead go on: they stop at their bound, whatever the wait.
    for (int i = 0; i < 200; ++i) {
      ::usleep(1000);
      most = std::max(most, OpenDescriptors());
    }
  };
  const size_t before = OpenDescriptors();
  EXPECT_EQ(FailureCode([&] { scan::RunScan(display, journal_path(), WorkAhead::kAlways); }), 0);
  // 48 files ahead; beside them the journal, the run's record, the folders listed, the file in
  // hand and the one waiting for its tag.
  EXPECT_LE(most, before + 48 + 8);
  EXPECT_GT(most, before + 8) << "nothing was looked at ahead";
}

TEST_F(WorkAheadPosixTest, FilesAnotherProgramChangesAfterTheirLookAheadAreTakenAsTheyAreNow) {
  // Players, tag editors and sync clients ignore the run's lock. Early in the run another program
  // changes every file, those the looks ahead have read among them: the run does what a run
  // without them does, file for file, and never tags a file twice or cuts bytes it did not read.
  const std::string album = "Start/Artiste/Album/";
  // Outside the walk, so that both runs list the same entries.
  auto AsideOf = [&](const std::string& path) {
    return tree_.At("aside/" + path.substr(path.rfind('/') + 1));
  };
  struct Case {
    const char* name;
    bool torn;  // the files end in the start of the tag the run writes, as a cut run leaves them
    std::function<void(const std::string& path)> change;
  } cases[] = {
      {"appends a tag of its own", false,
       [](const std::string& path) {
         std::ofstream(path, std::ios::app | std::ios::binary) << ExpectedTag("autre", "x", "y");
       }},
      {"saves the file anew under its name", false,
       [](const std::string& path) {
         std::ofstream(path + ".new", std::ios::binary) << AudioBytes(333, 8);
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       }},
      {"moves the file aside and saves a new one under its name", false,
       [&](const std::string& path) {
         const std::string aside = AsideOf(path);
         ASSERT_EQ(::rename(path.c_str(), aside.c_str()), 0);
         std::ofstream(path, std::ios::binary) << AudioBytes(444, 9);
       }},
      {"appends bytes after a torn tag", true,
       [](const std::string& path) {
         std::ofstream(path, std::ios::app | std::ios::binary) << std::string(100, 'z');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tree_.At("Start"));
    std::filesystem::remove_all(tree_.At("aside"));
    tree_.MakeDir("Start");
    tree_.MakeDir("aside");
    original_.clear();
    for (int t = 0; t < 70; ++t) {
      const std::string title = std::to_string(t);
      std::string bytes = AudioBytes(200 + 11 * t, t);
      if (c.torn) bytes += ExpectedTag(title, "Artiste", "Album").substr(0, 50);
      Put(album + title + ".mp3", bytes);
    }
    settle_ = true;
    // The change is meant for files whose tags have not gone in yet. On a machine so busy that
    // the run's record was written before the third repaint (a quarter of a second), a tag may
    // be in before it; the runs then differ by when they were made, not by what they do, and
    // they are made again.
    bool tagged_before_change = false;
    during_run_ = [&](int repaints) {
      if (repaints != 3) return;
      for (const auto& [relative, bytes] : original_) {
        if (tree_.Read(relative) != bytes) tagged_before_change = true;
        c.change(tree_.At(relative));
      }
    };
    Seen alone;
    Seen ahead;
    for (int attempt = 0; attempt < 5; ++attempt) {
      tagged_before_change = false;
      alone = RunWith(WorkAhead::kNever);
      ahead = RunWith(WorkAhead::kAlways);
      if (!tagged_before_change) break;
    }
    ASSERT_FALSE(tagged_before_change) << "the change never came before the first tag";
    during_run_ = nullptr;
    settle_ = false;

    ASSERT_EQ(alone.code, 0);
    // What each run wrote and journaled; not the repaints: a file found changed when its tag was
    // to go in repaints the counters then, and when that is depends on when the record was synced.
    EXPECT_EQ(ahead.code, alone.code);
    EXPECT_EQ(ahead.journal, alone.journal);
    for (const auto& [relative, bytes] : alone.files) {
      EXPECT_TRUE(ahead.files.at(relative) == bytes) << relative;
    }
    for (const auto& [relative, bytes] : ahead.files) {
      if (std::filesystem::exists(AsideOf(relative))) {
        EXPECT_EQ(ReadFile(AsideOf(relative)), original_.at(relative)) << "the file moved aside";
      }
      const std::string title = relative.substr(album.size(), relative.size() - album.size() - 4);
      const bool tagged = ahead.journal.find("/" + title + ".mp3//") != std::string::npos;
      ASSERT_GT(bytes.size(), 256u);
      EXPECT_FALSE(bytes.substr(bytes.size() - 256, 3) == "TAG" &&
                   bytes.substr(bytes.size() - 128, 3) == "TAG")
          << relative << " has two tags";
      EXPECT_EQ(bytes.ends_with(ExpectedTag(title, "Artiste", "Album")), tagged)
          << relative << ": journaled as tagged exactly when it ends in the run's tag";
      if (c.torn) {
        EXPECT_NE(bytes.find(std::string(100, 'z')), std::string::npos) << relative;
      }
    }
  }
}

TEST_F(WorkAheadPosixTest, ARunThatEndsOnAFileLeavesNothingOpenAhead) {
  Collection(3, 2, 15);
  Put("Start/Artiste 1/Album 0/short.mp3", "too short");
  const size_t descriptors = OpenDescriptors();
  Seen ahead = RunWith(WorkAhead::kAlways);
  EXPECT_EQ(ahead.code, 131);
  EXPECT_EQ(OpenDescriptors(), descriptors) << "files opened ahead were left open";
}

TEST_F(WorkAheadPosixTest, WithoutThreadsToBeHadTheRunGoesOnFileAfterFile) {
  Collection(2, 2, 10);
  EveryOutcome();
  Seen alone = RunWith(WorkAhead::kNever);
  // Unprivileged, with no process left to its user, or only a few threads' worth: the threads
  // started before one was refused must end with the work ahead given up.
  for (rlim_t processes : {rlim_t{0}, rlim_t{4}}) {
    SCOPED_TRACE("process limit " + std::to_string(processes));
    ExpectSameRunUnder(RLIMIT_NPROC, processes, true, alone);
  }
}

TEST_F(WorkAheadPosixTest, ALowOpenFileLimitGivesTheSameRun) {
  // Many small folders: the folders and files met ahead would soon hold every descriptor a low
  // limit allows.
  Collection(6, 6, 5);
  EveryOutcome();
  Seen alone = RunWith(WorkAhead::kNever);
  ASSERT_EQ(alone.code, 0);
  for (rlim_t files : {rlim_t{32}, rlim_t{48}}) {
    SCOPED_TRACE("open-file limit " + std::to_string(files));
    ExpectSameRunUnder(RLIMIT_NOFILE, files, false, alone);
  }
}

TEST_F(WorkAheadPosixTest, ARunAskedToEndWithWorkAheadLeavesAJournalThatIsExactlyTrue) {
  Collection(2, 2, 30);
  for (int at_repaint : {5, 40, 90}) {
    SCOPED_TRACE("asked to end at repaint " + std::to_string(at_repaint));
    Restore();
    int status = ChildWaitStatus([&] {
      RecordingDisplay display(start());
      display.on_repaint = [&] {
        if (display.repaints == at_repaint) ::kill(::getpid(), SIGTERM);
      };
      scan::RunScan(display, journal_path(), WorkAhead::kAlways);
      return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    std::string journal = tree_.Read("id3journal.txt");
    ASSERT_TRUE(journal.ends_with("\r\n"));
    std::map<std::string, std::string> error_of;  // file name -> its line's error field
    for (const std::string& line : JournalTextLines(journal)) {
      std::optional<scan::JournalLine> parsed = scan::ParseJournalLine(line);
      if (parsed) error_of[std::string(parsed->folder) + std::string(parsed->name)] = parsed->error;
    }
    EXPECT_GT(error_of.size(), 0u);
    EXPECT_LT(error_of.size(), original_.size()) << "the run did not stop early";
    for (const auto& [relative, bytes] : original_) {
      std::string now = tree_.Read(relative);
      auto named = error_of.find(tree_.At(relative));
      bool tagged = now.size() == bytes.size() + 128;
      EXPECT_TRUE(now == bytes || tagged) << relative;
      EXPECT_EQ(tagged, named != error_of.end() && named->second.empty())
          << relative << ": the journal must name exactly the files tagged";
    }
  }
}

}  // namespace
}  // namespace scan_test
