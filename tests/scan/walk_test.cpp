#include "scan/walk.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "scan/io_status.h"
#include "scan/run_scan.h"
#include "tests/scan/scan_fixture.h"
#include "tests/support/temp_tree_posix.h"

namespace scan_test {
namespace {

using scan::Control;

enum class Outcome { kTagged, kAlreadyTagged, kNoAccess, kIgnored };

// What stands in the tree under the file's name.
enum class Kind { kFile, kLinkToOutside, kFifo, kSocket };

struct TagCase {
  const char* name;
  std::string dir;  // relative to the tree, ending in "/"
  std::string file;
  std::string content;
  Outcome outcome;
  std::string artist = {};  // as the journal shows it
  std::string album = {};
  std::string tag_title = {};  // as the tag holds it, before filling up
  std::string tag_artist = {};
  std::string tag_album = {};
  Kind kind = Kind::kFile;
};

// Puts a case's entry in the tree; a link's target lies outside the start folder.
void Plant(const TempTree& tree, const TagCase& c) {
  const std::string path = tree.At(c.dir + c.file);
  switch (c.kind) {
    case Kind::kFile:
      tree.Write(c.dir + c.file, c.content);
      break;
    case Kind::kLinkToOutside:
      tree.MakeDir(c.dir);
      ASSERT_EQ(::symlink(tree.Write("outside/" + c.file, c.content).c_str(), path.c_str()), 0);
      break;
    case Kind::kFifo:
      tree.MakeDir(c.dir);
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
      break;
    case Kind::kSocket: {
      tree.MakeDir(c.dir);
      int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
      struct sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
      ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(sock);
      break;
    }
  }
}

std::string Error(Outcome outcome) {
  switch (outcome) {
    case Outcome::kAlreadyTagged:
      return std::string(scan::Journal::kAlreadyTaggedError);
    case Outcome::kNoAccess:
      return std::string(scan::Journal::kNoAccessError);
    default:
      return "";
  }
}

std::string WithTagAtEnd(const std::string& marker) {
  return AudioBytes(3000) + marker + std::string(125, 'z');
}

TEST_F(ScanTest, TagsEachFileFromItsNames) {
  const std::string t30(30, 'e'), t31 = std::string(30, 'f') + "L";
  const std::string long_artist = "The Artist With A Very Long Name Indeed";  // 39
  const std::string long_album = "An Album Title That Does Not Fit At All";   // 39
  const std::string id3v2 =
      std::string("ID3\x03\x00\x00\x00\x00\x00\x0A", 10) + std::string(10, '\0') + AudioBytes(2000);
  const TagCase cases[] = {
      {"plain", "Start/Artiste/Album/", "Titre.mp3", AudioBytes(4000), Outcome::kTagged, "Artiste",
       "Album", "Titre", "Artiste", "Album"},
      {"title of 30", "Start/A/B/", t30 + ".mp3", AudioBytes(500), Outcome::kTagged, "A", "B", t30,
       "A", "B"},
      {"title of 31", "Start/A/B/", t31 + ".mp3", AudioBytes(500), Outcome::kTagged, "A", "B",
       t31.substr(0, 30), "A", "B"},
      {"long folder names", "Start/" + long_artist + "/" + long_album + "/", "t.mp3",
       AudioBytes(500), Outcome::kTagged, long_artist, long_album, "t", long_artist.substr(0, 30),
       long_album.substr(0, 30)},
      {"name is only .mp3", "Start/A/B/", ".mp3", AudioBytes(300), Outcome::kTagged, "A", "B", "",
       "A", "B"},
      {"upper-case extension", "Start/A/B/", "x.MP3", AudioBytes(300), Outcome::kIgnored},
      {"mixed-case extension", "Start/A/B/", "x.Mp3", AudioBytes(300), Outcome::kIgnored},
      {"too short a name", "Start/A/B/", "mp3", AudioBytes(300), Outcome::kIgnored},
      {"other extension", "Start/A/B/", "x.mp3.bak", AudioBytes(300), Outcome::kIgnored},
      {"inside a folder named like a file", "Start/A/dir.mp3/", "in.mp3", AudioBytes(300),
       Outcome::kTagged, "A", "dir.mp3", "in", "A", "dir.mp3"},
      {"already tagged", "Start/A/B/", "done.mp3", WithTagAtEnd("TAG"), Outcome::kAlreadyTagged,
       "A", "B"},
      {"lower-case tag is none", "Start/A/B/", "lower.mp3", WithTagAtEnd("tag"), Outcome::kTagged,
       "A", "B", "lower", "A", "B"},
      {"mixed-case tag is none", "Start/A/B/", "mixed.mp3", WithTagAtEnd("TaG"), Outcome::kTagged,
       "A", "B", "mixed", "A", "B"},
      {"128 bytes with a tag", "Start/A/B/", "only-tag.mp3", "TAG" + std::string(125, ' '),
       Outcome::kAlreadyTagged, "A", "B"},
      {"128 bytes without", "Start/A/B/", "tiny.mp3", AudioBytes(128), Outcome::kTagged, "A", "B",
       "tiny", "A", "B"},
      {"ID3v2 at the start", "Start/A/B/", "v2.mp3", id3v2, Outcome::kTagged, "A", "B", "v2", "A",
       "B"},
      {"end-of-file marks at the end", "Start/A/B/", "eof.mp3", AudioBytes(700) + "\x1A\x1A\x1A",
       Outcome::kTagged, "A", "B", "eof", "A", "B"},
      {"in the start folder", "Start/", "top.mp3", AudioBytes(300), Outcome::kTagged, "", "", "top",
       "", ""},
      {"one level down", "Start/Solo/", "one.mp3", AudioBytes(300), Outcome::kTagged, "", "Solo",
       "one", "", "Solo"},
      {"hidden folder and file", "Start/.cache/A/", ".h.mp3", AudioBytes(300), Outcome::kTagged,
       ".cache", "A", ".h", ".cache", "A"},
      {"UTF-8 names become Latin-1 in the tag", "Start/Beyonc\u00E9/D\u00E9j\u00E0 vu/",
       "\u00C7a.mp3", AudioBytes(300), Outcome::kTagged, "Beyonc\u00E9", "D\u00E9j\u00E0 vu",
       "\xC7"
       "a",
       "Beyonc\xE9", "D\xE9j\xE0 vu"},
      {"single-byte names keep their bytes", "Start/A/B/", "caf\xE9.mp3", AudioBytes(300),
       Outcome::kTagged, "A", "B", "caf\xE9", "A", "B"},
      // Writing through a link would change a file elsewhere, under names not its own.
      {"link to a file outside", "Start/A/B/", "evil.mp3", AudioBytes(300), Outcome::kNoAccess, "A",
       "B", "", "", "", Kind::kLinkToOutside},
      {"FIFO", "Start/A/B/", "pipe.mp3", "", Outcome::kNoAccess, "A", "B", "", "", "", Kind::kFifo},
      {"socket", "Start/A/B/", "sock.mp3", "", Outcome::kNoAccess, "A", "B", "", "", "",
       Kind::kSocket},
  };
  for (const TagCase& c : cases) Plant(tree_, c);

  RecordingDisplay& display = Run();

  std::vector<std::string> expected_lines;
  int mp3s = 0, tagged = 0;
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == Kind::kFifo || c.kind == Kind::kSocket) {
      ++mp3s;
      expected_lines.push_back(Line(c.dir, c.file, Error(c.outcome), c.artist, c.album));
      continue;
    }
    std::string now = tree_.Read(c.kind == Kind::kFile ? c.dir + c.file : "outside/" + c.file);
    if (c.outcome == Outcome::kTagged) {
      ASSERT_EQ(now.size(), c.content.size() + 128);
      EXPECT_EQ(now.substr(0, c.content.size()), c.content) << "earlier bytes changed";
      EXPECT_EQ(now.substr(c.content.size()), ExpectedTag(c.tag_title, c.tag_artist, c.tag_album));
      ++tagged;
    } else {
      EXPECT_EQ(now, c.content);
    }
    if (c.outcome != Outcome::kIgnored) {
      ++mp3s;
      expected_lines.push_back(Line(c.dir, c.file, Error(c.outcome), c.artist, c.album));
    }
  }
  std::sort(expected_lines.begin(), expected_lines.end());
  EXPECT_EQ(JournalLines(), expected_lines);
  EXPECT_EQ(display.Text(Control::kLabel5), std::to_string(mp3s));
  EXPECT_EQ(display.Text(Control::kLabel7), std::to_string(tagged));
  struct stat st;
  ASSERT_EQ(::stat(tree_.At("Start/A/dir.mp3").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // Everything now ends in a tag: a second run changes nothing and says so.
  std::string before = tree_.Read("Start/Artiste/Album/Titre.mp3");
  RecordingDisplay& again = Run();
  EXPECT_EQ(again.Text(Control::kLabel7), "0");
  EXPECT_EQ(again.Text(Control::kLabel5), std::to_string(mp3s));
  EXPECT_EQ(tree_.Read("Start/Artiste/Album/Titre.mp3"), before);
  for (const std::string& line : JournalLines()) {
    EXPECT_TRUE(line.find("/deja id/") != std::string::npos ||
                line.find("/acces fichier/") != std::string::npos)
        << line;
  }
}

TEST_F(ScanTest, CountersAreShownAfterEveryEntry) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    int repaints;
    const char* dir_count;
    const char* mp3_count;
  } cases[] = {
      // "." and ".." are entries too.
      {"empty start folder", {}, {}, 2, "0", "0"},
      {"one of each", {"Start/a.mp3", "Start/b.txt"}, {"Start/sub"}, 5 + 2, "1", "1"},
      {"nested", {"Start/x/y/c.mp3"}, {}, 3 + 3 + 3, "2", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    for (const std::string& f : c.files) tree.Write(f, AudioBytes(200));
    for (const std::string& d : c.dirs) tree.MakeDir(d);
    tree.MakeDir("Start");
    RecordingDisplay display(tree.At("Start"));
    scan::RunScan(display, tree.At("j.txt"));
    EXPECT_EQ(display.repaints, c.repaints);
    // Each repaint comes right after the three counters, in this order.
    for (size_t i = 0; i < display.events.size(); ++i) {
      if (display.events[i] != "repaint") continue;
      ASSERT_GE(i, 3u);
      EXPECT_EQ(display.events[i - 3].rfind("text Label4=", 0), 0u);
      EXPECT_EQ(display.events[i - 2].rfind("text Label7=", 0), 0u);
      EXPECT_EQ(display.events[i - 1].rfind("text Label5=", 0), 0u);
    }
    EXPECT_EQ(display.Text(Control::kLabel4), c.dir_count);
    EXPECT_EQ(display.Text(Control::kLabel5), c.mp3_count);
  }
}

TEST_F(ScanTest, DepthAndNamesAfterReturning) {
  tree_.Write("Q/R/S/t.mp3", AudioBytes(300));
  tree_.MakeDir("Q/R2");
  scan::RunState state;
  state.Journal.Create(journal_path());
  state.Journal.WriteHeader();
  state.DirDepth = 2;
  state.DirNames[1] = "P";
  state.DirNames[2] = "Q";
  RecordingDisplay display(tree_.path());
  scan::WalkDirectory(state, display, tree_.At("Q/"));
  state.Journal.Close();

  EXPECT_EQ(state.DirDepth, 2);
  EXPECT_EQ(state.DirNames[1], "P");
  EXPECT_EQ(state.DirNames[2], "Q");
  EXPECT_EQ(state.DirNames[4], "S") << "names are not cleared on the way back";
  EXPECT_EQ(state.DirCount, 3);
  EXPECT_EQ(state.Mp3Count, 1);
  EXPECT_EQ(JournalLines(), std::vector<std::string>{Line("Q/R/S/", "t.mp3", "", "R", "S")});
}

TEST_F(ScanTest, EachFolderIsEnteredOnceWhateverLinksLeadToIt) {
  tree_.Write("Start/A/B/t.mp3", AudioBytes(300));
  tree_.Write("Start/C/c.mp3", AudioBytes(300));
  Symlink(tree_, tree_.At("Start"), "Start/A/B/to-start");
  Symlink(tree_, ".", "Start/A/self");
  Symlink(tree_, "/", "Start/A/root");
  Symlink(tree_, tree_.path(), "Start/A/above");
  Symlink(tree_, tree_.At("Start/C"), "Start/A/sibling");

  RecordingDisplay& display = Run();

  EXPECT_EQ(display.Text(Control::kLabel4), "8");  // A, B, C and the five links
  EXPECT_EQ(display.Text(Control::kLabel5), "2");
  EXPECT_EQ(display.Text(Control::kLabel7), "2");
  std::vector<std::string> lines = JournalLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Line("Start/A/B/", "t.mp3", "", "A", "B"));
  // C is met once, as itself or through the link, whichever the listing gives first.
  EXPECT_TRUE(lines[1] == Line("Start/A/sibling/", "c.mp3", "", "A", "sibling") ||
              lines[1] == Line("Start/C/", "c.mp3", "", "", "C"))
      << lines[1];
}

TEST_F(ScanTest, AMeshOfCrossLinkedFoldersIsWalkedOnce) {
  // Walked along every path, nine folders linked to each other give about a million lines.
  constexpr int kFolders = 9;
  for (int i = 0; i < kFolders; ++i) {
    tree_.Write("Start/F" + std::to_string(i) + "/t" + std::to_string(i) + ".mp3",
                AudioBytes(300, i + 1));
    for (int j = 0; j < kFolders; ++j) {
      if (i != j) {
        Symlink(tree_, tree_.At("Start/F" + std::to_string(j)),
                "Start/F" + std::to_string(i) + "/to" + std::to_string(j));
      }
    }
  }
  RecordingDisplay& display = Run();

  EXPECT_EQ(display.Text(Control::kLabel4), std::to_string(kFolders * kFolders));
  EXPECT_EQ(display.Text(Control::kLabel7), std::to_string(kFolders));
  std::map<std::string, int> lines_per_file;
  for (const std::string& line : JournalLines()) {
    size_t name_end = line.find(".mp3/");
    ASSERT_NE(name_end, std::string::npos) << line;
    size_t name_start = line.rfind('/', name_end) + 1;
    ++lines_per_file[line.substr(name_start, name_end - name_start)];
  }
  ASSERT_EQ(lines_per_file.size(), size_t{kFolders});
  for (const auto& [name, count] : lines_per_file) EXPECT_EQ(count, 1) << name;
  for (int i = 0; i < kFolders; ++i) {
    EXPECT_EQ(tree_.Read("Start/F" + std::to_string(i) + "/t" + std::to_string(i) + ".mp3").size(),
              300u + 128u);
  }
}

TEST_F(ScanTest, TheStartFolderIsWalkedEvenWhenItIsItsOwnAncestor) {
  // The tree mounted again inside itself, and the scan started on that mount: the start folder is
  // one of its own ancestors, and is walked all the same, once. A, the folder the mount lies in,
  // is above the start and stays out of the walk like any ancestor.
  tree_.Write("Start/top.mp3", AudioBytes(300));
  tree_.Write("Start/A/x.mp3", AudioBytes(300));
  tree_.MakeDir("Start/A/inner");
  TempTree elsewhere;
  constexpr int kCannotMount = 99;
  int result = RunInChild([&] {
    // A mount namespace of our own: as root, or as the owner of a new user namespace.
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return kCannotMount;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(start().c_str(), tree_.At("Start/A/inner").c_str(), nullptr, MS_BIND, nullptr) !=
            0) {
      return kCannotMount;
    }
    RecordingDisplay display(tree_.At("Start/A/inner"));
    scan::RunScan(display, elsewhere.At("j.txt"));
    return display.Text(Control::kLabel4) == "1" && display.Text(Control::kLabel5) == "1" &&
                   display.Text(Control::kLabel7) == "1"
               ? 0
               : 1;
  });
  if (result == kCannotMount) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(result, 0) << "counters: A met, one file tagged";
  EXPECT_EQ(tree_.Read("Start/top.mp3").size(), 300u + 128u);
  EXPECT_EQ(tree_.Read("Start/A/x.mp3"), AudioBytes(300));
}

TEST_F(ScanTest, NoDeeperThanTheNamesKept) {
  std::string dir = "Start/";
  for (int level = 1; level <= 102; ++level) {
    dir += "d" + std::to_string(level) + "/";
    tree_.MakeDir(dir);
    if (level >= 99) tree_.Write(dir + "at" + std::to_string(level) + ".mp3", AudioBytes(200));
  }
  // In a child, so that a walk past the names kept fails this test instead of crashing it.
  int counted = RunInChild([&] {
    RecordingDisplay display(start());
    Run(display);
    return std::stoi(display.Text(Control::kLabel4)) == 101 && display.Text(Control::kLabel5) == "2"
               ? 0
               : 1;
  });
  EXPECT_EQ(counted, 0) << "level 101 is counted, not entered (-1: the walk crashed)";
  std::string d = "/";
  for (int level = 1; level <= 98; ++level) d += "d" + std::to_string(level) + "/";
  EXPECT_EQ(JournalLines(), (std::vector<std::string>{
                                Line("Start" + d + "d99/", "at99.mp3", "", "d98", "d99"),
                                Line("Start" + d + "d99/d100/", "at100.mp3", "", "d99", "d100"),
                            }));
}

TEST_F(ScanTest, FolderThatCannotBeEnteredIsCountedAndSkipped) {
  tree_.Write("Start/A/B/t.mp3", AudioBytes(300));
  std::string hidden = AudioBytes(300);
  tree_.Write("Start/Locked/C/x.mp3", hidden);
  ::chmod(tree_.At("Start/Locked").c_str(), 0);
  GiveTo(tree_, kNobody, kNobody);

  int dir_count = RunInUnprivilegedChild([&] {
    RecordingDisplay display(start());
    Run(display);
    return std::stoi(display.Text(Control::kLabel4));
  });

  EXPECT_EQ(dir_count, 3);
  EXPECT_EQ(JournalLines(), std::vector<std::string>{Line("Start/A/B/", "t.mp3", "", "A", "B")});
  ::chmod(tree_.At("Start/Locked").c_str(), 0755);
  EXPECT_EQ(tree_.Read("Start/Locked/C/x.mp3"), hidden);
}

}  // namespace
}  // namespace scan_test
