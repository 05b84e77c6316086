#include "scan/record/journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/system/io_status.h"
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

// A program that ends in the middle of a file keeps the journal up to its last whole line, however
// the text went out: line by line, held back for tags and released in parts, or not yet released.
TEST(JournalTest, ClosedAtItsLastWholeLine) {
  const std::string folder = "/musique/Artiste au nom assez long pour les blocs/Album/";
  const std::string line = folder + "/Titre.mp3//Titre/Artiste/Album\r\n";
  auto whole = [&](Journal& journal) {
    journal.WriteFolder(folder);
    journal.WriteFileName("Titre.mp3");
    journal.WriteOutcome(Outcome::kTagged);
    journal.WriteNames("Titre", "Artiste", "Album");
  };
  auto head = [&](Journal& journal) {
    journal.WriteFolder(folder);
    journal.WriteFileName("Titre.mp3");
  };
  struct Case {
    const char* name;
    std::function<void(Journal&)> write;
    int lines_kept;
  } cases[] = {
      {"a line begun in the buffer",
       [&](Journal& j) {
         whole(j);
         head(j);
       },
       1},
      {"a line begun in a block on the disk",
       [&](Journal& j) {
         for (int i = 0; i < 3; ++i) whole(j);
         head(j);
       },
       3},
      {"nothing begun",
       [&](Journal& j) {
         whole(j);
         whole(j);
       },
       2},
      {"held lines released in parts, up to a line's head",
       [&](Journal& j) {
         head(j);
         j.Hold();
         const Journal::OutcomePlace first = j.HeldOutcomePlace();
         j.WriteOutcome(Outcome::kTagged);
         j.WriteNames("Titre", "Artiste", "Album");
         head(j);
         const Journal::OutcomePlace second = j.HeldOutcomePlace();
         j.WriteOutcome(Outcome::kTagged);
         j.WriteNames("Titre", "Artiste", "Album");
         head(j);
         j.Release(first);
         j.Release(second);
       },
       1},
      {"held lines all released, then a line begun",
       [&](Journal& j) {
         whole(j);
         j.Hold();
         whole(j);
         whole(j);
         j.ReleaseAll();
         head(j);
       },
       3},
      {"held lines never released",
       [&](Journal& j) {
         whole(j);
         j.Hold();
         whole(j);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeIoStatus();
    TempTree tree;
    Journal journal;
    journal.Create(tree.At("j.txt"));
    journal.WriteHeader();
    c.write(journal);
    journal.CloseAtLastLine();
    EXPECT_EQ(TakeIoStatus(), 0);
    std::string expected = kHeaderLine;
    for (int i = 0; i < c.lines_kept; ++i) expected += line;
    EXPECT_EQ(tree.Read("j.txt"), expected);
  }
}

TEST(JournalTest, LinesHeldForLongAndReleasedOneAtATimeReadAsWrittenAtOnce) {
  // A run holds a group's lines while the next group's come in, and lets them out one file at a
  // time, some files getting "acces fichier" after all: the journal reads as if each line had
  // been written whole in its turn, however long the text held grows.
  TakeIoStatus();
  TempTree tree;
  Journal held;
  held.Create(tree.At("held.txt"));
  held.WriteHeader();
  std::string expected = kHeaderLine;
  const auto name = [](size_t i) { return "piste " + std::to_string(i) + ".mp3"; };
  const auto line = [&](size_t i, std::string_view error) {
    return "/m/Artiste/Album//" + name(i) + "/" + std::string(error) + "/piste/Artiste/Album\r\n";
  };
  std::vector<Journal::OutcomePlace> places;
  size_t released = 0;
  held.Hold();
  for (size_t i = 0; i < 700; ++i) {
    held.WriteFolder("/m/Artiste/Album/");
    held.WriteFileName(name(i));
    places.push_back(held.HeldOutcomePlace());
    held.WriteOutcome(Outcome::kTagged);
    held.WriteNames("piste", "Artiste", "Album");
    // Let out in bursts, a group behind: up to where the walk has got, less 256 lines.
    while (places.size() - released > 256 + i % 7) {
      held.Release(places[released]);
      const bool no_access = released % 5 == 0;
      if (no_access) held.WriteHeldOutcome(Outcome::kNoAccess);
      expected += line(released, no_access ? Journal::kNoAccessError : "");
      ++released;
    }
  }
  for (; released < places.size(); ++released) expected += line(released, "");
  held.ReleaseAll();
  held.Close();
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(tree.Read("held.txt"), expected);
}

// Lines end at CR LF only: a name may hold a lone CR or LF, and splits nothing but its own line
// where it holds both.
TEST(JournalTest, SplitsItsTextAtItsLineEnds) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"empty", "", {}},
      {"header alone", "h\r\n", {"h"}},
      {"whole lines", "h\r\na\r\nb\r\n", {"h", "a", "b"}},
      {"a run stopped inside its last line", "h\r\na\r\nb/c", {"h", "a", "b/c"}},
      {"stopped between CR and LF", "h\r\na\r", {"h", "a\r"}},
      {"lone CR and LF in a name", "h\r\na\rb\nc\r\n", {"h", "a\rb\nc"}},
      {"an empty line", "h\r\n\r\nb\r\n", {"h", "", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitJournalLines(c.text), c.lines);
  }
}

}  // namespace
}  // namespace scan
