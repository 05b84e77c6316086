#pragma once

// The undo's table of files as a later day finds them, one tree per case: the cases every system
// has, and those only POSIX systems have, are checked the same way.

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "scan/record/journal.h"
#include "scan/record/undo.h"
#include "scan/system/io_status.h"
#include "tests/support/temp_tree.h"

namespace scan_test {

struct UndoCase {
  const char* name;
  std::function<void(const TempTree&)> make;
  scan::UndoOutcome outcome;
  std::string after;           // the file's bytes afterwards; unused where there is no file
  std::string elsewhere = {};  // the bytes of elsewhere.mp3, for a case that puts one beside B
};

/// Undoes the line a run wrote for B/t.mp3, tagged "t", "A", "B", in a tree each case makes.
inline void ExpectUndoneAsTheTableSays(std::span<const UndoCase> cases) {
  for (const UndoCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    c.make(tree);
    const std::string folder = tree.At("B/");
    scan::JournalLine line{folder, "t.mp3", "", "t", "A", "B"};
    EXPECT_EQ(scan::UndoTag(line, false), c.outcome);
    scan::TakeIoStatus();
    if (!c.after.empty()) {
      EXPECT_EQ(tree.Read("B/t.mp3"), c.after);
    }
    if (!c.elsewhere.empty()) {
      EXPECT_EQ(tree.Read("elsewhere.mp3"), c.elsewhere) << "the link was followed";
    }
  }
}

}  // namespace scan_test
