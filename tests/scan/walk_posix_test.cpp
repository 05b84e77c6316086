// The walk's tests that need what only POSIX systems have: links, FIFOs and sockets, names as
// bytes, mount namespaces, child processes, permissions.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "scan/run/run_scan.h"
#include "scan/run/walk.h"
#include "tests/scan/scan_fixture.h"
#include "tests/scan/tag_table.h"
#include "tests/support/temp_tree_posix.h"

namespace scan_test {
namespace {

class WalkPosixTest : public ScanFixture {};
class TagTablePosixTest : public TagTableFixture {};

using scan::Control;

// Puts what is not a file in the tree; a link's target lies outside the start folder.
void PlantSpecial(const TempTree& tree, const TagCase& c) {
  const std::string path = tree.At(c.dir + c.file);
  tree.MakeDir(c.dir);
  switch (c.kind) {
    case Kind::kLinkToOutside:
      ASSERT_EQ(::symlink(tree.Write("outside/" + c.file, c.content).c_str(), path.c_str()), 0);
      break;
    case Kind::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
      break;
    case Kind::kSocket: {
      int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
      struct sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
      ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(sock);
      break;
    }
    case Kind::kFile:
      FAIL() << "files are written by the table itself";
  }
}

TEST_F(TagTablePosixTest, NameBytesAreKeptAndNoLinkNorSpecialFileIsWritten) {
  const TagCase cases[] = {
      // Windows names are UTF-16, reached through the UTF-8 code page: only here are they bytes.
      {"single-byte names keep their bytes", "Start/A/B/", "caf\xE9.mp3", AudioBytes(300),
       Outcome::kTagged, "A", "B", "caf\xE9", "A", "B"},
      // Writing through a link would change a file elsewhere, under names not its own.
      {"link to a file outside", "Start/A/B/", "evil.mp3", AudioBytes(300), Outcome::kNoAccess, "A",
       "B", "", "", "", Kind::kLinkToOutside},
      {"FIFO", "Start/A/B/", "pipe.mp3", "", Outcome::kNoAccess, "A", "B", "", "", "", Kind::kFifo},
      {"socket", "Start/A/B/", "sock.mp3", "", Outcome::kNoAccess, "A", "B", "", "", "",
       Kind::kSocket},
  };
  TagAsTheTableSays(cases, PlantSpecial);
}

TEST_F(WalkPosixTest, EachFolderIsEnteredOnceWhateverLinksLeadToIt) {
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

TEST_F(WalkPosixTest, AMeshOfCrossLinkedFoldersIsWalkedOnce) {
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

TEST_F(WalkPosixTest, TheStartFolderIsWalkedEvenWhenItIsItsOwnAncestor) {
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

// Two fresh tmpfs mounts number their folders alike: the same inode numbers on two devices are
// two folders, and both are walked, by the walk and by the work ahead alike.
TEST_F(WalkPosixTest, FoldersWithTheSameInodeNumbersOnTwoMountsAreBothWalked) {
  const std::string audio = AudioBytes(300);
  const std::string tagged = audio + ExpectedTag("t", "A", "B");
  for (const char* mount : {"un", "deux"}) tree_.MakeDir(std::string("Start/") + mount);
  constexpr int kCannotMount = 99, kInodesDiffer = 98;
  for (scan::WorkAhead work_ahead : {scan::WorkAhead::kNever, scan::WorkAhead::kAlways}) {
    SCOPED_TRACE(work_ahead == scan::WorkAhead::kNever ? "walk" : "work ahead");
    TempTree elsewhere;
    int result = RunInChild([&] {
      if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return kCannotMount;
      }
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kCannotMount;
      for (const char* mount : {"un", "deux"}) {
        const std::string at = tree_.At(std::string("Start/") + mount);
        if (::mount("morvane", at.c_str(), "tmpfs", 0, "size=1m") != 0) return kCannotMount;
        tree_.Write(std::string("Start/") + mount + "/A/B/t.mp3", audio);
      }
      struct stat un, deux;
      if (::stat(tree_.At("Start/un/A/B").c_str(), &un) != 0 ||
          ::stat(tree_.At("Start/deux/A/B").c_str(), &deux) != 0 || un.st_ino != deux.st_ino) {
        return kInodesDiffer;
      }
      RecordingDisplay display(start());
      scan::RunScan(display, elsewhere.At("j.txt"), work_ahead);
      // One bit a file left untagged.
      return (tree_.Read("Start/un/A/B/t.mp3") == tagged ? 0 : 1) |
             (tree_.Read("Start/deux/A/B/t.mp3") == tagged ? 0 : 2);
    });
    if (result == kCannotMount) GTEST_SKIP() << "no mount namespace here";
    ASSERT_NE(result, kInodesDiffer) << "the two mounts do not share inode numbers: no case";
    EXPECT_EQ(result, 0) << "1: un/A/B/t.mp3 left, 2: deux/A/B/t.mp3 left, 3: both";
  }
}

// Not on Windows: there a path this deep passes MAX_PATH, where the walk stops before the names do.
TEST_F(WalkPosixTest, NoDeeperThanTheNamesKept) {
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

TEST_F(WalkPosixTest, FolderThatCannotBeEnteredIsCountedAndSkipped) {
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
