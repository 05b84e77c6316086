/*
 * Builds small trees of files, runs a scan over them and checks what it leaves behind. A table of
 * cases covers which files get a tag and which names go into it, handled by the table fixture.
 * Another test counts repaints and reads the counters shown, using a recording display. The last
 * calls the walk itself on a state it has filled in by hand, to see depth, names and counts once
 * the walk has returned.
 */
#include "scan/run/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "scan/run/run_scan.h"
#include "tests/scan/scan_fixture.h"
#include "tests/scan/tag_table.h"

namespace scan_test {
namespace {

class WalkTest : public ScanFixture {};
class TagTableTest : public TagTableFixture {};

using scan::Control;

// With a three-letter marker the tail is 3 + 125 = 128 bytes, the size of an ID3v1 tag, so the
// marker stands exactly where the tag's opening letters would.
std::string WithTagAtEnd(const std::string& marker) {
  return AudioBytes(3000) + marker + std::string(125, 'z');
}

TEST_F(TagTableTest, TagsEachFileFromItsNames) {
  // The trailing L is the 31st character: a title cut at 30 loses it and nothing else.
  const std::string t30(30, 'e'), t31 = std::string(30, 'f') + "L";
  const std::string long_artist = "The Artist With A Very Long Name Indeed";  // 39
  const std::string long_album = "An Album Title That Does Not Fit At All";   // 39
  // The explicit length of 10 keeps the NUL bytes; built from the bare literal, the string would
  // stop after four bytes.
  const std::string id3v2 =
      std::string("ID3\x03\x00\x00\x00\x00\x00\x0A", 10) + std::string(10, '\0') + AudioBytes(2000);
  // After the outcome come the artist and album folder names in full, then the title, artist and
  // album expected in the tag, cut to 30 bytes. The nearest folder gives the album and the one
  // above it the artist, but the start folder gives neither: Start/Solo/one.mp3 has album Solo and
  // an empty artist. Ignored files leave these fields out, and files already tagged give only the
  // first two. In the last case the C-cedilla escape is a literal of its own, because a hex escape
  // would take the following letter a as another digit.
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
  };
  TagAsTheTableSays(cases);
  // The folder dir.mp3 has a name that would qualify as a file, so it must still be a directory
  // after the run.
  struct stat st;
  ASSERT_EQ(::stat(tree_.At("Start/A/dir.mp3").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(WalkTest, CountersAreShownAfterEveryEntry) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    // One repaint per directory entry, summed over the folders walked. "One of each" has ".",
    // "..", a.mp3, b.txt and sub in Start, then "." and ".." in sub: 5 + 2 = 7.
    int repaints;
    // The start folder itself is not counted, hence "0" for the empty one; "nested" counts x and
    // y.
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
    // A new tree for each case, since entries left by an earlier one would add repaints.
    TempTree tree;
    for (const std::string& f : c.files) tree.Write(f, AudioBytes(200));
    for (const std::string& d : c.dirs) tree.MakeDir(d);
    // Needed by the empty case, where no file or folder has created Start.
    tree.MakeDir("Start");
    RecordingDisplay display(tree.At("Start"));
    // The journal lies beside Start, not in it, so that it is not an entry of the folder being
    // counted.
    scan::RunScan(display, tree.At("j.txt"));
    EXPECT_EQ(display.repaints, c.repaints);
    // Each repaint comes right after the three counters, in this order.
    for (size_t i = 0; i < display.events.size(); ++i) {
      if (display.events[i] != "repaint") continue;
      // Stops the test before i - 3 could wrap around, the index being unsigned.
      ASSERT_GE(i, 3u);
      EXPECT_EQ(display.events[i - 3].rfind("text Label4=", 0), 0u);
      EXPECT_EQ(display.events[i - 2].rfind("text Label7=", 0), 0u);
      EXPECT_EQ(display.events[i - 1].rfind("text Label5=", 0), 0u);
    }
    EXPECT_EQ(display.Text(Control::kLabel4), c.dir_count);
    EXPECT_EQ(display.Text(Control::kLabel5), c.mp3_count);
  }
}

TEST_F(WalkTest, DepthAndNamesAfterReturning) {
  tree_.Write("Q/R/S/t.mp3", AudioBytes(300));
  tree_.MakeDir("Q/R2");
  scan::RunState state;
  state.Journal.Create(journal_path());
  state.Journal.WriteHeader();
  // Makes the state look as if the walk had already gone down through P into Q, so R is entered at
  // depth 3 and S at depth 4.
  state.DirDepth = 2;
  state.DirNames[1] = "P";
  state.DirNames[2] = "Q";
  RecordingDisplay display(tree_.path());
  scan::WalkDirectory(state, display, tree_.At("Q/"));
  state.Journal.Close();

  EXPECT_EQ(state.DirDepth, 2);
  EXPECT_EQ(state.DirNames[1], "P");
  EXPECT_EQ(state.DirNames[2], "Q");
  // Index 3 is left unchecked: R and R2 share that depth, and the listing order decides which name
  // was written last.
  EXPECT_EQ(state.DirNames[4], "S") << "names are not cleared on the way back";
  // R, S and R2; Q, where the walk starts, does not count.
  EXPECT_EQ(state.DirCount, 3);
  EXPECT_EQ(state.Mp3Count, 1);
  EXPECT_EQ(JournalLines(), std::vector<std::string>{Line("Q/R/S/", "t.mp3", "", "R", "S")});
}

}  // namespace
}  // namespace scan_test
