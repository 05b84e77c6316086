#include "scan/journal.h"

#include <gtest/gtest.h>

#include "scan/io_status.h"
#include "tests/support/temp_tree.h"

namespace scan {
namespace {

using scan_test::TempTree;

const std::string kHeaderLine = std::string(Journal::kHeader) + "\r\n";

TEST(JournalTest, EachOutcomeHasItsLine) {
  TakeIoStatus();
  TempTree tree;
  Journal journal;
  journal.Create(tree.At("j.txt"));
  journal.WriteHeader();
  struct Case {
    Outcome outcome;
    std::string line;
  } cases[] = {
      {Outcome::kTagged, "/m/A/B//t.mp3//t/A/B\r\n"},
      {Outcome::kAlreadyTagged, "/m/A/B//t.mp3/deja id/t/A/B\r\n"},
      {Outcome::kNoAccess, "/m/A/B//t.mp3/acces fichier/t/A/B\r\n"},
  };
  std::string expected = kHeaderLine;
  for (const Case& c : cases) {
    journal.WriteFolder("/m/A/B/");
    journal.WriteFileName("t.mp3");
    journal.WriteOutcome(c.outcome);
    journal.WriteNames("t", "A", "B");
    expected += c.line;
  }
  journal.Close();
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(tree.Read("j.txt"), expected);
}

TEST(JournalTest, ReplacesAnEarlierJournal) {
  TakeIoStatus();
  TempTree tree;
  tree.Write("j.txt", std::string(1000, 'x'));
  Journal journal;
  journal.Create(tree.At("j.txt"));
  journal.WriteHeader();
  journal.Close();
  EXPECT_EQ(tree.Read("j.txt"), kHeaderLine);
}

TEST(JournalTest, GrowsInWholeBlocksUntilClosed) {
  TakeIoStatus();
  TempTree tree;
  Journal journal;
  journal.Create(tree.At("j.txt"));
  journal.WriteHeader();
  std::string expected = kHeaderLine;
  for (int i = 0; i < 20; ++i) {
    journal.WriteFolder("/musique/Artiste/Album/");
    journal.WriteFileName("Titre.mp3");
    journal.WriteOutcome(Outcome::kTagged);
    journal.WriteNames("Titre", "Artiste", "Album");
    expected += "/musique/Artiste/Album//Titre.mp3//Titre/Artiste/Album\r\n";
    size_t on_disk = tree.Read("j.txt").size();
    EXPECT_EQ(on_disk, expected.size() / 128 * 128) << "after line " << i;
  }
  journal.Close();
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(tree.Read("j.txt"), expected);
}

}  // namespace
}  // namespace scan
