#include "scan/undo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "scan/io_status.h"
#include "scan/journal.h"
#include "tests/support/temp_tree.h"

namespace scan {
namespace {

using scan_test::AudioBytes;
using scan_test::ExpectedTag;
using scan_test::TempTree;

TEST(JournalLineTest, ReadsAWholeLineFromTheRight) {
  struct Case {
    const char* name;
    std::string line;
    bool whole;
    JournalLine fields = {};
  } cases[] = {
      {"tagged", "/m/A/B//t.mp3//t/A/B", true, {"/m/A/B/", "t.mp3", "", "t", "A", "B"}},
      {"already tagged",
       "/m/A/B//t.mp3/deja id/t/A/B",
       true,
       {"/m/A/B/", "t.mp3", "deja id", "t", "A", "B"}},
      {"not had",
       "/m/A/B//t.mp3/acces fichier/t/A/B",
       true,
       {"/m/A/B/", "t.mp3", "acces fichier", "t", "A", "B"}},
      {"spaces and an empty artist",
       "/m/Solo//Ma piste.mp3//Ma piste//Solo",
       true,
       {"/m/Solo/", "Ma piste.mp3", "", "Ma piste", "", "Solo"}},
      {"only .mp3", "/m//.mp3////", true, {"/m/", ".mp3", "", "", "", ""}},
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
  struct Case {
    const char* name;
    std::function<void(const TempTree&)> make;
    UndoOutcome outcome;
    std::string after;  // the file's bytes afterwards; unused where there is no file
  } cases[] = {
      {"ends in the tag", [&](const TempTree& t) { t.Write("B/t.mp3", audio + tag); },
       UndoOutcome::kRemoved, audio},
      {"bytes after the tag", [&](const TempTree& t) { t.Write("B/t.mp3", audio + tag + "more"); },
       UndoOutcome::kChangedSince, audio + tag + "more"},
      {"another tag in its place",
       [&](const TempTree& t) { t.Write("B/t.mp3", audio + ExpectedTag("x", "A", "B")); },
       UndoOutcome::kAlreadyGone, audio + ExpectedTag("x", "A", "B")},
      {"already undone", [&](const TempTree& t) { t.Write("B/t.mp3", audio); },
       UndoOutcome::kAlreadyGone, audio},
      {"shorter than a tag", [&](const TempTree& t) { t.Write("B/t.mp3", "abc"); },
       UndoOutcome::kAlreadyGone, "abc"},
      {"removed", [&](const TempTree& t) { t.MakeDir("B"); }, UndoOutcome::kMissing, ""},
      {"folder removed", [&](const TempTree&) {}, UndoOutcome::kMissing, ""},
      {"a link in its place",
       [&](const TempTree& t) {
         t.Write("elsewhere.mp3", audio + tag);
         t.MakeDir("B");
         ASSERT_EQ(::symlink(t.At("elsewhere.mp3").c_str(), t.At("B/t.mp3").c_str()), 0);
       },
       UndoOutcome::kNotRegular, ""},
      {"a FIFO in its place",
       [&](const TempTree& t) {
         t.MakeDir("B");
         ASSERT_EQ(::mkfifo(t.At("B/t.mp3").c_str(), 0666), 0);
       },
       UndoOutcome::kNotRegular, ""},
      {"read-only",
       [&](const TempTree& t) {
         t.Write("B/t.mp3", audio + tag);
         ::chmod(t.At("B/t.mp3").c_str(), 0444);
       },
       UndoOutcome::kFailed, audio + tag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    c.make(tree);
    const std::string folder = tree.At("B") + "/";
    JournalLine line{folder, "t.mp3", "", "t", "A", "B"};
    EXPECT_EQ(UndoTag(line, false), c.outcome);
    TakeIoStatus();
    if (!c.after.empty()) {
      EXPECT_EQ(tree.Read("B/t.mp3"), c.after);
    }
    if (::access(tree.At("elsewhere.mp3").c_str(), F_OK) == 0) {
      EXPECT_EQ(tree.Read("elsewhere.mp3"), audio + tag) << "the link was followed";
    }
  }
}

TEST(UndoTest, DryRunAndAFileHeldByAnotherProgramChangeNothing) {
  TakeIoStatus();
  TempTree tree;
  const std::string bytes = AudioBytes(500) + ExpectedTag("t", "A", "B");
  tree.Write("B/t.mp3", bytes);
  const std::string folder = tree.At("B") + "/";
  JournalLine line{folder, "t.mp3", "", "t", "A", "B"};

  EXPECT_EQ(UndoTag(line, true), UndoOutcome::kRemoved) << "would be removed";
  EXPECT_EQ(tree.Read("B/t.mp3"), bytes);

  int held = ::open(tree.At("B/t.mp3").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(UndoTag(line, false), UndoOutcome::kBusy);
  EXPECT_EQ(tree.Read("B/t.mp3"), bytes);
  ::close(held);
  EXPECT_EQ(TakeIoStatus(), 0);
}

}  // namespace
}  // namespace scan
