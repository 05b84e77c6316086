// Runs that meet other runs, or end before their time: two at once over one tree, and runs killed
// at random moments followed by a clean one.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scan/record/journal.h"
#include "scan/run/run_scan.h"
#include "scan/system/in_out_error.h"
#include "tests/support/recording_display.h"
#include "tests/support/temp_tree_posix.h"

namespace scan_test {
namespace {

struct Track {
  std::string relative;  // below the tree
  std::string audio;
  std::string tag;
};

// A collection of artists, albums and tracks, none tagged yet.
std::vector<Track> Collection(const TempTree& tree, int artists, int albums, int tracks) {
  std::vector<Track> all;
  for (int a = 0; a < artists; ++a) {
    for (int b = 0; b < albums; ++b) {
      for (int t = 0; t < tracks; ++t) {
        std::string artist = "Artiste " + std::to_string(a);
        std::string album = "Album " + std::to_string(b);
        std::string title = "Piste " + std::to_string(t);
        Track track{"Start/" + artist + "/" + album + "/" + title + ".mp3",
                    AudioBytes(512 + 16 * t, a * 1000 + b * 100 + t + 1),
                    ExpectedTag(title, artist, album)};
        tree.Write(track.relative, track.audio);
        all.push_back(std::move(track));
      }
    }
  }
  return all;
}

// A scan in a child process, started at once or when the parent writes to ready.
pid_t StartRun(const TempTree& tree, const std::string& journal, bool unprivileged, int ready) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (unprivileged && ::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
    ::_exit(250);
  }
  char go;
  if (ready >= 0 && ::read(ready, &go, 1) != 1) ::_exit(252);
  RecordingDisplay display(tree.At("Start"));
  try {
    scan::RunScan(display, journal);
  } catch (const scan::EInOutError& e) {
    ::_exit(e.code() & 0xFF);
  } catch (...) {
    ::_exit(251);
  }
  ::_exit(0);
}

int Wait(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

// The error field of each file's line in a journal, by the file's place in the tree.
std::map<std::string, std::string> ErrorsByFile(const TempTree& tree, const std::string& journal) {
  std::map<std::string, std::string> errors;
  const std::string text = ReadFile(journal);
  const std::vector<std::string_view> lines = scan::SplitJournalLines(text);
  const bool ends_inside_line = !text.ends_with(scan::Journal::kLineEnd);
  for (size_t i = 1; i + (ends_inside_line ? 1 : 0) < lines.size(); ++i) {  // whole file lines
    const std::optional<scan::JournalLine> line = scan::ParseJournalLine(lines[i]);
    if (!line) {
      ADD_FAILURE() << "unreadable line: " << lines[i];
      continue;
    }
    const std::string place = std::string(line->folder) + std::string(line->name);
    errors[place.substr(tree.path().size() + 1)] = line->error;
  }
  return errors;
}

TEST(ConcurrentRunPosixTest, TwoRunsAtOnceTagEachFileExactlyOnce) {
  TempTree tree;
  std::vector<Track> tracks = Collection(tree, 10, 10, 30);  // 3,000 files
  GiveTo(tree, kNobody, kNobody);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Two users, two journals, started at the same moment.
  pid_t first = StartRun(tree, tree.At("journal-1.txt"), true, pipe_fds[0]);
  pid_t second = StartRun(tree, tree.At("journal-2.txt"), false, pipe_fds[0]);
  ASSERT_EQ(::write(pipe_fds[1], "gg", 2), 2);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  EXPECT_EQ(Wait(first), 0);
  EXPECT_EQ(Wait(second), 0);

  std::map<std::string, std::string> one = ErrorsByFile(tree, tree.At("journal-1.txt"));
  std::map<std::string, std::string> two = ErrorsByFile(tree, tree.At("journal-2.txt"));
  int doubled = 0, by_first = 0;
  for (const Track& t : tracks) {
    SCOPED_TRACE(t.relative);
    std::string now = tree.Read(t.relative);
    doubled += now.size() > t.audio.size() + 128;
    EXPECT_EQ(now, t.audio + t.tag);
    // Tagged by one run; the other found the tag or the file held.
    ASSERT_TRUE(one.count(t.relative) && two.count(t.relative));
    EXPECT_EQ((one[t.relative].empty() ? 1 : 0) + (two[t.relative].empty() ? 1 : 0), 1)
        << "first: '" << one[t.relative] << "', second: '" << two[t.relative] << "'";
    by_first += one[t.relative].empty();
    if (HasFailure()) break;
  }
  EXPECT_EQ(doubled, 0);
  std::cout << "two runs at once: " << tracks.size() << " files, " << by_first
            << " tagged by the first, " << tracks.size() - by_first << " by the second\n";
}

TEST(ConcurrentRunPosixTest, RunsKilledAtRandomMomentsLeaveNothingAWholeRunCannotMend) {
  TempTree tree;
  std::vector<Track> tracks = Collection(tree, 8, 8, 40);  // 2,560 files

  // How long a whole run takes here, on a copy of the same shape once tagged: most rounds run
  // over files an earlier round tagged, and a run that tags waits besides for its tags to reach
  // the disk.
  std::chrono::microseconds whole;
  {
    TempTree copy;
    Collection(copy, 8, 8, 40);
    ASSERT_EQ(Wait(StartRun(copy, copy.At("journal.txt"), false, -1)), 0);
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(StartRun(copy, copy.At("journal.txt"), false, -1)), 0);
    whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                  started);
  }

  // Each kill comes a little later in the run than the one before, so that together they stop
  // runs all along the walk, in the middle of files not yet tagged.
  constexpr int kKills = 40;
  std::mt19937 random(20261215);
  int killed = 0, torn_seen = 0;
  for (int round = 0; round < kKills; ++round) {
    const int signal = round % 4 == 3 ? SIGTERM : SIGKILL;
    // Stay within most of a run.
    auto slice = whole * 3 / 4 / kKills;
    auto delay = slice * round + std::chrono::microseconds(random() % (slice.count() + 1));
    // Whatever journal a round finds is then its own run's, not one a killed run left.
    std::filesystem::remove(tree.At("journal.txt"));
    pid_t pid = StartRun(tree, tree.At("journal.txt"), false, -1);
    std::this_thread::sleep_for(delay);
    ::kill(pid, signal);
    int status = Wait(pid);
    killed += WIFSIGNALED(status);
    if (WIFSIGNALED(status) && signal == SIGTERM) {
      // Asked to end, the run finishes its file and writes its journal out whole; asked before it
      // has made one, it has none.
      const bool made = std::filesystem::exists(tree.At("journal.txt"));
      std::string journal = made ? tree.Read("journal.txt") : "";
      EXPECT_TRUE(journal.empty() || journal.ends_with("\r\n")) << "round " << round;
    }
    for (const Track& t : tracks) {
      size_t size = std::filesystem::file_size(tree.At(t.relative));
      torn_seen += size != t.audio.size() && size != t.audio.size() + 128;
    }
  }

  RecordingDisplay display(tree.At("Start"));
  scan::RunScan(display, tree.At("journal.txt"));
  int damaged = 0;
  for (const Track& t : tracks) {
    std::string now = tree.Read(t.relative);
    if (now != t.audio + t.tag) {
      ++damaged;
      ADD_FAILURE() << t.relative << ": " << t.audio.size() << " -> " << now.size() << " bytes";
    }
  }
  EXPECT_GE(killed, kKills / 4) << "too few runs were stopped for this test to mean something";
  std::cout << "killed runs: " << killed << " of " << kKills << " (whole run " << whole.count()
            << " us), torn endings seen between runs: " << torn_seen << ", files checked "
            << tracks.size() << ", damaged " << damaged << "\n";
}

}  // namespace
}  // namespace scan_test
