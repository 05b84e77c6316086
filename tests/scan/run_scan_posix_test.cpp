// Whole runs that need what only POSIX systems have: locks held by other processes, FIFOs and
// devices, file size limits and permissions in child processes, the user database, signals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>

#include "scan/record/run_record.h"
#include "scan/record/undo.h"
#include "scan/run/run_scan.h"
#include "scan/system/io_status.h"
#include "tests/scan/scan_fixture.h"
#include "tests/support/temp_tree_posix.h"

namespace scan_test {
namespace {

class RunScanPosixTest : public ScanFixture {};

using scan::Control;

std::string WithTag() { return AudioBytes(400) + "TAG" + std::string(125, ' '); }

TEST_F(RunScanPosixTest, JournalThatCannotBeCreatedIsReportedBeforeAnythingIsTouched) {
  std::string audio = AudioBytes(400);
  tree_.Write("Start/A/B/t.mp3", audio);
  tree_.Write("held.txt", "another program's journal");
  int held_fd = HoldLock(tree_.At("held.txt"));
  ASSERT_GE(held_fd, 0);
  ASSERT_EQ(::mkfifo(tree_.At("fifo").c_str(), 0666), 0);

  struct Case {
    const char* name;
    std::string journal;
    int code;
  } cases[] = {
      {"folder missing", tree_.At("none/id3journal.txt"), 2},
      {"a folder in the way", tree_.At("Start"), 5},
      {"held by another program", tree_.At("held.txt"), 32},
      // Opening a FIFO for writing would wait for a reader for good.
      {"a FIFO", tree_.At("fifo"), 5},
      {"a device", "/dev/full", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingDisplay display(start());
    EXPECT_EQ(FailureCode([&] { scan::RunScan(display, c.journal); }), c.code);
    EXPECT_TRUE(display.events.empty()) << "the window stays idle: " << display.events.front();
    EXPECT_EQ(tree_.Read("Start/A/B/t.mp3"), audio);
    EXPECT_EQ(scan::TakeIoStatus(), 0);
  }
  ::close(held_fd);
  EXPECT_EQ(tree_.Read("held.txt"), "another program's journal");
}

TEST_F(RunScanPosixTest, FileThatCannotBeWrittenEndsTheRun) {
  struct Case {
    const char* name;
    std::string content;
    bool unprivileged;
  } cases[] = {
      {"without a tag", AudioBytes(400), true},
      {"already tagged: the check opens it for writing too", WithTag(), true},
      // Root passes every permission check; a file nobody may write is read-only all the same.
      {"as whoever runs the tests, root included", AudioBytes(400), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("Start/A/B/ro.mp3", c.content);
    ::chmod(tree.At("Start/A/B/ro.mp3").c_str(), 0444);
    auto run = [&] {
      RecordingDisplay display(tree.At("Start"));
      return FailureCode([&] { scan::RunScan(display, tree.At("j.txt")); });
    };
    if (c.unprivileged) GiveTo(tree, kNobody, kNobody);
    int code = c.unprivileged ? RunInUnprivilegedChild(run) : RunInChild(run);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(tree.Read("Start/A/B/ro.mp3"), c.content);
  }
}

TEST_F(RunScanPosixTest, DiskFullDuringTheAppendLeavesTheFileAsItWas) {
  std::string audio = AudioBytes(4096);
  tree_.Write("Start/A/B/t.mp3", audio);
  GiveTo(tree_, kNobody, kNobody);
  int code = RunInUnprivilegedChild([&] {
    // Room for part of the tag only: the write stops short, then fails.
    LimitFileSize(4096 + 50);
    RecordingDisplay display(start());
    return FailureCode([&] { Run(display); });
  });
  EXPECT_EQ(code, 112);
  EXPECT_EQ(tree_.Read("Start/A/B/t.mp3"), audio);
  EXPECT_NE(tree_.Read("id3journal.txt").find("/t.mp3/"), std::string::npos);
}

TEST_F(RunScanPosixTest, JournalThatCannotBeWrittenOutEndsTheRunWithoutAHole) {
  // The journal's blocks stop at a file size limit of 256 bytes, which the 128-byte MP3 files
  // stay within: its third block fails, during the walk or at the close. The files are tagged
  // already, so that the run's record, which names each file tagged, stays small.
  const std::string dir = start() + "/A/B/";
  auto line = [&](const std::string& name) {
    return dir + "/" + name + ".mp3/deja id/" + name + "/A/B\r\n";
  };
  const std::string header = std::string(scan::Journal::kHeader) + "\r\n";
  // One file whose line ends the journal inside its third block, written only at the close.
  const size_t base = header.size() + line("").size();
  ASSERT_LT(base, 300u);
  const std::string at_close_name(std::min<size_t>((300 - base) / 2, 200), 'n');
  struct Case {
    const char* name;
    std::vector<std::string> files;
  } cases[] = {
      {"during the walk", {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"}},
      {"at the close", {at_close_name}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    std::string expected_journal = header;
    for (const std::string& name : c.files) {
      tree.Write("Start/A/B/" + name + ".mp3", ExpectedTag(name, "A", "B"));
    }
    const std::string tree_dir = tree.At("Start") + "/A/B/";
    int code = RunInChild([&] {
      LimitFileSize(256);
      RecordingDisplay display(tree.At("Start"));
      int code = FailureCode([&] { scan::RunScan(display, tree.At("j.txt")); });
      return display.Text(Control::kLabel1) == "Analyse en cours .." ? code : 0;
    });
    EXPECT_EQ(code, 112) << "reported, and the window stays in its running state";

    // The journal is whole up to where it stopped: the lines of the files met, in order.
    std::string journal = tree.Read("j.txt");
    EXPECT_EQ(journal.size(), 256u);
    std::string written = header;
    for (size_t at = header.size(); at < journal.size();) {
      size_t name_start = journal.find("//", at);
      if (name_start == std::string::npos) {  // the last line stops inside its folder
        written += tree_dir + "/";
        break;
      }
      size_t name_end = journal.find(".mp3/", name_start);
      std::string name = journal.substr(name_start + 2, name_end - name_start - 2);
      written += tree_dir + "/" + name + ".mp3/deja id/" + name + "/A/B\r\n";
      at = written.size();
    }
    EXPECT_EQ(journal, written.substr(0, journal.size())) << "no hole, nothing else";
    for (const std::string& name : c.files) {
      std::string now = tree.Read("Start/A/B/" + name + ".mp3");
      EXPECT_EQ(now, ExpectedTag(name, "A", "B")) << "a tagged file is left as it was";
    }
  }
}

TEST_F(RunScanPosixTest, FileHeldByAnotherProgramIsJournaledAndSkipped) {
  std::string audio = AudioBytes(400);
  tree_.Write("Start/A/B/held.mp3", audio);
  tree_.Write("Start/A/B/free.mp3", audio);
  int fd = HoldLock(tree_.At("Start/A/B/held.mp3"));
  ASSERT_GE(fd, 0);

  RecordingDisplay& display = Run();
  ::close(fd);

  EXPECT_EQ(tree_.Read("Start/A/B/held.mp3"), audio);
  EXPECT_EQ(tree_.Read("Start/A/B/free.mp3").size(), audio.size() + 128);
  EXPECT_EQ(
      JournalLines(),
      (std::vector<std::string>{
          Line("Start/A/B/", "free.mp3", "", "A", "B"),
          Line("Start/A/B/", "held.mp3", std::string(scan::Journal::kNoAccessError), "A", "B"),
      }));
  EXPECT_EQ(display.Text(Control::kLabel5), "2");
  EXPECT_EQ(display.Text(Control::kLabel7), "1");
  EXPECT_EQ(display.Text(Control::kLabel1),
            "Analyse termin\xC3\xA9"
            "e");
}

TEST_F(RunScanPosixTest, DefaultJournalIsInTheHomeOfTheUserRunningIt) {
  // The user database, not $HOME: a program started through sudo keeps the caller's $HOME.
  auto home_of = [](uid_t uid) {
    struct passwd* entry = ::getpwuid(uid);
    return entry ? std::string(entry->pw_dir) : std::string();
  };
  ::setenv("HOME", "/nowhere/else", 1);
  EXPECT_EQ(scan::DefaultJournalPath(), home_of(::getuid()) + "/id3journal.txt");
  ::unsetenv("HOME");
  if (::geteuid() == 0) {
    std::string expected = home_of(kNobody) + "/id3journal.txt";
    EXPECT_EQ(
        RunInUnprivilegedChild([&] { return scan::DefaultJournalPath() == expected ? 0 : 1; }), 0);
  }
}

TEST_F(RunScanPosixTest, ARunAskedToEndFinishesItsFileAndItsJournalFirst) {
  for (int i = 0; i < 40; ++i) {
    tree_.Write("Start/A/B/t" + std::to_string(i) + ".mp3", AudioBytes(500));
  }
  struct Case {
    int signal;
    int at_repaint;
  } cases[] = {{SIGTERM, 3}, {SIGINT, 20}, {SIGHUP, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::strsignal(c.signal));
    int status = ChildWaitStatus([&] {
      RecordingDisplay display(start());
      display.on_repaint = [&] {
        if (display.repaints == c.at_repaint) ::kill(::getpid(), c.signal);
      };
      Run(display);
      return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended as the signal asks, status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    // The journal was written out: whole lines, one per file handled, no more.
    std::string journal = tree_.Read("id3journal.txt");
    ASSERT_TRUE(journal.ends_with("\r\n")) << journal.size();
    std::vector<std::string> lines = JournalLines();
    EXPECT_LT(lines.size(), 40u) << "the run stopped early";
    EXPECT_GE(lines.size(), 1u);
    for (int i = 0; i < 40; ++i) {
      std::string name = "t" + std::to_string(i);
      std::string now = tree_.Read("Start/A/B/" + name + ".mp3");
      EXPECT_TRUE(now == AudioBytes(500) || now == AudioBytes(500) + ExpectedTag(name, "A", "B"))
          << name;
    }
  }
}

TEST_F(RunScanPosixTest, AFileAnotherProgramChangesBeforeItsTagIsWrittenIsLeftAsItIs) {
  // Players and tag editors ignore the run's lock. One appends to a file the run has looked at
  // and not yet tagged (its tag waits for the run's record to reach the disk): the run's tag would
  // follow whatever it wrote, a second tag after another program's. The file is left to it.
  struct Case {
    const char* name;
    std::string appended;
  } cases[] = {
      {"a tag", ExpectedTag("par", "un", "autre")},
      {"the tag the run would have written", ExpectedTag("t", "A", "B")},
      {"bytes of its own", "more audio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::string audio = AudioBytes(400);
    tree.Write("Start/A/B/t.mp3", audio);
    tree.Write("Start/A/B/u.mp3", AudioBytes(300, 2));
    RecordingDisplay display(tree.At("Start"));
    bool changed = false;
    display.on_repaint = [&] {
      // Once the run has met both files it counts them; their tags wait for the walk's end.
      if (!changed && display.Text(Control::kLabel5) == "2") {
        std::ofstream(tree.At("Start/A/B/t.mp3"), std::ios::app | std::ios::binary) << c.appended;
        changed = true;
      }
    };
    scan::RunScan(display, tree.At("journal.txt"));
    ASSERT_TRUE(changed);
    EXPECT_EQ(tree.Read("Start/A/B/t.mp3"), audio + c.appended) << "no tag after another's bytes";
    EXPECT_EQ(tree.Read("Start/A/B/u.mp3"), AudioBytes(300, 2) + ExpectedTag("u", "A", "B"));
    const std::string journal = tree.Read("journal.txt");
    const std::string dir = tree.At("Start") + "/A/B/";
    EXPECT_NE(journal.find(dir + "/t.mp3/acces fichier/t/A/B\r\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find(dir + "/u.mp3//u/A/B\r\n"), std::string::npos) << journal;
    EXPECT_EQ(display.Text(Control::kLabel7), "1") << "counted as tagged no more";
    EXPECT_EQ(display.Text(Control::kLabel1),
              "Analyse termin\xC3\xA9"
              "e");
    // The undo by the run's record takes off the run's own tag, and nothing of the other
    // program's, even a tag of the same bytes.
    std::vector<scan::RecordEntry> entries;
    ASSERT_TRUE(scan::DecodeRecord(tree.Read(".journal.txt.reprise"), entries));
    for (const scan::RecordedTag& recorded : scan::RecordedTags(entries)) {
      if (recorded.own) scan::UndoRecorded(recorded, false);
    }
    EXPECT_EQ(tree.Read("Start/A/B/t.mp3"), audio + c.appended);
    EXPECT_EQ(tree.Read("Start/A/B/u.mp3"), AudioBytes(300, 2));
  }
}

// The record a run cut off just after its tag's entry reached the disk leaves: the entry as that
// run wrote it, for the file at path whose bytes before the tag were audio, never settled.
void RecordCutRun(const TempTree& tree, const std::string& journal, const std::string& folder,
                  const std::string& name, const std::string& audio, const scan::Id3v1Tag& tag) {
  struct stat st {};
  ASSERT_EQ(::stat(tree.At(folder + name).c_str(), &st), 0);
  const scan::FileId id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  std::string record = scan::RecordHeader();
  scan::AppendRecordEntry(record, scan::RecordEntry::Kind::kJournalStarted);
  scan::AppendRecordEntry(record, scan::RecordEntry::Kind::kTagging, tree.At(folder), name,
                          static_cast<int64_t>(audio.size()), tag, scan::ProveFile(id, audio));
  std::ofstream(scan::RecordPathFor(journal), std::ios::binary) << record;
}

TEST_F(RunScanPosixTest, AnEndCutShortIsMendedOnlyInTheFileTheRecordProves) {
  // A power cut left zeros, or part of the tag, after the audio the record names; the next run
  // takes them off before tagging the file. Bytes of any other file under the name, or another
  // program's tag, stay: the run then tags the file as it finds it.
  const std::string audio = AudioBytes(700, 3);
  const std::string other = AudioBytes(700, 4);
  const scan::Id3v1Tag cut_tag = scan::RenderId3v1Tag("one", "Artiste", "Album");
  const std::string cut(cut_tag.data(), cut_tag.size());
  std::string zero_padded = cut;
  std::replace(zero_padded.begin(), zero_padded.end(), ' ', '\0');
  const std::string tag = ExpectedTag("one", "Artiste", "Album");
  struct Case {
    const char* name;
    std::string file;      // what the cut left, or another program put there since
    std::string expected;  // after the next run
  } cases[] = {
      {"zeros where the tag was not written", audio + std::string(20, '\0'), audio + tag},
      {"the tag's first bytes", audio + cut.substr(0, 70), audio + tag},
      {"another file saved under the name, ending in zeros", other + std::string(20, '\0'),
       other + std::string(20, '\0') + tag},
      {"another program's tag of the same texts, padded with zeros", audio + zero_padded,
       audio + zero_padded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::string folder = "Start/Artiste/Album/";
    tree.Write(folder + "one.mp3", audio);
    RecordCutRun(tree, tree.At("journal.txt"), folder, "one.mp3", audio, cut_tag);
    tree.Write(folder + "one.mp3", c.file);
    RecordingDisplay display(tree.At("Start"));
    scan::RunScan(display, tree.At("journal.txt"));
    EXPECT_EQ(display.Text(Control::kLabel1),
              "Analyse termin\xC3\xA9"
              "e");
    EXPECT_EQ(tree.Read(folder + "one.mp3"), c.expected);
  }
}

TEST_F(RunScanPosixTest, AnEndCutShortIsMendedUnderAnyNameOfItsFile) {
  // The cut run tagged the file as one.mp3, outside the folder the next run is started on; that
  // run meets it as two.mp3, a hard link. Its zeros go, as they would under its first name,
  // rather than stay inside the file for good before the new tag.
  TempTree tree;
  const std::string audio = AudioBytes(700, 5);
  tree.Write("Ailleurs/Album/one.mp3", audio);
  RecordCutRun(tree, tree.At("journal.txt"), "Ailleurs/Album/", "one.mp3", audio,
               scan::RenderId3v1Tag("one", "Ailleurs", "Album"));
  tree.Write("Ailleurs/Album/one.mp3", audio + std::string(90, '\0'));
  tree.MakeDir("Start");
  tree.MakeDir("Start/Artiste");
  tree.MakeDir("Start/Artiste/Album");
  ASSERT_EQ(::link(tree.At("Ailleurs/Album/one.mp3").c_str(),
                   tree.At("Start/Artiste/Album/two.mp3").c_str()),
            0);
  RecordingDisplay display(tree.At("Start"));
  scan::RunScan(display, tree.At("journal.txt"));
  EXPECT_EQ(tree.Read("Start/Artiste/Album/two.mp3"),
            audio + ExpectedTag("two", "Artiste", "Album"));
  // Mended once: a run over both names finds nothing more to cut.
  RecordingDisplay again(tree.path());
  scan::RunScan(again, tree.At("journal.txt"));
  EXPECT_EQ(tree.Read("Ailleurs/Album/one.mp3"), audio + ExpectedTag("two", "Artiste", "Album"));
}

}  // namespace
}  // namespace scan_test
