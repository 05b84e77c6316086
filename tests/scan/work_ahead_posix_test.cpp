// The work ahead of the run's thread changes nothing anyone can see: the same tree run with and
// without it gives the same display, journal and files, also when a file ends the run, when the
// run is asked to end, and when one file has several names.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "scan/run_scan.h"
#include "tests/scan/scan_fixture.h"
#include "tests/support/temp_tree_posix.h"

namespace scan_test {
namespace {

using scan::WorkAhead;

// A run's whole visible result.
struct Seen {
  int code = 0;
  std::vector<std::string> events;
  std::string journal;
  std::map<std::string, std::string> files;
};

size_t OpenDescriptors() {
  size_t count = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  while (fds != nullptr && ::readdir(fds) != nullptr) ++count;
  if (fds != nullptr) ::closedir(fds);
  return count;
}

class WorkAheadTest : public ScanTest {
 protected:
  // Writes a file and remembers its bytes, to be put back between runs.
  void Put(const std::string& relative, const std::string& bytes) {
    tree_.Write(relative, bytes);
    original_[relative] = bytes;
  }

  // Puts every file's first bytes back in place: same files, same folders, so the folders list
  // in the same order for the next run.
  void Restore() {
    for (const auto& [relative, bytes] : original_) {
      std::ofstream(tree_.At(relative), std::ios::binary | std::ios::trunc) << bytes;
    }
  }

  Seen RunWith(WorkAhead work_ahead) {
    Restore();
    Seen seen;
    RecordingDisplay display(start());
    seen.code = FailureCode([&] { scan::RunScan(display, journal_path(), work_ahead); });
    (void)::chdir("/");
    seen.events = display.events;
    seen.journal = tree_.Read("id3journal.txt");
    for (const auto& [relative, bytes] : original_) seen.files[relative] = tree_.Read(relative);
    return seen;
  }

  // Albums enough to cross many folders, each with more files than there are looking threads.
  void Collection(int artists, int albums, int tracks) {
    for (int a = 0; a < artists; ++a) {
      for (int b = 0; b < albums; ++b) {
        for (int t = 0; t < tracks; ++t) {
          std::string dir = "Start/Artiste " + std::to_string(a) + "/Album " + std::to_string(b);
          Put(dir + "/" + std::to_string(t) + ".mp3", AudioBytes(200 + 37 * t, a * 100 + t));
        }
      }
    }
  }

  std::map<std::string, std::string> original_;
};

void ExpectSameRun(const Seen& alone, const Seen& ahead) {
  EXPECT_EQ(ahead.code, alone.code);
  EXPECT_EQ(ahead.journal, alone.journal);
  EXPECT_EQ(ahead.events, alone.events) << "the display was not told the same things in order";
  for (const auto& [relative, bytes] : alone.files) {
    EXPECT_EQ(ahead.files.at(relative), bytes) << relative;
  }
}

TEST_F(WorkAheadTest, EveryKindOfEntryGivesTheSameRun) {
  Collection(4, 3, 20);
  Put("Start/top.mp3", AudioBytes(300, 1));
  Put("Start/Solo/one.mp3", AudioBytes(400, 2));
  Put("Start/Mixte/Album/tagged.mp3", AudioBytes(500, 3) + ExpectedTag("old", "x", "y"));
  Put("Start/Mixte/Album/torn.mp3",
      AudioBytes(600, 4) + ExpectedTag("torn", "Mixte", "Album").substr(0, 40));
  Put("Start/Mixte/Album/notes.txt", "not an mp3");
  Put("Start/Mixte/Album/held.mp3", AudioBytes(450, 5));
  Put("Start/a/b/c/d/e/f/deep.mp3", AudioBytes(350, 6));
  tree_.MakeDir("Start/Mixte/Album/folder.mp3");
  tree_.MakeDir("Start/Empty");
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

TEST_F(WorkAheadTest, AFileThatEndsTheRunEndsItAtTheSameFileAndLeavesNothingOpenAhead) {
  Collection(3, 2, 15);
  // Shorter than a tag: looking at its end fails, and the run ends there.
  Put("Start/Artiste 1/Album 0/short.mp3", "too short");
  const size_t descriptors = OpenDescriptors();

  Seen alone = RunWith(WorkAhead::kNever);
  Seen ahead = RunWith(WorkAhead::kAlways);

  EXPECT_EQ(alone.code, 131);
  ExpectSameRun(alone, ahead);
  EXPECT_EQ(OpenDescriptors(), descriptors) << "files opened ahead were left open";
  int untouched = 0;
  for (const auto& [relative, bytes] : ahead.files) {
    EXPECT_TRUE(CanLock(tree_.At(relative))) << relative << " is still locked";
    if (bytes == original_[relative]) ++untouched;
  }
  EXPECT_GT(untouched, 1) << "files after the short one were written";
}

TEST_F(WorkAheadTest, ARunAskedToEndWithWorkAheadLeavesAJournalThatIsExactlyTrue) {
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
