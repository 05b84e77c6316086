#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scan/record/journal.h"
#include "scan/run/run_scan.h"
#include "scan/system/in_out_error.h"
#include "scan/system/io_status.h"
#include "tests/support/journal_lines.h"
#include "tests/support/recording_display.h"
#include "tests/support/temp_tree.h"

namespace scan_test {

/// The code of the EInOutError a run ends with, 0 when it ends normally.
inline int FailureCode(const std::function<void()>& run) {
  try {
    run();
  } catch (const scan::EInOutError& e) {
    return e.code();
  }
  return 0;
}

/// A tree with a start directory "Start" and a journal beside it. Each test file derives its own
/// fixture from it, so a failing test names its file.
class ScanFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    scan::TakeIoStatus();
    tree_.MakeDir("Start");
  }

  std::string start() const { return tree_.At("Start"); }
  std::string journal_path() const { return tree_.At("id3journal.txt"); }

  void Run(RecordingDisplay& display) { scan::RunScan(display, journal_path()); }

  /// Runs a scan over Start; the display is kept for inspection.
  RecordingDisplay& Run() {
    display_ = std::make_unique<RecordingDisplay>(start());
    Run(*display_);
    return *display_;
  }

  /// The journal's lines after the header, sorted.
  std::vector<std::string> JournalLines() const {
    return SortedFileLines(tree_.Read("id3journal.txt"));
  }

  /// The line a file gets: dir is relative to the tree and ends in "/".
  std::string Line(const std::string& dir, const std::string& name, const std::string& error,
                   const std::string& artist, const std::string& album) const {
    return tree_.At(dir) + "/" + name + "/" + error + "/" + name.substr(0, name.size() - 4) + "/" +
           artist + "/" + album;
  }

  TempTree tree_;
  std::unique_ptr<RecordingDisplay> display_;
};

}  // namespace scan_test
