// morvane-analyse and morvane-annuler run as a user runs them, over real temporary trees. The
// journal they keep by default lies in the home directory: those runs get a home of their own, a
// temporary folder mounted over the real one in a mount namespace, so no test touches the real
// home.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "scan/record/journal.h"
#include "scan/run/run_scan.h"
#include "tests/support/journal_lines.h"
#include "tests/support/program_run_posix.h"
#include "tests/support/recording_display.h"
#include "tests/support/temp_tree.h"

namespace commands_test {
namespace {

using scan_test::AudioBytes;
using scan_test::ExpectedTag;
using scan_test::ReadFile;
using scan_test::TempTree;

using Result = scan_test::ProgramResult;

// Exit status of a child that could not mount its private home, so the parent can skip the test
// rather than fail it. It must stay apart from the 0, 1 and 2 these tests expect of the commands
// and from the 127 used when exec fails.
constexpr int kNoPrivateHome = 200;

// Runs a program with its output caught; with a private home when one is given.
Result RunProgram(const std::vector<std::string>& argv, const std::string& home = "") {
  // The lambda runs in the child before the program starts. It leaves through _exit, so a failed
  // mount ends the child without running the test process's exit handlers or flushing its copied
  // output buffers. With an empty home the mount is skipped and the program sees the real home.
  return scan_test::RunProgram(argv, [&] {
    if (!home.empty() && !scan_test::MountPrivateHome(home)) ::_exit(kNoPrivateHome);
  });
}

// A small collection: depths 0 to 2, one file already tagged, names with spaces and accents.
std::map<std::string, std::string> Collection() {
  // A run over this reports 3 folders (Solo, Artiste and Album; Start itself is not counted), 5
  // files and 4 modified: fait.mp3 counts as a file but already has a tag, and notes.txt is not
  // counted. Tests below rely on these numbers, so a new entry here changes their expected output.
  return {
      {"Start/top.mp3", AudioBytes(300, 1)},
      {"Start/Solo/seul.mp3", AudioBytes(400, 2)},
      {"Start/Artiste/Album/Titre.mp3", AudioBytes(900, 3)},
      {"Start/Artiste/Album/D\xC3\xA9j\xC3\xA0 vu.mp3", AudioBytes(700, 4)},
      {"Start/Artiste/Album/fait.mp3", AudioBytes(500, 5) + ExpectedTag("old", "x", "y")},
      {"Start/Artiste/Album/notes.txt", "pas une piste"},
  };
}

// Writing over a tagged file puts its first bytes back, so tests also call this to reset a tree
// between two runs. Files that are not in the map stay as they are.
void Plant(const TempTree& tree, const std::map<std::string, std::string>& files) {
  for (const auto& [path, bytes] : files) tree.Write(path, bytes);
}

// Checks the listed paths and no others: a file that a command added to the tree goes unnoticed
// here. A mismatch does not stop the loop, so one call reports each file that differs.
void ExpectFiles(const TempTree& tree, const std::map<std::string, std::string>& files) {
  for (const auto& [path, bytes] : files) EXPECT_EQ(tree.Read(path), bytes) << path;
}

// Takes a snapshot of the files as they are now, under the same keys as files, so that a later
// ExpectFiles can compare against the state after a run.
std::map<std::string, std::string> Contents(const TempTree& tree,
                                            const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> now;
  for (const auto& [path, bytes] : files) now[path] = tree.Read(path);
  return now;
}

// The window's run over Start, in this process, with its journal at journal.
void WindowRun(const TempTree& tree, const std::string& journal) {
  // The scan runs inside the test process, so what it does to the working directory would last
  // beyond the call. Going back to / keeps later steps, and the removal of the tree, from
  // depending on where it ended.
  scan_test::RecordingDisplay display(tree.At("Start"));
  scan::RunScan(display, journal);
  (void)::chdir("/");
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. Inside a
// loop over cases it therefore ends the whole test, not just the case. Use it before any check on
// the result, or a failed mount shows up as a wrong status.
#define SKIP_WITHOUT_PRIVATE_HOME(result)                                            \
  if ((result).status == kNoPrivateHome) {                                           \
    GTEST_SKIP() << "no mount namespace here to give the command a home of its own"; \
  }

TEST(AnalyseTest, TagsAndJournalsExactlyAsTheWindowsRun) {
  TempTree tree, home;
  const auto files = Collection();
  Plant(tree, files);

  // The window's run below uses this same tree, because the journal holds paths: two trees would
  // give two different journals even for equal work.
  Result result = RunProgram({MORVANE_ANALYSE, tree.At("Start")}, home.path());
  SKIP_WITHOUT_PRIVATE_HOME(result);
  ASSERT_EQ(result.status, 0) << result.err;
  // The literal is cut before the last e because a hex escape takes in every hex digit after it:
  // \xA9 followed directly by e would be read as one longer escape. Other strings in these tests
  // are cut for the same reason.
  EXPECT_EQ(result.out,
            "nb repertoire : 3  nb fichier    : 5  modifier 4\nAnalyse termin\xC3\xA9"
            "e\n");
  EXPECT_EQ(result.err, "");
  const std::string journal = home.Read("id3journal.txt");
  // Must be read before the tree is planted again below, which wipes the tags. The check on
  // Titre.mp3 pins the layout: the old bytes, then a tag made of the file name without its
  // extension, the parent folder as artist and the folder as album.
  const auto tagged = Contents(tree, files);
  EXPECT_EQ(tagged.at("Start/Artiste/Album/Titre.mp3"),
            files.at("Start/Artiste/Album/Titre.mp3") + ExpectedTag("Titre", "Artiste", "Album"));

  // The same tree as it was, run through the window's path: the same bytes everywhere.
  Plant(tree, files);
  WindowRun(tree, tree.At("window-journal.txt"));
  EXPECT_EQ(journal, tree.Read("window-journal.txt"));
  ExpectFiles(tree, tagged);
}

// Starts morvane-analyse over start on a terminal of its own, with home as its home.
pid_t StartOnTerminal(const std::string& start, const std::string& home, int& terminal) {
  // forkpty returns in both processes. The parent gets the controlling side in terminal and must
  // close it and wait for the pid; the child has the other side as its standard streams and
  // controlling terminal. The null pointers leave the terminal's settings and size at their
  // defaults.
  pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (!scan_test::MountPrivateHome(home)) ::_exit(kNoPrivateHome);
    ::execl(MORVANE_ANALYSE, MORVANE_ANALYSE, start.c_str(), nullptr);
    ::_exit(127);
  }
  // A failed fork comes back as -1, which callers check before they use terminal.
  return pid;
}

// What the terminal shows from now until the program is gone, or until it shows until.
std::string ReadScreen(int terminal, std::string_view until = {}) {
  std::string screen;
  char buffer[4096];
  // The marker is looked for in all the text so far, so one split between two reads is still
  // found. The text may run on past the marker, by up to a buffer. On Linux, reading a terminal
  // whose other side is closed fails instead of giving 0; both end the loop.
  for (ssize_t got; (until.empty() || screen.find(until) == std::string::npos) &&
                    (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    screen.append(buffer, got);
  }
  return screen;
}

TEST(AnalyseTest, OnATerminalTheCountersStayOnOneLine) {
  TempTree tree, home;
  Plant(tree, Collection());
  int terminal = -1;
  pid_t pid = StartOnTerminal(tree.At("Start"), home.path(), terminal);
  ASSERT_GE(pid, 0);
  // Read to the end before waiting: a program whose terminal buffer is full blocks until someone
  // reads, and a waitpid placed first could then wait forever.
  std::string screen = ReadScreen(terminal);
  ::close(terminal);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoPrivateHome) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Each refresh goes back to the start of the line; the terminal shows "\n" as "\r\n".
  EXPECT_TRUE(screen.starts_with("\rnb repertoire : ")) << screen;
  EXPECT_TRUE(
      screen.ends_with("\rnb repertoire : 3  nb fichier    : 5  modifier 4\r\n"
                       "Analyse termin\xC3\xA9"
                       "e\r\n"))
      << screen;
  // A counters line right after a line end would mean that a refresh had started a new line
  // instead of writing over the old one.
  EXPECT_EQ(screen.find("\r\nnb repertoire"), std::string::npos) << "a status line per line";
}

TEST(AnalyseTest, CtrlCStopsTheRunAfterItsFileSaysSoAndEndsAsTheSignalDoes) {
  TempTree tree, home;
  // Enough files that the run should still be busy when the Ctrl+C arrives, just after its first
  // counters. With too few it could finish first and exit normally, which fails the signal check
  // below.
  constexpr int kFiles = 5000;
  const std::string audio = AudioBytes(200);
  for (int i = 0; i < kFiles; ++i) {
    // A hundred files to a folder: i = 250 gives Start/A/B2/t250.mp3, whose expected tag is title
    // t250, artist A, album B2. The check loop below builds the same names from i again, so the
    // two must change together.
    tree.Write("Start/A/B" + std::to_string(i / 100) + "/t" + std::to_string(i) + ".mp3", audio);
  }
  int terminal = -1;
  pid_t pid = StartOnTerminal(tree.At("Start"), home.path(), terminal);
  ASSERT_GE(pid, 0);
  // The first counters: the run is under way. Then Ctrl+C, typed as a user does.
  std::string screen = ReadScreen(terminal, "\rnb repertoire");
  // Byte 3 is what a terminal sends for Ctrl+C. With default settings the terminal turns it into
  // SIGINT for the foreground process group, so the test covers the way a user's keypress arrives
  // and not just a call to kill.
  ASSERT_EQ(::write(terminal, "\x03", 1), 1);
  // Added to the first part, because that read may already have taken text beyond the marker.
  screen += ReadScreen(terminal);
  ::close(terminal);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child without its home exits normally, so this has to come before the check that a signal
  // ended it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoPrivateHome) {
    GTEST_SKIP() << "no mount namespace here";
  }
  // The program must die of SIGINT itself and not return a status of its own, so that whatever
  // started it can tell an interruption from a failure.
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ", screen " << screen;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(screen.ends_with("\r\nAnalyse interrompue\r\n")) << screen;

  // The journal is whole and names exactly the files tagged; the run stopped early.
  const std::string journal = home.Read("id3journal.txt");
  EXPECT_TRUE(journal.ends_with("\r\n"));
  const size_t lines = scan_test::JournalTextLines(journal).size();
  // A complete run would leave a header line and one line per file, 5001 in all. Fewer lines show
  // that the signal did cut the run short.
  EXPECT_LT(lines, static_cast<size_t>(kFiles) + 1);
  size_t tagged = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "t" + std::to_string(i);
    const std::string now = tree.Read("Start/A/B" + std::to_string(i / 100) + "/" + name + ".mp3");
    // Any growth counts as tagged, and the comparison below then asks for the complete tag. A file
    // cut off in the middle of its tag would be longer than the audio yet differ from both
    // expected contents, so it fails.
    const bool is_tagged = now.size() > audio.size();
    tagged += is_tagged ? 1 : 0;
    EXPECT_EQ(now,
              is_tagged ? audio + ExpectedTag(name, "A", "B" + std::to_string(i / 100)) : audio);
  }
  // The header accounts for the one extra line: with 37 files tagged the journal must have 38
  // lines. A file tagged but not journalled, which the undo could not find, breaks the equality,
  // and so does a line for a file left untouched.
  EXPECT_EQ(tagged + 1, lines);
}

// A scheduled job's output goes to a file or a pipe, which the C library buffers: the last word
// must reach it before the signal ends the program.
TEST(AnalyseTest, InterruptedItSaysSoToAPipeOrAFile) {
  TempTree tree;
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) {
    tree.Write("Start/A/B" + std::to_string(i / 100) + "/t" + std::to_string(i) + ".mp3",
               AudioBytes(200));
  }
  for (bool to_pipe : {true, false}) {
    SCOPED_TRACE(to_pipe ? "a pipe" : "a file");
    // A new home for each round. With the first round's journal still there, the wait below would
    // end at once, before the second run had got under way.
    TempTree home;
    const std::string out_file = home.At("out.txt");
    int out[2] = {-1, -1};
    if (to_pipe) {
      ASSERT_EQ(::pipe(out), 0);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!scan_test::MountPrivateHome(home.path())) ::_exit(kNoPrivateHome);
      // Opened in the child, after the mount, and put in place of standard output before exec, so
      // the program finds a plain file or a pipe there and not a terminal.
      const int fd =
          to_pipe ? out[1] : ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, STDOUT_FILENO);
      if (to_pipe) ::close(out[0]);
      ::execl(MORVANE_ANALYSE, MORVANE_ANALYSE, tree.At("Start").c_str(), nullptr);
      ::_exit(127);
    }
    // The parent must give up its own write end: while any copy is open, the read loop below gets
    // no end of file and would block after the child is gone.
    if (to_pipe) ::close(out[1]);
    // Under way once its journal has reached the disk; asked to end then, as a job is stopped.
    int status = 0;
    struct stat journal = {};
    // The journal can be watched from here because the private home is an ordinary temporary
    // folder that the parent sees under its own path. Polling waitpid as well stops the wait if
    // the child ends early, as it does when the mount fails; status then holds its exit status.
    while (::waitpid(pid, &status, WNOHANG) == 0 &&
           (::stat(home.At("id3journal.txt").c_str(), &journal) != 0 || journal.st_size == 0)) {
      ::usleep(1000);
    }
    ::kill(pid, SIGINT);
    std::string said;
    // The pipe is emptied before the last wait, since a child blocked on a full pipe would not
    // end. The file needs no such care and is read once the child is over.
    if (to_pipe) {
      char buffer[4096];
      for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, got);
      ::close(out[0]);
    }
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoPrivateHome) {
      GTEST_SKIP() << "no mount namespace here";
    }
    if (!to_pipe) said = ReadFile(out_file);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ", said " << said;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    // The newline in front shows that the message stands on a line of its own. There is no \r
    // here, unlike in the Ctrl+C test, because no terminal rewrites the line ends.
    EXPECT_TRUE(said.ends_with("\nAnalyse interrompue\n")) << said;
    // Put back for the next round.
    for (int i = 0; i < kFiles; ++i) {
      tree.Write("Start/A/B" + std::to_string(i / 100) + "/t" + std::to_string(i) + ".mp3",
                 AudioBytes(200));
    }
  }
}

TEST(AnalyseTest, FailuresAndUsage) {
  const std::string version = std::string("morvane-analyse ") + MORVANE_VERSION + "\n";
  // Status 1 is a run, or a preview of one, that hit an error; 2 is misuse; 0 covers help and
  // version. The preview that meets the short file tells of it on standard output and leaves
  // standard error empty, where the real run writes the error to standard error.
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;  // "@" stands for the tree's Start folder
    int status;
    std::string out_starts;
    std::string err;
  } cases[] = {
      {"start folder missing",
       {},
       {"@/gone"},
       1,
       "",
       "Erreur lors de l'acces au lecteur \n\rerreur n\xC2\xB0:2\n"},
      {"a file too short",
       {{"Start/A/B/court.mp3", "abc"}},
       {"@"},
       1,
       "nb repertoire",
       "Erreur E/S 131.\n"},
      {"no folder given", {}, {}, 2, "", ""},
      {"two folders", {}, {"@", "@"}, 2, "", ""},
      {"an option it does not have", {}, {"-x", "@"}, 2, "", ""},
      {"a preview of no folder", {}, {"-n"}, 2, "", ""},
      {"a preview of two folders", {}, {"--dry-run", "@", "@"}, 2, "", ""},
      {"a preview where the run would end",
       {{"Start/A/B/court.mp3", "abc"}},
       {"-n", "@"},
       1,
       "@/A/B/court.mp3 : Erreur E/S 131. L'analyse s'arr\xC3\xAAterait ici.\nnb repertoire : 2 ",
       ""},
      {"help", {}, {"--help"}, 0, "Usage : morvane-analyse [-n] DOSSIER\n", ""},
      {"version", {}, {"--version"}, 0, version, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree, home;
    // Made for each case, since a case that lists no files would otherwise have no Start folder to
    // give the command.
    tree.MakeDir("Start");
    Plant(tree, c.files);
    std::vector<std::string> argv = {MORVANE_ANALYSE};
    // A leading @ is swapped and the rest kept: "@/gone" becomes the path of Start followed by
    // /gone. An @ further along is left alone.
    for (const std::string& a : c.args)
      argv.push_back(a[0] == '@' ? tree.At("Start") + a.substr(1) : a);
    Result result = RunProgram(argv, home.path());
    SKIP_WITHOUT_PRIVATE_HOME(result);
    EXPECT_EQ(result.status, c.status) << result.err;
    // An empty string is fine here: its element 0 is the null character, so it is taken as it is,
    // and starts_with then accepts any output.
    const std::string out_starts =
        c.out_starts[0] == '@' ? tree.At("Start") + c.out_starts.substr(1) : c.out_starts;
    EXPECT_TRUE(result.out.starts_with(out_starts)) << result.out;
    // For misuse the err field is not used: just the start of the usage text is checked, on
    // standard error. Asked for with --help, the usage goes to standard output instead.
    if (c.status == 2) {
      EXPECT_TRUE(result.err.starts_with("Usage : morvane-analyse")) << result.err;
    } else {
      EXPECT_EQ(result.err, c.err);
    }
    // None of these cases may change a file: the three-byte one must still be three bytes after
    // the run that failed on it.
    for (const auto& [path, bytes] : c.files) EXPECT_EQ(tree.Read(path), bytes);
  }
}

TEST(AnalyseTest, APreviewListsWhatTheRunWouldDoAndWritesNothing) {
  TempTree tree, home;
  auto files = Collection();
  files
      ["Start/Artiste/Un album au nom bien trop long pour un tag/Nocturne, "
       "Dvo\xC5\x99\xC3\xA1k.mp3"] = AudioBytes(600, 6);
  Plant(tree, files);
  tree.Write("ailleurs.mp3", AudioBytes(300, 7));
  // A link inside Start to an MP3 outside it. The preview must count it as a file but report it as
  // not accessible, not as one to tag.
  ASSERT_EQ(::symlink(tree.At("ailleurs.mp3").c_str(), tree.At("Start/lien.mp3").c_str()), 0);
  // Planted so that a preview which opened the default journal for writing would be caught: this
  // text has to survive.
  home.Write("id3journal.txt", "the last run's journal");

  Result result = RunProgram({MORVANE_ANALYSE, "-n", tree.At("Start")}, home.path());
  SKIP_WITHOUT_PRIVATE_HOME(result);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  ExpectFiles(tree, files);
  EXPECT_EQ(home.Read("id3journal.txt"), "the last run's journal");

  // A line per MP3 in the walk's order, which is the file system's: compared as a set.
  std::vector<std::string> lines;
  // Splits on line ends. Text after the last one would be dropped, so the count of 9 below also
  // needs the closing line to end with a newline.
  for (size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(result.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 9u) << result.out;
  // 4 folders: Solo, Artiste, Album and the one with the long name. 7 files: the five of
  // Collection, the Nocturne and the link. 5 to tag, as fait.mp3 has a tag already and the link is
  // refused.
  EXPECT_EQ(lines[7], "nb repertoire : 4  nb fichier    : 7  a modifier 5");
  EXPECT_EQ(lines[8],
            "Aper\xC3\xA7u termin\xC3\xA9 : rien n'a \xC3\xA9t\xC3\xA9 \xC3\xA9"
            "crit");
  // The counters and the closing line have been checked in their places; dropping them leaves the
  // 7 file lines, which alone have no fixed order.
  lines.resize(7);
  std::sort(lines.begin(), lines.end());
  const std::string start = tree.At("Start") + "/";
  const std::string album = start + "Artiste/Album/";
  const std::string too_long = start + "Artiste/Un album au nom bien trop long pour un tag/";
  // These also pin how names become tags. A file directly in Start has no artist or album, and one
  // a folder down has just an album. The long album name is cut to its first 30 characters, "Un
  // album au nom bien trop long". In the Nocturne's title the r with a caron becomes a plain r,
  // while the accented a is kept.
  std::vector<std::string> expected = {
      start +
          "Solo/seul.mp3 : serait \xC3\xA9tiquet\xC3\xA9 : titre \xC2\xAB seul \xC2\xBB, "
          "artiste \xC2\xAB  \xC2\xBB, album \xC2\xAB Solo \xC2\xBB",
      album +
          "D\xC3\xA9j\xC3\xA0 vu.mp3 : serait \xC3\xA9tiquet\xC3\xA9 : titre \xC2\xAB "
          "D\xC3\xA9j\xC3\xA0 vu \xC2\xBB, artiste \xC2\xAB Artiste \xC2\xBB, album "
          "\xC2\xAB Album \xC2\xBB",
      album +
          "Titre.mp3 : serait \xC3\xA9tiquet\xC3\xA9 : titre \xC2\xAB Titre \xC2\xBB, "
          "artiste \xC2\xAB Artiste \xC2\xBB, album \xC2\xAB Album \xC2\xBB",
      album + "fait.mp3 : " + std::string(scan::Journal::kAlreadyTaggedError),
      too_long +
          "Nocturne, Dvo\xC5\x99\xC3\xA1k.mp3 : serait \xC3\xA9tiquet\xC3\xA9 : titre "
          "\xC2\xAB Nocturne, Dvor\xC3\xA1k \xC2\xBB, artiste \xC2\xAB Artiste \xC2\xBB, "
          "album \xC2\xAB Un album au nom bien trop long \xC2\xBB",
      start + "lien.mp3 : " + std::string(scan::Journal::kNoAccessError),
      start +
          "top.mp3 : serait \xC3\xA9tiquet\xC3\xA9 : titre \xC2\xAB top \xC2\xBB, artiste "
          "\xC2\xAB  \xC2\xBB, album \xC2\xAB  \xC2\xBB",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

// The comparison is with the planted bytes, so fait.mp3 must keep the tag it had before the run: 4
// tags are removed, not 5. The second undo reads the same journal, finds nothing left to remove
// and still ends with 0.
TEST(AnnulerTest, UndoAfterARunGivesBackEveryByteAndTwiceChangesNothing) {
  TempTree tree;
  const auto files = Collection();
  Plant(tree, files);
  WindowRun(tree, tree.At("journal.txt"));
  const auto tagged = Contents(tree, files);

  Result undo = RunProgram({MORVANE_ANNULER, tree.At("journal.txt")});
  EXPECT_EQ(undo.status, 0) << undo.out;
  EXPECT_NE(undo.out.find("tiquettes retir\xC3\xA9"
                          "es : 4\n"),
            std::string::npos)
      << undo.out;
  ExpectFiles(tree, files);

  Result again = RunProgram({MORVANE_ANNULER, tree.At("journal.txt")});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("tiquettes retir\xC3\xA9"
                           "es : 0\n"),
            std::string::npos)
      << again.out;
  ExpectFiles(tree, files);

  // A new run after the undo gives the files the first run gave.
  WindowRun(tree, tree.At("journal-2.txt"));
  ExpectFiles(tree, tagged);
}

TEST(AnnulerTest, FilesChangedSinceTheRunAreLeftAndReported) {
  TempTree tree;
  const std::string audio = AudioBytes(1500, 7);
  std::map<std::string, std::string> files;
  // One file for each thing that can happen between a run and its undo. All six start with the
  // same audio and are tagged; the steps below then change every one except intact.
  for (const char* name : {"intact", "suivi", "remplace", "coupe", "supprime", "lien"}) {
    files[std::string("Start/A/B/") + name + ".mp3"] = audio;
  }
  Plant(tree, files);
  WindowRun(tree, tree.At("journal.txt"));
  auto at = [&](const char* name) { return tree.At(std::string("Start/A/B/") + name + ".mp3"); };
  const std::string suivi = tree.Read("Start/A/B/suivi.mp3") + "octets ajoutes apres";
  tree.Write("Start/A/B/suivi.mp3", suivi);
  // The same audio with another tag at its end: the file looks tagged, but not with the values the
  // run wrote, so the undo must leave it.
  tree.Write("Start/A/B/remplace.mp3", audio + ExpectedTag("autre", "outil", "x"));
  ::truncate(at("coupe").c_str(), 1000);
  ::unlink(at("supprime").c_str());
  // The link's target carries exactly the tag the run gave lien.mp3, so its content would pass for
  // the file to undo. What must protect it is that the path is now a link; following it would cut
  // a file outside Start.
  tree.Write("ailleurs.mp3", audio + ExpectedTag("lien", "A", "B"));
  ::unlink(at("lien").c_str());
  ASSERT_EQ(::symlink(tree.At("ailleurs.mp3").c_str(), at("lien").c_str()), 0);
  // The last line as a run that failed mid-line leaves it.
  std::string journal = tree.Read("journal.txt");
  // The piece added has a path but no line end. The undo must report it and still handle the
  // complete lines before it, as the check on intact shows.
  tree.Write("journal.txt", journal + tree.At("Start/A/B") + "//inacheve.mp3/");

  Result undo = RunProgram({MORVANE_ANNULER, tree.At("journal.txt")});

  EXPECT_EQ(undo.status, 1) << "some tags may remain";
  EXPECT_EQ(tree.Read("Start/A/B/intact.mp3"), audio);
  EXPECT_EQ(tree.Read("Start/A/B/suivi.mp3"), suivi);
  EXPECT_EQ(tree.Read("Start/A/B/remplace.mp3"), audio + ExpectedTag("autre", "outil", "x"));
  EXPECT_EQ(tree.Read("Start/A/B/coupe.mp3"), audio.substr(0, 1000));
  EXPECT_EQ(tree.Read("ailleurs.mp3"), audio + ExpectedTag("lien", "A", "B"));
  // Each file that could not be undone is listed by its full path, even when it no longer exists.
  for (const char* name : {"suivi", "remplace", "coupe", "supprime", "lien"}) {
    EXPECT_NE(undo.out.find(at(name) + " : "), std::string::npos) << name << " not reported";
  }
  EXPECT_EQ(undo.out.find(at("intact") + " : "), std::string::npos) << "a plain undo is not listed";
  EXPECT_NE(undo.out.find("illisible"), std::string::npos) << "the unfinished line is reported";
  // Five files are listed but 2 are counted here, so being reported and being counted as left with
  // a tag are separate things. A cut or deleted file has no tag left to keep.
  EXPECT_NE(undo.out.find("Fichiers laiss\xC3\xA9s avec leur \xC3\xA9tiquette : 2\n"),
            std::string::npos)
      << undo.out;
}

// Each reason for 1 on its own: a tag left, with every line read; a line not read, with every tag
// taken off.
TEST(AnnulerTest, EndsWithOneWhenATagMayRemainOrALineWasNotRead) {
  // The three cases separate the two causes: bytes after the tag leave 1 tag with every line read,
  // while the unfinished line leaves 0 tags and 1 unread line. Either is enough for status 1.
  struct Case {
    const char* name;
    std::string after_tag;     // appended to the one file after the run
    std::string journal_tail;  // appended to the journal after the run
    int status;
    const char* left;  // what the report counts as left
  } cases[] = {
      {"every tag taken off", "", "", 0, "0"},
      {"bytes after a tag", "octets ajoutes", "", 1, "1"},
      {"an unfinished last line", "", "/inacheve.mp3/", 1, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::string audio = AudioBytes(700, 3);
    Plant(tree, {{"Start/A/B/t.mp3", audio}});
    WindowRun(tree, tree.At("journal.txt"));
    const std::string tagged = tree.Read("Start/A/B/t.mp3") + c.after_tag;
    tree.Write("Start/A/B/t.mp3", tagged);
    tree.Write("journal.txt", tree.Read("journal.txt") + c.journal_tail);

    Result undo = RunProgram({MORVANE_ANNULER, tree.At("journal.txt")});

    EXPECT_EQ(undo.status, c.status) << undo.out;
    // With bytes added after the tag the file must stay exactly as found, tag and added bytes
    // included; otherwise it returns to the bare audio.
    EXPECT_EQ(tree.Read("Start/A/B/t.mp3"), c.after_tag.empty() ? audio : tagged);
    EXPECT_NE(undo.out.find("Fichiers laiss\xC3\xA9s avec leur \xC3\xA9tiquette : " +
                            std::string(c.left) + "\n"),
              std::string::npos)
        << undo.out;
    const std::string unread = c.journal_tail.empty() ? "0" : "1";
    EXPECT_NE(undo.out.find("Lignes illisibles : " + unread + "\n"), std::string::npos) << undo.out;
  }
}

TEST(AnnulerTest, DryRunListsAndChangesNothing) {
  TempTree tree;
  const auto files = Collection();
  Plant(tree, files);
  WindowRun(tree, tree.At("journal.txt"));
  const auto tagged = Contents(tree, files);

  Result dry = RunProgram({MORVANE_ANNULER, "--dry-run", tree.At("journal.txt")});
  // A dry run ends with 0 although every tag is still in place.
  EXPECT_EQ(dry.status, 0);
  ExpectFiles(tree, tagged);
  EXPECT_NE(dry.out.find(tree.At("Start/Artiste/Album/Titre.mp3") + " : l'\xC3\xA9tiquette serait"),
            std::string::npos)
      << dry.out;
  // fait.mp3 had its tag before the run, so the undo has no claim on it and must not list it.
  EXPECT_EQ(dry.out.find("fait.mp3"), std::string::npos) << "a file the run did not tag";
}

TEST(AnnulerTest, AJournalThatCannotBeReadOrIsNoneEndsWithTwo) {
  TempTree tree;
  // It has a slash and the journal's \r\n line end but not its header, so a file that merely
  // resembles a journal line has to be refused.
  tree.Write("notes.txt", "chemin/autre chose\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int status;
  } cases[] = {
      {"missing", {MORVANE_ANNULER, tree.At("absent.txt")}, 2},
      {"not a journal", {MORVANE_ANNULER, tree.At("notes.txt")}, 2},
      {"two journals", {MORVANE_ANNULER, tree.At("a"), tree.At("b")}, 2},
      {"unknown option", {MORVANE_ANNULER, "--tout"}, 2},
      {"help", {MORVANE_ANNULER, "--help"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These runs see the real home. A new case that would fall back on the default journal must
    // pass a private home as the second argument.
    Result result = RunProgram(c.argv);
    EXPECT_EQ(result.status, c.status) << result.err;
  }
  EXPECT_EQ(RunProgram({MORVANE_ANNULER, "--version"}).out,
            std::string("morvane-annuler ") + MORVANE_VERSION + "\n");
}

TEST(AnnulerTest, ARunThenAnUndoWithTheDefaultJournalLeavesEveryByte) {
  TempTree tree, home;
  const auto files = Collection();
  Plant(tree, files);
  Result run = RunProgram({MORVANE_ANALYSE, tree.At("Start")}, home.path());
  SKIP_WITHOUT_PRIVATE_HOME(run);
  ASSERT_EQ(run.status, 0) << run.err;
  // No journal is named, so the undo has to find by itself the one the run left. Both must be
  // given the same home folder, as each mounts it anew.
  Result undo = RunProgram({MORVANE_ANNULER}, home.path());
  EXPECT_EQ(undo.status, 0) << undo.out;
  ExpectFiles(tree, files);
}

// Runs a command as a session under the locale lang starts it, with its own home when one is
// given: the test's own locale variables are not passed on.
Result RunIn(const char* lang, const std::vector<std::string>& argv, const std::string& home = "") {
  return scan_test::RunProgram(argv, [&] {
    // These three take precedence over LANG when messages are chosen, so any of them inherited
    // from the tester's session would defeat lang. The changes are made in the child and leave the
    // test process's own environment alone.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) ::unsetenv(variable);
    ::setenv("LANG", lang, 1);
    if (!home.empty() && !scan_test::MountPrivateHome(home)) ::_exit(kNoPrivateHome);
  });
}

TEST(LanguageTest, TheCommandsSpeakTheLocalesLanguage) {
  const std::string tagged = AudioBytes(500, 5) + ExpectedTag("old", "x", "y");
  // The choice of language, as the cases pin it: French for a French locale and for the C locale,
  // English for an English one and for a language with no catalogue, such as German.
  struct Case {
    const char* name;
    const char* lang;
    std::map<std::string, std::string> files;
    std::vector<std::string> argv;  // "@" stands for the tree's Start folder
    int status;
    std::string out_starts;  // "@" as in argv
    std::string err_starts;
  } cases[] = {
      {"help in English",
       "en_US.UTF-8",
       {},
       {MORVANE_ANALYSE, "--help"},
       0,
       "Usage: morvane-analyse [-n] FOLDER\nTags each .mp3 file",
       ""},
      {"help in French",
       "fr_FR.UTF-8",
       {},
       {MORVANE_ANALYSE, "--help"},
       0,
       "Usage : morvane-analyse [-n] DOSSIER\nDonne une \xC3\xA9tiquette",
       ""},
      {"help in the C locale",
       "C.UTF-8",
       {},
       {MORVANE_ANALYSE, "--help"},
       0,
       "Usage : morvane-analyse [-n] DOSSIER\n",
       ""},
      {"a language without a catalogue",
       "de_DE.UTF-8",
       {},
       {MORVANE_ANNULER, "--help"},
       0,
       "Usage: morvane-annuler [-n] [JOURNAL]\nRemoves",
       ""},
      {"misuse",
       "en_US.UTF-8",
       {},
       {MORVANE_ANALYSE, "-x"},
       2,
       "",
       "Usage: morvane-analyse [-n] FOLDER\n"},
      {"a run's error",
       "en_US.UTF-8",
       {{"Start/A/B/court.mp3", "abc"}},
       {MORVANE_ANALYSE, "@"},
       1,
       "Folders: 2  Files: 0  tagged 0\n",
       "I/O error 131.\n"},
      {"no start folder",
       "en_US.UTF-8",
       {},
       {MORVANE_ANALYSE, "@/gone"},
       1,
       "",
       "Error accessing the drive\nerror no.: 2\n"},
      {"a preview",
       "en_US.UTF-8",
       {{"Start/A/B/fait.mp3", tagged}},
       {MORVANE_ANALYSE, "-n", "@"},
       0,
       "@/A/B/fait.mp3: already tagged\nFolders: 2  Files: 1  to tag 0\n"
       "Preview finished: nothing was written\n",
       ""},
      {"a preview where the run would end",
       "en_US.UTF-8",
       {{"Start/A/B/court.mp3", "abc"}},
       {MORVANE_ANALYSE, "-n", "@"},
       1,
       "@/A/B/court.mp3: I/O error 131. The analysis would stop here.\nFolders: 2 ",
       ""},
      {"no journal to undo",
       "en_US.UTF-8",
       {{"Start/notes.txt", "x"}},
       {MORVANE_ANNULER, "@/notes.txt"},
       2,
       "",
       "morvane-annuler: @/notes.txt is not a Morvane journal.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree, home;
    tree.MakeDir("Start");
    Plant(tree, c.files);
    auto at = [&](const std::string& text) {
      std::string out = text;
      // Replaces every @, wherever it stands, as the expected messages have it in mid-line too.
      // The search starts again from the front each time, so the path put in must not contain an @
      // itself.
      for (size_t p; (p = out.find('@')) != std::string::npos;) out.replace(p, 1, tree.At("Start"));
      return out;
    };
    std::vector<std::string> argv;
    for (const std::string& a : c.argv) argv.push_back(at(a));
    Result result = RunIn(c.lang, argv, home.path());
    SKIP_WITHOUT_PRIVATE_HOME(result);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_TRUE(result.out.starts_with(at(c.out_starts))) << result.out;
    EXPECT_TRUE(result.err.starts_with(at(c.err_starts))) << result.err;
    // Any text starts with the empty string, so the check above proves nothing for a case that
    // expects no error output; this one does.
    if (c.err_starts.empty()) {
      EXPECT_EQ(result.err, "");
    }
    for (const auto& [path, bytes] : c.files) EXPECT_EQ(tree.Read(path), bytes);
  }
}

// The journal is the stored file people's scripts and the undo read: the same bytes in every
// language, and undone by the undo in any other.
TEST(LanguageTest, AJournalWrittenInOneLanguageIsUndoneInTheOther) {
  // Each journal is undone under the other language. The two expected outputs give the same
  // counts, 3 folders, 5 files and 4 tagged, in different words.
  struct Case {
    const char* run_lang;
    const char* run_out;
    const char* undo_lang;
    const char* removed;
  } cases[] = {
      {"en_US.UTF-8", "Folders: 3  Files: 5  tagged 4\nAnalysis finished\n", "fr_FR.UTF-8",
       "\xC3\x89tiquettes retir\xC3\xA9"
       "es : 4\n"},
      {"fr_FR.UTF-8",
       "nb repertoire : 3  nb fichier    : 5  modifier 4\nAnalyse termin\xC3\xA9"
       "e\n",
       "en_GB.UTF-8", "Tags removed: 4\n"},
  };
  // One tree and one home for both, so that the journals name the same paths.
  TempTree tree, home;
  const auto files = Collection();
  std::vector<std::string> journals;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run_lang);
    Plant(tree, files);
    Result run = RunIn(c.run_lang, {MORVANE_ANALYSE, tree.At("Start")}, home.path());
    SKIP_WITHOUT_PRIVATE_HOME(run);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.run_out);
    // Kept now, because the next round's run writes its journal to the same place.
    journals.push_back(home.Read("id3journal.txt"));
    EXPECT_TRUE(journals.back().starts_with(std::string(scan::Journal::kHeader)));

    // The journal is named by its path in the temporary folder, so this run needs no private home.
    Result undo = RunIn(c.undo_lang, {MORVANE_ANNULER, home.At("id3journal.txt")});
    EXPECT_EQ(undo.status, 0) << undo.out;
    EXPECT_NE(undo.out.find(c.removed), std::string::npos) << undo.out;
    ExpectFiles(tree, files);
  }
  ASSERT_EQ(journals.size(), 2u);
  EXPECT_EQ(journals[0], journals[1]);
}

}  // namespace
}  // namespace commands_test
