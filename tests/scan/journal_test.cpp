#include "scan/journal.h"

#include <gtest/gtest.h>

#include "scan/io_status.h"
#include "tests/support/temp_tree.h"

namespace scan {
namespace {

using scan_test::TempTree;

TEST(JournalTest, HeaderAndLinesEndInCrLf) {
  TakeIoStatus();
  TempTree tree;
  Journal journal;
  journal.Create(tree.At("j.txt"));
  journal.WriteHeader();
  journal.WritePiece("/m/A/B//");
  journal.WritePiece("t.mp3/");
  journal.WritePiece("deja id/");
  journal.WriteLastPiece("t/A/B");
  journal.Close();
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(tree.Read("j.txt"),
            "chemin/nom fichier/erreur/id nom/id artiste/id album\r\n"
            "/m/A/B//t.mp3/deja id/t/A/B\r\n");
}

TEST(JournalTest, ReplacesAnEarlierJournal) {
  TakeIoStatus();
  TempTree tree;
  tree.Write("j.txt", std::string(1000, 'x'));
  Journal journal;
  journal.Create(tree.At("j.txt"));
  journal.WriteHeader();
  journal.Close();
  EXPECT_EQ(tree.Read("j.txt"), std::string(Journal::kHeader) + "\r\n");
}

TEST(JournalTest, GrowsInWholeBlocksUntilClosed) {
  TakeIoStatus();
  TempTree tree;
  Journal journal;
  journal.Create(tree.At("j.txt"));
  journal.WriteHeader();
  std::string line = "/musique/Artiste/Album//Titre.mp3//Titre/Artiste/Album";
  std::string expected = std::string(Journal::kHeader) + "\r\n";
  for (int i = 0; i < 20; ++i) {
    journal.WriteLastPiece(line);
    expected += line + "\r\n";
    size_t on_disk = tree.Read("j.txt").size();
    EXPECT_EQ(on_disk, expected.size() / 128 * 128) << "after line " << i;
  }
  journal.Close();
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(tree.Read("j.txt"), expected);
}

TEST(JournalTest, FullDeviceFailsAtTheFirstBlock) {
  TakeIoStatus();
  Journal journal;
  journal.Create("/dev/full");
  journal.WriteHeader();
  EXPECT_EQ(TakeIoStatus(), 0) << "the header only fills the buffer";
  journal.WritePiece(std::string(100, 'x'));
  EXPECT_EQ(TakeIoStatus(), 112);
  journal.WritePiece("y");
  journal.Close();
  EXPECT_EQ(TakeIoStatus(), 112) << "the close writes out the rest";
}

}  // namespace
}  // namespace scan
