// morvane-analyse over a real network file system: an sshfs mount with a 1 ms round trip
// (netbed), held against a run over a local tree built the same way. Both trees are written in
// the same order on the same file system, so both walks meet the entries in the same order.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/journal_lines.h"
#include "tests/support/program_run_posix.h"
#include "tests/support/temp_tree.h"
#include "tests/support/temp_tree_posix.h"

namespace network_test {
namespace {

namespace fs = std::filesystem;
using scan_test::AudioBytes;
using scan_test::ExpectedTag;
using scan_test::ProgramResult;
using scan_test::ReadFile;
using scan_test::TempTree;

constexpr int kCannotMount = 77;     // netbed: no FUSE here
constexpr int kNoPrivateHome = 200;  // no mount namespace for the command's home

// The share, mounted while the object lives: netbed holds it until its standard input closes.
class Share {
 public:
  Share(const std::string& served, const std::string& mountpoint, const std::string& errors) {
    int to_bed[2], from_bed[2];
    if (::pipe2(to_bed, O_CLOEXEC) != 0 || ::pipe2(from_bed, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_bed[0], STDIN_FILENO);
      ::dup2(from_bed[1], STDOUT_FILENO);
      int err_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err_fd, STDERR_FILENO);
      ::execl(NETBED, NETBED, "--proxy", LATENCY_PROXY, "--rtt", "1", served.c_str(),
              mountpoint.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(to_bed[0]);
    ::close(from_bed[1]);
    stdin_ = to_bed[1];
    std::string line;
    char c;
    while (::read(from_bed[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(from_bed[0]);
    ready_ = line.starts_with("netbed: ready");
    if (!ready_) Stop();
  }
  ~Share() { Stop(); }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;

  bool ready() const { return ready_; }
  int exit_status() const { return exit_status_; }

 private:
  void Stop() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) {
      exit_status_ = WEXITSTATUS(status);
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  bool ready_ = false;
  int exit_status_ = -1;
};

// Every entry below a folder, by relative path: a file's bytes and permission bits, a link's
// target, a folder's mark.
std::map<std::string, std::string> Snapshot(const std::string& top) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const std::string relative = fs::relative(entry.path(), top).string();
    if (entry.is_symlink()) {
      entries[relative] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[relative] = "folder";
    } else {
      struct stat st;
      ::stat(entry.path().c_str(), &st);
      entries[relative] = std::to_string(st.st_mode & 07777) + " " + ReadFile(entry.path());
    }
  }
  return entries;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Journals compared line by line, so that a difference shows as the first lines that differ.
void ExpectSameJournal(const std::string& share, const std::string& local) {
  const auto share_lines = scan_test::JournalTextLines(share);
  const auto local_lines = scan_test::JournalTextLines(local);
  size_t i = 0;
  while (i < share_lines.size() && i < local_lines.size() && share_lines[i] == local_lines[i]) ++i;
  if (i < share_lines.size() || i < local_lines.size()) {
    ADD_FAILURE() << "journals differ from line " << i + 1
                  << ":\n  share: " << (i < share_lines.size() ? share_lines[i] : "(ended)")
                  << "\n  local: " << (i < local_lines.size() ? local_lines[i] : "(ended)");
  }
  EXPECT_EQ(share.size(), local.size());  // the final line break too
}

// One tree, written the same way each time it is asked for.
using Planter = std::function<void(const TempTree&)>;

class ShareTest : public ::testing::Test {
 protected:
  struct Runs {
    ProgramResult local, share;
    std::string local_journal, share_journal;  // the share's with its path prefix made local
  };

  // The same tree planted twice: morvane-analyse over one through the share, over the other
  // directly. Empty runs when the share cannot be mounted here (the test is then skipped).
  std::optional<Runs> RunBoth(const Planter& plant) {
    plant(served_);
    plant(local_);
    Runs runs;
    {
      Share share(served_.path(), mount_.path(), scratch_.At("netbed.err"));
      if (!share.ready()) {
        const std::string why = ReadFile(scratch_.At("netbed.err"));
        if (share.exit_status() == kCannotMount) {
          skip_reason_ = why;
          return std::nullopt;
        }
        ADD_FAILURE() << "netbed exit status " << share.exit_status() << ": " << why;
        return std::nullopt;
      }
      runs.share = Analyse(mount_.At("Start"), share_home_);
    }
    runs.local = Analyse(local_.At("Start"), local_home_);
    if (runs.share.status == kNoPrivateHome || runs.local.status == kNoPrivateHome) {
      skip_reason_ = "no mount namespace here to give the command a home of its own";
      return std::nullopt;
    }
    runs.local_journal = local_home_.Read("id3journal.txt");
    runs.share_journal =
        Replace(share_home_.Read("id3journal.txt"), mount_.path() + "/", local_.path() + "/");
    return runs;
  }

  // The journal goes to the home the user database gives: one of the test's own, mounted over it
  // for the command alone.
  ProgramResult Analyse(const std::string& start, const TempTree& home) {
    return scan_test::RunProgram({MORVANE_ANALYSE, start}, [&] {
      if (!scan_test::MountPrivateHome(home.path())) ::_exit(kNoPrivateHome);
    });
  }

  // The entries that differ, each named once: a whole tree's bytes are too long to print.
  void ExpectSameTrees() {
    const auto share = Snapshot(served_.path()), local = Snapshot(local_.path());
    std::vector<std::string> differing;
    for (const auto& [path, what] : local) {
      auto found = share.find(path);
      if (found == share.end()) {
        differing.push_back(path + ": not on the share");
      } else if (found->second != what) {
        differing.push_back(path + ": " + std::to_string(found->second.size()) +
                            " bytes described on the share, " + std::to_string(what.size()) +
                            " locally");
      }
    }
    for (const auto& [path, what] : share) {
      if (!local.contains(path)) differing.push_back(path + ": only on the share");
    }
    EXPECT_EQ(differing, std::vector<std::string>{});
    EXPECT_GT(local.size(), 0u);
  }

  TempTree scratch_, served_, local_, share_home_, local_home_;
  // Declared after served_: the mount is gone before the trees are removed.
  TempTree mount_;
  std::string skip_reason_;
};

#define RUN_BOTH_OR_SKIP(runs, plant)                        \
  auto runs = RunBoth(plant);                                \
  if (!runs) {                                               \
    if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_; \
    return;                                                  \
  }

// A few hundred tracks, a tenth already tagged, and the odd entries a collection holds.
void PlantCollection(const TempTree& tree) {
  const char* artists[] = {"Beyonc\xC3\xA9",
                           "\xC3\x89"
                           "dith Piaf",
                           "Sigur R\xC3\xB3s",
                           "\xD0\x94\xD0\xB5\xD0\xBB\xD1\x8C\xD1\x84\xD0\xB8\xD0\xBD"};
  const char* albums[] = {"Premier \xC3\xA9t\xC3\xA9", "L'\xC3\xA9t\xC3\xA9 \"live\"",
                          "Ballade pour une tr\xC3\xA8s longue nuit d'hiver", "Fin"};
  unsigned seed = 1;
  for (const char* artist : artists) {
    for (const char* album : albums) {
      for (int track = 1; track <= 18; ++track) {
        const std::string title = std::to_string(track) + " - D\xC3\xA9j\xC3\xA0 vu";
        std::string bytes = AudioBytes(300 + seed * 7 % 900, seed);
        if (seed % 10 == 0) bytes += ExpectedTag("before", "someone", "else");
        tree.Write(std::string("Start/") + artist + "/" + album + "/" + title + ".mp3", bytes);
        ++seed;
      }
    }
  }
  tree.Write("Start/top level.mp3", AudioBytes(500, 901));
  tree.Write("Start/Solo/seul.mp3", AudioBytes(600, 902));
  tree.Write("Start/.cach\xC3\xA9/cach\xC3\xA9.mp3", AudioBytes(700, 903));
  // Ends a run stopped in the middle of a tag left: cut and written whole; a shorter ending
  // could be audio and stays.
  tree.Write("Start/Odd/Torn/torn 8.mp3",
             AudioBytes(800, 904) + ExpectedTag("torn 8", "Odd", "Torn").substr(0, 8));
  tree.Write("Start/Odd/Torn/torn 127.mp3",
             AudioBytes(800, 905) + ExpectedTag("torn 127", "Odd", "Torn").substr(0, 127));
  tree.Write("Start/Odd/Torn/torn 5.mp3",
             AudioBytes(800, 906) + ExpectedTag("torn 5", "Odd", "Torn").substr(0, 5));
  tree.Write("Start/Odd/Torn/notes.txt", "pas une piste");
  tree.Write("Start/Odd/Torn/FORT.MP3", AudioBytes(400, 907));
  tree.Write("Start/Odd/dossier.mp3/dedans.mp3", AudioBytes(400, 908));
  // A link to a folder is left out: sshfs here answers every readlink with EPERM, so the walk
  // over the share cannot follow one where a local walk does.
  scan_test::Symlink(tree, "torn 8.mp3", "Start/Odd/Torn/lien.mp3");
}

TEST_F(ShareTest, RunOverTheShareLeavesWhatALocalRunLeaves) {
  RUN_BOTH_OR_SKIP(runs, PlantCollection);
  ASSERT_EQ(runs->local.status, 0) << runs->local.err;
  // The local run did the work the comparison stands on.
  EXPECT_EQ(local_.Read("Start/Odd/Torn/torn 8.mp3"),
            AudioBytes(800, 904) + ExpectedTag("torn 8", "Odd", "Torn"));
  EXPECT_EQ(scan_test::JournalTextLines(runs->local_journal).size(), 1u + 288 + 8);

  EXPECT_EQ(runs->share.status, runs->local.status) << runs->share.err;
  EXPECT_EQ(runs->share.out, runs->local.out);
  EXPECT_EQ(runs->share.err, runs->local.err);
  ExpectSameJournal(runs->share_journal, runs->local_journal);
  ExpectSameTrees();
}

TEST_F(ShareTest, AFailedCheckOnTheShareEndsTheRunAtTheSameFile) {
  struct Case {
    const char* name;
    Planter plant_failing;  // writes Start/.../x.mp3, the file that ends the run
    const char* error;
  } cases[] = {
      {"shorter than a tag",
       [](const TempTree& t) {
         t.Write("Start/Un/x.mp3", AudioBytes(100, 1));
         t.Write("Start/Deux/x.mp3", AudioBytes(100, 2));
       },
       "Erreur E/S 131."},
      {"read-only",
       [](const TempTree& t) {
         for (const char* path : {"Start/Un/x.mp3", "Start/Deux/x.mp3"}) {
           t.Write(path, AudioBytes(400, 3));
           t.SetReadOnly(path);
         }
       },
       "Acc\xC3\xA8s au fichier refus\xC3\xA9."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two folders alike, each with the failing file and more tracks below: whichever the walk
    // meets first, the other is never reached.
    Planter plant = [&](const TempTree& t) {
      for (const char* top : {"Start/Un", "Start/Deux"}) {
        for (int i = 0; i < 10; ++i) {
          t.Write(std::string(top) + "/Plus/" + std::to_string(i) + ".mp3",
                  AudioBytes(300 + i, 10 + i));
        }
      }
      c.plant_failing(t);
    };
    RUN_BOTH_OR_SKIP(runs, plant);
    ASSERT_EQ(runs->local.status, 1);
    EXPECT_EQ(runs->local.err, std::string(c.error) + "\n");
    const auto lines = scan_test::JournalTextLines(runs->local_journal);
    ASSERT_GT(lines.size(), 1u);
    EXPECT_TRUE(lines.back().ends_with("/x.mp3/")) << lines.back();
    EXPECT_LT(lines.size(), 1u + 21) << "the run reached the second folder";

    EXPECT_EQ(runs->share.status, runs->local.status);
    EXPECT_EQ(runs->share.err, runs->local.err);
    EXPECT_EQ(runs->share.out, runs->local.out);
    ExpectSameJournal(runs->share_journal, runs->local_journal);
    ExpectSameTrees();
    // The next case starts from empty trees.
    for (TempTree* tree : {&served_, &local_}) {
      for (const char* top : {"Start/Un", "Start/Deux"}) {
        ::chmod(tree->At(std::string(top) + "/x.mp3").c_str(), 0644);
      }
      fs::remove_all(tree->At("Start"));
    }
  }
}

}  // namespace
}  // namespace network_test
