// The work ahead of the run's thread changes nothing anyone can see: the same tree run with and
// without it gives the same display, journal and files, also when a file ends the run.

#include <gtest/gtest.h>

#include <string>

#include "tests/scan/work_ahead_fixture.h"

namespace scan_test {
namespace {

class WorkAheadTest : public WorkAheadFixture {};

TEST_F(WorkAheadTest, EveryOutcomeGivesTheSameRun) {
  Collection(4, 3, 20);
  EveryOutcome();

  Seen alone = RunWith(WorkAhead::kNever);
  Seen ahead = RunWith(WorkAhead::kAlways);

  ASSERT_EQ(alone.code, 0);
  ExpectSameRun(alone, ahead);
  // The runs did what they should, so the comparison compares something.
  EXPECT_EQ(ahead.files["Start/Mixte/Album/torn.mp3"],
            AudioBytes(600, 4) + ExpectedTag("torn", "Mixte", "Album"));
  EXPECT_EQ(ahead.files["Start/Mixte/Album/tagged.mp3"], original_["Start/Mixte/Album/tagged.mp3"]);
  EXPECT_EQ(ahead.files["Start/a/b/c/d/e/f/deep.mp3"],
            AudioBytes(350, 6) + ExpectedTag("deep", "e", "f"));
}

TEST_F(WorkAheadTest, AFileThatEndsTheRunEndsItAtTheSameFile) {
  Collection(3, 2, 15);
  // Shorter than a tag: looking at its end fails, and the run ends there.
  Put("Start/Artiste 1/Album 0/short.mp3", "too short");

  Seen alone = RunWith(WorkAhead::kNever);
  Seen ahead = RunWith(WorkAhead::kAlways);

  EXPECT_EQ(alone.code, 131);
  ExpectSameRun(alone, ahead);
  int untouched = 0;
  for (const auto& [relative, bytes] : ahead.files) {
    EXPECT_TRUE(CanLock(tree_.At(relative))) << relative << " is still held";
    if (bytes == original_[relative]) ++untouched;
  }
  EXPECT_GT(untouched, 1) << "files after the short one were written";
}

}  // namespace
}  // namespace scan_test
