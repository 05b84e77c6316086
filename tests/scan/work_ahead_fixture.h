#pragma once

// Runs over one tree with and without the work ahead of the run's thread, the tree put back in
// between, so that what each run showed, wrote and journaled can be compared.

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "scan/run/run_scan.h"
#include "tests/scan/scan_fixture.h"

namespace scan_test {

using scan::WorkAhead;

// A run's whole visible result.
struct Seen {
  int code = 0;
  std::vector<std::string> events;
  std::string journal;
  std::map<std::string, std::string> files;
};

class WorkAheadFixture : public ScanFixture {
 protected:
  // Writes a file and remembers its bytes, to be put back between runs.
  void Put(const std::string& relative, const std::string& bytes) {
    tree_.Write(relative, bytes);
    original_[relative] = bytes;
  }

  // Puts every file's first bytes back in place: same files, same folders, so the folders list
  // in the same order for the next run.
  void Restore() {
    for (const auto& [relative, bytes] : original_) {
      std::ofstream(tree_.At(relative), std::ios::binary | std::ios::trunc) << bytes;
    }
  }

  Seen RunWith(WorkAhead work_ahead) {
    Restore();
    // Change times tick coarsely (a few ms): a file written in the same tick as a later change
    // would look unchanged. Users' files were written long before a run.
    if (settle_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Seen seen;
    RecordingDisplay display(start());
    if (during_run_) display.on_repaint = [&] { during_run_(display.repaints); };
    seen.code = FailureCode([&] { scan::RunScan(display, journal_path(), work_ahead); });
    seen.events = display.events;
    seen.journal = tree_.Read("id3journal.txt");
    for (const auto& [relative, bytes] : original_) seen.files[relative] = tree_.Read(relative);
    return seen;
  }

  // Albums enough to cross many folders, each with more files than there are looking threads.
  void Collection(int artists, int albums, int tracks) {
    for (int a = 0; a < artists; ++a) {
      for (int b = 0; b < albums; ++b) {
        for (int t = 0; t < tracks; ++t) {
          std::string dir = "Start/Artiste " + std::to_string(a) + "/Album " + std::to_string(b);
          Put(dir + "/" + std::to_string(t) + ".mp3", AudioBytes(200 + 37 * t, a * 100 + t));
        }
      }
    }
  }

  // Files at each depth, one already tagged, one with a torn tag, one that is no MP3, a folder
  // named like one, an empty folder.
  void EveryOutcome() {
    Put("Start/top.mp3", AudioBytes(300, 1));
    Put("Start/Solo/one.mp3", AudioBytes(400, 2));
    Put("Start/Mixte/Album/tagged.mp3", AudioBytes(500, 3) + ExpectedTag("old", "x", "y"));
    Put("Start/Mixte/Album/torn.mp3",
        AudioBytes(600, 4) + ExpectedTag("torn", "Mixte", "Album").substr(0, 40));
    Put("Start/Mixte/Album/notes.txt", "not an mp3");
    Put("Start/a/b/c/d/e/f/deep.mp3", AudioBytes(350, 6));
    tree_.MakeDir("Start/Mixte/Album/folder.mp3");
    tree_.MakeDir("Start/Empty");
  }

  std::map<std::string, std::string> original_;
  // Called at each repaint of a run, with their count so far: what the world does meanwhile.
  std::function<void(int)> during_run_;
  bool settle_ = false;
};

inline void ExpectSameRun(const Seen& alone, const Seen& ahead) {
  EXPECT_EQ(ahead.code, alone.code);
  EXPECT_EQ(ahead.journal, alone.journal);
  EXPECT_EQ(ahead.events, alone.events) << "the display was not told the same things in order";
  for (const auto& [relative, bytes] : alone.files) {
    EXPECT_EQ(ahead.files.at(relative), bytes) << relative;
  }
}

}  // namespace scan_test
