/*
 * Checks how a run's tags are taken off again, from the reading of a journal line to the cut
 * itself. ParseJournalLine must return the fields of a whole line and nothing for a damaged one.
 * UndoTag has only such a line to go by and compares the file's end with the tag those texts give,
 * while UndoRecorded also has the file's earlier size and a proof of its bytes. In both, a file
 * that does not match keeps its bytes.
 */
#include "scan/record/undo.h"

#include <gtest/gtest.h>

#include <string>

#include "scan/record/journal.h"
#include "scan/record/run_record.h"
#include "scan/system/io_status.h"
#include "tests/scan/undo_table.h"
#include "tests/support/temp_tree.h"

namespace scan {
namespace {

using scan_test::AudioBytes;
using scan_test::ExpectedTag;
using scan_test::TempTree;
using scan_test::UndoCase;

// The folder contains separators itself, so only the right end of a line has a fixed number of
// fields. In "/m/A/B//t.mp3//t/A/B" the pieces from the right are B, A, t, an empty error and
// t.mp3, and what remains, "/m/A/B/", is the folder with its closing separator.
TEST(JournalLineTest, ReadsAWholeLineFromTheRight) {
  // A line cut short shifts its fields: read from the right, "/m/A/B//t.mp3//t/A" would give album
  // "A", artist "t", an empty title and "t.mp3" as the error, so it must be refused, not returned
  // with wrong fields.
  struct Case {
    const char* name;
    std::string line;
    bool whole;
    JournalLine fields = {};
  } cases[] = {
      {"tagged", "/m/A/B//t.mp3//t/A/B", true, {"/m/A/B/", "t.mp3", "", "t", "A", "B"}},
      {"already tagged",
       "/m/A/B//t.mp3/" + std::string(Journal::kAlreadyTaggedError) + "/t/A/B",
       true,
       {"/m/A/B/", "t.mp3", Journal::kAlreadyTaggedError, "t", "A", "B"}},
      {"not had",
       "/m/A/B//t.mp3/" + std::string(Journal::kNoAccessError) + "/t/A/B",
       true,
       {"/m/A/B/", "t.mp3", Journal::kNoAccessError, "t", "A", "B"}},
      {"spaces and an empty artist",
       "/m/Solo//Ma piste.mp3//Ma piste//Solo",
       true,
       {"/m/Solo/", "Ma piste.mp3", "", "Ma piste", "", "Solo"}},
      {"only .mp3", "/m//.mp3////", true, {"/m/", ".mp3", "", "", "", ""}},
      // A run started at the root spells its folders with a doubled first separator.
      {"from the root", "//A/B//t.mp3//t/A/B", true, {"//A/B/", "t.mp3", "", "t", "A", "B"}},
      {"in the root itself", "///t.mp3//t//", true, {"//", "t.mp3", "", "t", "", ""}},
      {"unfinished: no texts", "/m/A/B//t.mp3/", false},
      {"unfinished: cut in the texts", "/m/A/B//t.mp3//t/A", false},
      {"first half of a name with a line break", "/m/A/B//first", false},
      {"second half of it", "half.mp3//first\x0A", false},
      {"title does not match the name", "/m/A/B//t.mp3//u/A/B", false},
      {"an error the journal never writes", "/m/A/B//t.mp3/oops/t/A/B", false},
      {"no folder", "t.mp3//t/A/B", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<JournalLine> parsed = ParseJournalLine(c.line);
    // Fatal, so that the field checks below never read through an empty optional.
    ASSERT_EQ(parsed.has_value(), c.whole);
    if (!parsed) continue;
    EXPECT_EQ(parsed->folder, c.fields.folder);
    EXPECT_EQ(parsed->name, c.fields.name);
    EXPECT_EQ(parsed->error, c.fields.error);
    EXPECT_EQ(parsed->title, c.fields.title);
    EXPECT_EQ(parsed->artist, c.fields.artist);
    EXPECT_EQ(parsed->album, c.fields.album);
  }
}

TEST(UndoTest, OnlyATagStillEndingItsFileIsCut) {
  TakeIoStatus();
  const std::string audio = AudioBytes(2000);
  const std::string tag = ExpectedTag("t", "A", "B");
  // The tag with one byte changed: year from 93, comment from 97, genre at 127.
  auto other = [&](size_t at, char byte) {
    // Works on a copy, so each case differs from the run's tag in one byte only.
    std::string changed = tag;
    changed[at] = byte;
    return changed;
  };
  // kChangedSince means the tag is still there but no longer last: with "more" added the file has
  // 2132 bytes, and its last 128 start at 2004, not at 2000 where the tag does. kAlreadyGone means
  // the file does not hold the run's exact tag.
  const UndoCase cases[] = {
      {"ends in the tag", [&](const TempTree& t) { t.Write("B/t.mp3", audio + tag); },
       UndoOutcome::kRemoved, audio},
      {"bytes after the tag", [&](const TempTree& t) { t.Write("B/t.mp3", audio + tag + "more"); },
       UndoOutcome::kChangedSince, audio + tag + "more"},
      {"another tag in its place",
       [&](const TempTree& t) { t.Write("B/t.mp3", audio + ExpectedTag("x", "A", "B")); },
       UndoOutcome::kAlreadyGone, audio + ExpectedTag("x", "A", "B")},
      // The run's tag in all but one byte past the texts: not the run's, so not cut.
      {"another year", [&](const TempTree& t) { t.Write("B/t.mp3", audio + other(93, '2')); },
       UndoOutcome::kAlreadyGone, audio + other(93, '2')},
      {"another comment", [&](const TempTree& t) { t.Write("B/t.mp3", audio + other(126, 'c')); },
       UndoOutcome::kAlreadyGone, audio + other(126, 'c')},
      {"another genre", [&](const TempTree& t) { t.Write("B/t.mp3", audio + other(127, '\x0C')); },
       UndoOutcome::kAlreadyGone, audio + other(127, '\x0C')},
      {"already undone", [&](const TempTree& t) { t.Write("B/t.mp3", audio); },
       UndoOutcome::kAlreadyGone, audio},
      {"shorter than a tag", [&](const TempTree& t) { t.Write("B/t.mp3", "abc"); },
       UndoOutcome::kAlreadyGone, "abc"},
      {"removed", [&](const TempTree& t) { t.MakeDir("B"); }, UndoOutcome::kMissing, ""},
      {"folder removed", [&](const TempTree&) {}, UndoOutcome::kMissing, ""},
      {"read-only",
       [&](const TempTree& t) {
         // Written first, since the file takes no more writes once it is read-only.
         t.Write("B/t.mp3", audio + tag);
         t.SetReadOnly("B/t.mp3");
       },
       UndoOutcome::kFailed, audio + tag},
  };
  scan_test::ExpectUndoneAsTheTableSays(cases);
}

TEST(UndoTest, ARecordedTagIsCutOnlyFromTheFileTheRecordProves) {
  // The record names the size the tag went after and the bytes just before it: a file saved anew
  // under the name since, ending in the same tag or in zeros, is another's and is left.
  TakeIoStatus();
  const std::string audio = AudioBytes(900, 6);
  // As long as audio but with different bytes, so the size alone cannot tell the two files apart.
  const std::string other = AudioBytes(900, 7);
  const std::string tag = ExpectedTag("t", "A", "B");
  // The recorded size is 900. A tag cut to 50 bytes leaves 950, and the undo goes back to 900. The
  // file with 40 zeros also runs past 900, but the bytes before that point are not the recorded
  // ones, so it counts as replaced. The shorter file has 600 + 128 = 728 bytes and ends before the
  // place where the tag went.
  const struct {
    const char* name;
    std::string file;
    bool own;  // the record's own run appended the tag, or an earlier run's cut left it
    UndoOutcome outcome;
    std::string after;
  } cases[] = {
      {"the run's tag", audio + tag, true, UndoOutcome::kRemoved, audio},
      {"its tag cut short", audio + tag.substr(0, 50), false, UndoOutcome::kRemoved, audio},
      {"another file with the same tag", other + tag, true, UndoOutcome::kReplaced, other + tag},
      {"another file ending in zeros", other + std::string(40, '\0'), false, UndoOutcome::kReplaced,
       other + std::string(40, '\0')},
      {"another file, shorter", audio.substr(0, 600) + tag, true, UndoOutcome::kAlreadyGone,
       audio.substr(0, 600) + tag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("B/t.mp3", c.file);
    // Size and proof come from audio in every case, even when the file on disk holds other bytes;
    // that mismatch is what the kReplaced cases rest on. The cast is needed because braces refuse
    // a narrowing conversion from size_t.
    RecordedTag recorded{tree.At("B/"),
                         "t.mp3",
                         static_cast<int64_t>(audio.size()),
                         RenderId3v1Tag("t", "A", "B"),
                         ProveFile({}, audio),
                         c.own,
                         false};
    // The dry run goes first: after a real cut there would be no tag left for it to report on.
    EXPECT_EQ(UndoRecorded(recorded, true), c.outcome) << "dry run";
    EXPECT_EQ(UndoRecorded(recorded, false), c.outcome);
    EXPECT_EQ(TakeIoStatus(), 0);
    EXPECT_EQ(tree.Read("B/t.mp3"), c.after);
  }
}

}  // namespace
}  // namespace scan
