#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "scan/record/journal.h"
#include "tests/support/temp_tree.h"

namespace scan_test {

/// A journal's lines as the journal splits them, as strings of their own.
inline std::vector<std::string> JournalTextLines(const std::string& journal_text) {
  std::vector<std::string> lines;
  for (std::string_view line : scan::SplitJournalLines(journal_text)) lines.emplace_back(line);
  return lines;
}

/// A journal's lines after its header, which must be there, sorted: a walk's order is the file
/// system's.
inline std::vector<std::string> SortedFileLines(const std::string& journal_text) {
  std::vector<std::string> lines = JournalTextLines(journal_text);
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) {
    EXPECT_EQ(lines.front(), scan::Journal::kHeader);
    lines.erase(lines.begin());
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace scan_test
