// The undo where only POSIX systems can put a link or a FIFO in a file's place, or hold a file
// under a lock from another process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "scan/record/journal.h"
#include "scan/record/undo.h"
#include "scan/system/io_status.h"
#include "tests/scan/undo_table.h"
#include "tests/support/temp_tree_posix.h"

namespace scan {
namespace {

using scan_test::AudioBytes;
using scan_test::ExpectedTag;
using scan_test::TempTree;
using scan_test::UndoCase;

TEST(UndoPosixTest, NothingButARegularFileIsOpened) {
  TakeIoStatus();
  const std::string audio = AudioBytes(2000);
  const std::string tag = ExpectedTag("t", "A", "B");
  const UndoCase cases[] = {
      {"a link in its place",
       [&](const TempTree& t) {
         // The link's target ends in exactly the tag the undo looks for, so an undo that followed
         // the link would cut it, and the check of elsewhere.mp3 would show that.
         t.Write("elsewhere.mp3", audio + tag);
         t.MakeDir("B");
         ASSERT_EQ(::symlink(t.At("elsewhere.mp3").c_str(), t.At("B/t.mp3").c_str()), 0);
       },
       UndoOutcome::kNotRegular, "", audio + tag},
      {"a FIFO in its place",
       [&](const TempTree& t) {
         // Opening a FIFO to read normally waits for a writer. The expected bytes are left empty,
         // so the table does not read this path back.
         t.MakeDir("B");
         ASSERT_EQ(::mkfifo(t.At("B/t.mp3").c_str(), 0666), 0);
       },
       UndoOutcome::kNotRegular, ""},
  };
  scan_test::ExpectUndoneAsTheTableSays(cases);
}

TEST(UndoPosixTest, DryRunAndAFileHeldByAnotherProgramChangeNothing) {
  TakeIoStatus();
  TempTree tree;
  const std::string bytes = AudioBytes(500) + ExpectedTag("t", "A", "B");
  tree.Write("B/t.mp3", bytes);
  // The folder keeps its closing separator, the form ParseJournalLine gives back.
  const std::string folder = tree.At("B") + "/";
  JournalLine line{folder, "t.mp3", "", "t", "A", "B"};

  // A dry run returns the outcome a real undo would have, here kRemoved, and leaves the bytes
  // alone.
  EXPECT_EQ(UndoTag(line, true), UndoOutcome::kRemoved) << "would be removed";
  EXPECT_EQ(tree.Read("B/t.mp3"), bytes);

  // The descriptor stays open until the undo has been tried and the file read back, because
  // closing it gives up the lock.
  int held = scan_test::HoldLock(tree.At("B/t.mp3"));
  ASSERT_GE(held, 0);
  EXPECT_EQ(UndoTag(line, false), UndoOutcome::kBusy);
  EXPECT_EQ(tree.Read("B/t.mp3"), bytes);
  ::close(held);
  EXPECT_EQ(TakeIoStatus(), 0);
}

}  // namespace
}  // namespace scan
