#include "scan/run/run_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "scan/record/journal.h"
#include "scan/record/run_record.h"
#include "scan/run/walk.h"
#include "scan/system/file_system.h"
#include "scan/system/io_status.h"
#include "tests/scan/scan_fixture.h"

namespace scan_test {
namespace {

class RunScanTest : public ScanFixture {};

using scan::Control;

TEST_F(RunScanTest, RoadOfOneFile) {
  std::string audio = AudioBytes(5000);
  tree_.Write("Start/Artiste/Album/Titre.mp3", audio);

  RecordingDisplay& display = Run();
  const std::string sep(scan::kPathSeparator);

  EXPECT_EQ(tree_.Read("Start/Artiste/Album/Titre.mp3"),
            audio + "TAG" + "Titre" + std::string(25, ' ') + "Artiste" + std::string(23, ' ') +
                "Album" + std::string(25, ' ') + std::string(34, ' ') + "\xFF");
  // Folders in the system's separators, then the fields, separated by "/" on every system.
  EXPECT_EQ(tree_.Read("id3journal.txt"), std::string(scan::Journal::kHeader) + "\r\n" + start() +
                                              sep + "Artiste" + sep + "Album" + sep +
                                              "/Titre.mp3//Titre/Artiste/Album\r\n");

  std::vector<std::string> switch_to_running = {
      "hide DriveComboBox1",
      "hide Button1",
      "text Label1=Analyse en cours ..",
      "text Label2=nb repertoire :",
      "text Label3=nb fichier    :",
      "text Label4=" + start() + sep,
      "text Label5=",
      "text Label6=modifier",
      "text Label7=0",
      "show Label1",
      "show Label2",
      "show Label3",
      "show Label4",
      "show Label5",
      "show Label6",
      "show Label7",
  };
  ASSERT_GT(display.events.size(), switch_to_running.size());
  EXPECT_EQ(std::vector<std::string>(display.events.begin(),
                                     display.events.begin() + switch_to_running.size()),
            switch_to_running);
  EXPECT_EQ(display.events.back(),
            "text Label1=Analyse termin\xC3\xA9"
            "e");
  EXPECT_EQ(display.Text(Control::kLabel4), "2");
  EXPECT_EQ(display.Text(Control::kLabel5), "1");
  EXPECT_EQ(display.Text(Control::kLabel7), "1");
  EXPECT_FALSE(display.Visible(Control::kButton1));
  EXPECT_FALSE(display.Visible(Control::kDriveComboBox1));
  EXPECT_EQ(scan::TakeIoStatus(), 0);
}

// "Analyse terminée" means the tags are on the disk, on Windows as on Linux: the record says so
// last, once every file system tagged was synced (Windows: each file's data written out, then a
// folder on its volume flushed), so that the next run has nothing to mend. Where the system cannot
// (a Windows or Wine without NtFlushBuffersFileEx), the record is kept for the next run to mend.
TEST_F(RunScanTest, AFinishedRunSaysInItsRecordThatItsTagsAreOnTheDisk) {
  tree_.Write("Start/Artiste/Album/one.mp3", AudioBytes(700));
  tree_.Write("Start/Artiste/Autre/two.mp3", AudioBytes(900));
  const uint64_t syncs_before = scan::SyncCount();

  RecordingDisplay& display = Run();
  EXPECT_EQ(display.Text(Control::kLabel1), "Analyse termin\xC3\xA9"
                                            "e");
  std::vector<scan::RecordEntry> entries;
  ASSERT_TRUE(scan::DecodeRecord(tree_.Read("." + std::string("id3journal.txt") + ".reprise"),
                                 entries));
  const bool on_disk = scan::FileSystemSync::CanPutTagsOnDisk();
  ASSERT_EQ(entries.size(), on_disk ? 4u : 3u);
  EXPECT_EQ(entries[0].kind, scan::RecordEntry::Kind::kJournalStarted);
  EXPECT_EQ(entries[1].kind, scan::RecordEntry::Kind::kTagging);
  EXPECT_EQ(entries[2].kind, scan::RecordEntry::Kind::kTagging);
  if (on_disk) {
    EXPECT_EQ(entries[3].kind, scan::RecordEntry::Kind::kSettled);
  }
  // The record's, the journal's and one for the file system: no sync a file.
  EXPECT_GE(scan::SyncCount() - syncs_before, 3u);
  EXPECT_LE(scan::SyncCount() - syncs_before, 7u);
}

TEST_F(RunScanTest, JournalGrowsInBlocksDuringTheRun) {
  // More files than the tags written together, whose lines are kept back with them.
  for (int i = 0; i < 600; ++i)
    tree_.Write("Start/A/B/track " + std::to_string(i) + ".mp3", AudioBytes(200));
  RecordingDisplay display(start());
  std::vector<size_t> sizes;
  display.on_repaint = [&] { sizes.push_back(tree_.Read("id3journal.txt").size()); };
  Run(display);
  ASSERT_FALSE(sizes.empty());
  for (size_t size : sizes) EXPECT_EQ(size % 128, 0u);
  EXPECT_GT(sizes.back(), 0u);
  EXPECT_EQ(JournalLines().size(), 600u);
}

TEST_F(RunScanTest, RootStartsWithADoubledSeparator) {
  const std::string sep(scan::kPathSeparator);
  // The root the tree lies under: "/", or a drive's root such as "C:\" on Windows.
  const std::string root = tree_.path().substr(0, tree_.path().find(sep) + 1);
  ASSERT_TRUE(root.ends_with(sep)) << root;
  EXPECT_EQ(scan::StartPath(RecordingDisplay(root)), root + sep);
  const std::string folder = sep + "home" + sep + "x" + sep + "Musique";
  EXPECT_EQ(scan::StartPath(RecordingDisplay(folder)), folder + sep);
}

TEST_F(RunScanTest, MissingStartFolderWarnsAndChangesNothing) {
  RecordingDisplay display(tree_.At("gone"));
  Run(display);
  EXPECT_EQ(display.warnings,
            std::vector<std::string>{"Erreur lors de l'acces au lecteur \n\rerreur n\xC2\xB0:2"});
  EXPECT_TRUE(display.events.empty()) << "the window stays idle";
  EXPECT_FALSE(std::filesystem::exists(journal_path())) << "no journal";
  EXPECT_EQ(scan::TakeIoStatus(), 0);
}

TEST_F(RunScanTest, FileTooShortEndsTheRunAndTheJournalKeepsItsLines) {
  // Named so that it sorts nowhere in particular: the walk's order is the file system's.
  tree_.Write("Start/A/B/ok.mp3", AudioBytes(400));
  tree_.Write("Start/A/B/short.mp3", AudioBytes(127));
  RecordingDisplay display(start());

  EXPECT_EQ(FailureCode([&] { Run(display); }), 131);

  EXPECT_EQ(display.Text(Control::kLabel1), "Analyse en cours ..");
  EXPECT_FALSE(display.Visible(Control::kButton1));
  EXPECT_EQ(tree_.Read("Start/A/B/short.mp3"), AudioBytes(127));
  std::string journal = tree_.Read("id3journal.txt");
  EXPECT_EQ(journal.rfind(scan::Journal::kHeader, 0), 0u);
  std::string partial = tree_.At("Start/A/B/") + "/short.mp3/";
  ASSERT_GE(journal.size(), partial.size());
  EXPECT_EQ(journal.substr(journal.size() - partial.size()), partial)
      << "everything written up to the failure is in the file";
  EXPECT_TRUE(CanLock(journal_path())) << "the journal was closed";
  EXPECT_EQ(scan::TakeIoStatus(), 0);
}

TEST_F(RunScanTest, ATagTornByAStoppedRunIsMended) {
  const std::string audio = AudioBytes(1000);
  const std::string tag = ExpectedTag("t", "A", "B");
  const std::string other_tag = ExpectedTag("other", "A", "B");
  struct Case {
    const char* name;
    std::string content;
    std::string after;
  } cases[] = {
      {"8 bytes of its tag", audio + tag.substr(0, 8), audio + tag},
      {"54 bytes of its tag", audio + tag.substr(0, 54), audio + tag},
      {"all but the last byte", audio + tag.substr(0, 127), audio + tag},
      // Too short to tell from audio: kept, and the whole tag goes after it.
      {"7 bytes of its tag", audio + tag.substr(0, 7), audio + tag.substr(0, 7) + tag},
      {"a piece of another tag", audio + other_tag.substr(0, 54),
       audio + other_tag.substr(0, 54) + tag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("Start/A/B/t.mp3", c.content);
    RecordingDisplay display(tree.At("Start"));
    scan::RunScan(display, tree.At("j.txt"));
    EXPECT_EQ(tree.Read("Start/A/B/t.mp3"), c.after);
    EXPECT_EQ(display.Text(Control::kLabel7), "1");
    EXPECT_NE(tree.Read("j.txt").find("/t.mp3//t/A/B\r\n"), std::string::npos)
        << "journaled as tagged";
  }
}

TEST_F(RunScanTest, EachRunReplacesTheJournal) {
  tree_.Write("Start/A/B/one.mp3", AudioBytes(300));
  tree_.Write("Start/A/B/two.mp3", AudioBytes(300));
  Run();
  ASSERT_EQ(JournalLines().size(), 2u);
  ASSERT_EQ(std::remove(tree_.At("Start/A/B/two.mp3").c_str()), 0);
  Run();
  EXPECT_EQ(JournalLines(), std::vector<std::string>{
                                Line("Start/A/B/", "one.mp3",
                                     std::string(scan::Journal::kAlreadyTaggedError), "A", "B")});
}

TEST_F(RunScanTest, RunWithNoMp3LeavesOnlyTheHeader) {
  tree_.Write("Start/notes.txt", "x");
  RecordingDisplay& display = Run();
  EXPECT_EQ(tree_.Read("id3journal.txt"), std::string(scan::Journal::kHeader) + "\r\n");
  EXPECT_EQ(display.Text(Control::kLabel5), "0");
}

}  // namespace
}  // namespace scan_test
