#pragma once

// The walk's table of files tagged, or not, from their names: the rows every system has, and those
// only POSIX systems have, are checked the same way.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "scan/record/journal.h"
#include "scan/run/status_display.h"
#include "tests/scan/scan_fixture.h"

namespace scan_test {

enum class Outcome { kTagged, kAlreadyTagged, kNoAccess, kIgnored };

// What stands in the tree under the file's name: a file, or what only POSIX systems put there.
enum class Kind { kFile, kLinkToOutside, kFifo, kSocket };

struct TagCase {
  const char* name;
  std::string dir;  // relative to the tree, ending in "/"
  std::string file;
  std::string content;
  Outcome outcome;
  std::string artist = {};  // as the journal shows it
  std::string album = {};
  std::string tag_title = {};  // as the tag holds it, before filling up
  std::string tag_artist = {};
  std::string tag_album = {};
  Kind kind = Kind::kFile;
};

inline std::string Error(Outcome outcome) {
  switch (outcome) {
    case Outcome::kAlreadyTagged:
      return std::string(scan::Journal::kAlreadyTaggedError);
    case Outcome::kNoAccess:
      return std::string(scan::Journal::kNoAccessError);
    default:
      return "";
  }
}

// Where a case's bytes are, relative to the tree: a link's target lies outside the start folder.
// None for a FIFO or a socket.
inline std::string BytesAt(const TagCase& c) {
  switch (c.kind) {
    case Kind::kFile:
      return c.dir + c.file;
    case Kind::kLinkToOutside:
      return "outside/" + c.file;
    default:
      return "";
  }
}

class TagTableFixture : public ScanFixture {
 protected:
  using Plant = std::function<void(const TempTree&, const TagCase&)>;

  /// Puts every case in the tree, files itself and anything else through plant; runs a scan over
  /// Start and checks each case's bytes, the journal and the counters; then runs again.
  void TagAsTheTableSays(std::span<const TagCase> cases, const Plant& plant = nullptr) {
    for (const TagCase& c : cases) {
      if (c.kind == Kind::kFile) {
        tree_.Write(c.dir + c.file, c.content);
      } else {
        ASSERT_TRUE(plant != nullptr) << c.name;
        plant(tree_, c);
      }
    }

    RecordingDisplay& display = Run();

    std::vector<std::string> expected_lines;
    std::vector<std::pair<std::string, std::string>> after_first_run;  // where, bytes
    int mp3s = 0, tagged = 0;
    for (const TagCase& c : cases) {
      SCOPED_TRACE(c.name);
      if (BytesAt(c).empty()) {
        ++mp3s;
        expected_lines.push_back(Line(c.dir, c.file, Error(c.outcome), c.artist, c.album));
        continue;
      }
      std::string now = tree_.Read(BytesAt(c));
      after_first_run.emplace_back(BytesAt(c), now);
      if (c.outcome == Outcome::kTagged) {
        ASSERT_EQ(now.size(), c.content.size() + 128);
        EXPECT_EQ(now.substr(0, c.content.size()), c.content) << "earlier bytes changed";
        EXPECT_EQ(now.substr(c.content.size()),
                  ExpectedTag(c.tag_title, c.tag_artist, c.tag_album));
        ++tagged;
      } else {
        EXPECT_EQ(now, c.content);
      }
      if (c.outcome != Outcome::kIgnored) {
        ++mp3s;
        expected_lines.push_back(Line(c.dir, c.file, Error(c.outcome), c.artist, c.album));
      }
    }
    std::sort(expected_lines.begin(), expected_lines.end());
    EXPECT_EQ(JournalLines(), expected_lines);
    EXPECT_EQ(display.Text(scan::Control::kLabel5), std::to_string(mp3s));
    EXPECT_EQ(display.Text(scan::Control::kLabel7), std::to_string(tagged));

    // Everything now ends in a tag: a second run changes nothing and says so.
    RecordingDisplay& again = Run();
    EXPECT_EQ(again.Text(scan::Control::kLabel7), "0");
    EXPECT_EQ(again.Text(scan::Control::kLabel5), std::to_string(mp3s));
    for (const auto& [where, bytes] : after_first_run) {
      EXPECT_EQ(tree_.Read(where), bytes) << where;
    }
    for (const std::string& line : JournalLines()) {
      EXPECT_TRUE(line.find("/" + std::string(scan::Journal::kAlreadyTaggedError) + "/") !=
                      std::string::npos ||
                  line.find("/" + std::string(scan::Journal::kNoAccessError) + "/") !=
                      std::string::npos)
          << line;
    }
  }
};

}  // namespace scan_test
