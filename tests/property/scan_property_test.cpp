// Random trees, real files, two whole scans each: whatever the names, sizes, tags and links, a
// scan changes nothing but the untagged MP3 files it meets, and those only by one whole tag.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "scan/record/journal.h"
#include "scan/run/run_scan.h"
#include "scan/system/in_out_error.h"
#include "scan/tags/tag_text.h"
#include "tests/property/random_tree.h"
#include "tests/support/recording_display.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace property_test {
namespace {

constexpr uint64_t kTrees = 300;
constexpr size_t kTagSize = 128;

// Names may hold any byte but "/" and NUL; failure messages show them readably.
std::string Printable(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += static_cast<char>(b);
    } else {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
  }
  return out;
}

// Written out the long way: each text cut to 30 bytes or filled up with spaces, year and comment
// blank, genre 255.
std::string ExpectedTag(const Meeting& m) {
  auto fitted = [](const std::string& name) {
    std::string text = scan::ToTagText(name);
    text.resize(30, ' ');
    return text;
  };
  return "TAG" + fitted(m.title) + fitted(m.artist) + fitted(m.album) + std::string(4, ' ') +
         std::string(30, ' ') + "\xFF";
}

bool EndsInTag(const std::string& bytes) {
  return bytes.size() >= kTagSize && bytes.compare(bytes.size() - kTagSize, 3, "TAG") == 0;
}

struct JournalLine {
  std::string where;  // directory, "/" and name: which meeting the line is about
  std::string error;
  std::string texts;  // title, artist and album as written
};

// The journal's lines after its header, each cut into fields by the test itself: names hold no
// "/", CR or LF, so the last five "/" of a line separate its fields.
std::vector<JournalLine> ReadJournal(const std::string& path) {
  const std::string bytes = scan_test::ReadFile(path);
  EXPECT_TRUE(bytes.ends_with(scan::Journal::kLineEnd))
      << "journal ends inside a line: " << Printable(bytes.substr(bytes.rfind('\n') + 1));
  std::vector<std::string_view> text = scan::SplitJournalLines(bytes);
  EXPECT_TRUE(!text.empty() && text.front() == scan::Journal::kHeader)
      << Printable(bytes.substr(0, scan::Journal::kHeader.size()));
  std::vector<JournalLine> lines;
  for (size_t i = 1; i < text.size(); ++i) {
    const std::string line(text[i]);
    size_t cut[5];
    size_t from = line.size();
    bool whole = true;
    for (size_t& c : cut) {
      c = from == 0 ? std::string::npos : line.rfind('/', from - 1);
      if (c == std::string::npos) {
        whole = false;
        break;
      }
      from = c;
    }
    if (!whole) {
      ADD_FAILURE() << "journal line with too few fields: " << Printable(line);
      continue;
    }
    // cut[4] separates the directory from the name, cut[3] the name from the error field.
    lines.push_back({line.substr(0, cut[3]), line.substr(cut[3] + 1, cut[2] - cut[3] - 1),
                     line.substr(cut[2] + 1)});
  }
  return lines;
}

std::string Where(const Meeting& m) { return m.dir + "/" + m.name; }
std::string Texts(const Meeting& m) { return m.title + "/" + m.artist + "/" + m.album; }

// Runs one scan and checks it against the plan, given what every file held before it.
void CheckScan(const World& world, const ExpectedWalk& plan, const std::vector<std::string>& before,
               const std::string& journal, scan::WorkAhead work_ahead) {
  scan_test::RecordingDisplay display(world.dirs[World::kStart].path);
  try {
    scan::RunScan(display, journal, work_ahead);
  } catch (const scan::EInOutError& e) {
    FAIL() << "the scan ended with " << e.what();
  }
  ASSERT_EQ(::chdir("/"), 0);  // out of the tree, which is removed afterwards
  EXPECT_TRUE(display.warnings.empty()) << display.warnings.front();
  EXPECT_EQ(display.Text(scan::Control::kLabel1), "Analyse terminée");

  // Every line stands for one meeting; every meeting has its line.
  std::map<std::string, const Meeting*> by_where;
  for (const Meeting& m : plan.meetings) by_where[Where(m)] = &m;
  std::map<std::string, int> lines_of;
  std::vector<std::vector<const JournalLine*>> lines_by_file(world.files.size());
  std::vector<JournalLine> lines = ReadJournal(journal);
  for (const JournalLine& line : lines) {
    auto found = by_where.find(line.where);
    if (found == by_where.end()) {
      ADD_FAILURE() << "journal line for no MP3 reached: " << Printable(line.where);
      continue;
    }
    const Meeting& m = *found->second;
    ++lines_of[line.where];
    EXPECT_EQ(line.texts, Texts(m)) << Printable(line.where);
    lines_by_file[m.file].push_back(&line);
  }
  for (const Meeting& m : plan.meetings) {
    EXPECT_EQ(lines_of[Where(m)], 1) << "journal lines for " << Printable(Where(m));
  }

  // An untagged file met as itself is tagged, through the path that reached its folder; a link to
  // a file is never written through; every other file keeps every byte.
  std::vector<bool> met(world.files.size());
  for (const Meeting& m : plan.meetings) met[m.file] = met[m.file] || !m.through_link;
  int32_t to_tag_count = 0;
  for (size_t f = 0; f < world.files.size(); ++f) {
    const File& file = world.files[f];
    SCOPED_TRACE(Printable(file.path));
    const std::vector<const JournalLine*>& file_lines = lines_by_file[f];
    bool to_tag = met[f] && !EndsInTag(before[f]);
    const JournalLine* tagged_line = nullptr;
    for (const JournalLine* line : file_lines) {
      if (by_where[line->where]->through_link) {
        EXPECT_EQ(line->error, scan::Journal::kNoAccessError) << Printable(line->where);
      } else {
        EXPECT_EQ(line->error, to_tag ? "" : scan::Journal::kAlreadyTaggedError)
            << Printable(line->where);
        tagged_line = line;
      }
    }
    std::string now = scan_test::ReadFile(file.path);
    if (!to_tag) {
      EXPECT_TRUE(now == before[f]) << "changed: " << before[f].size() << " -> " << now.size();
      continue;
    }
    ++to_tag_count;
    if (now.size() != before[f].size() + kTagSize) {
      ADD_FAILURE() << "untagged MP3 met: " << before[f].size() << " -> " << now.size();
      continue;
    }
    EXPECT_TRUE(now.compare(0, before[f].size(), before[f]) == 0) << "earlier bytes changed";
    if (tagged_line != nullptr) {
      EXPECT_EQ(Printable(now.substr(before[f].size())),
                Printable(ExpectedTag(*by_where[tagged_line->where])));
    }
  }

  EXPECT_EQ(display.Text(scan::Control::kLabel4), std::to_string(plan.dir_count));
  EXPECT_EQ(display.Text(scan::Control::kLabel5), std::to_string(plan.meetings.size()));
  EXPECT_EQ(display.Text(scan::Control::kLabel7), std::to_string(to_tag_count));
}

std::vector<std::string> Contents(const World& world) {
  std::vector<std::string> contents;
  for (const File& file : world.files) contents.push_back(scan_test::ReadFile(file.path));
  return contents;
}

// Plans, builds, scans twice and removes one world.
void CheckWorld(uint64_t seed, scan::WorkAhead work_ahead) {
  std::string pattern = (fs::temp_directory_path() / "morvane-property-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  struct RemoveTop {
    std::string path;
    ~RemoveTop() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } remove_top{pattern};

  World world = GenerateWorld(seed, pattern);
  Materialize(world);
  ExpectedWalk plan = WalkPlan(world);

  std::vector<std::string> original;
  for (const File& file : world.files) original.push_back(file.bytes);
  {
    SCOPED_TRACE("first scan");
    CheckScan(world, plan, original, pattern + "/journal-1.txt", work_ahead);
  }
  if (::testing::Test::HasFatalFailure()) return;

  SCOPED_TRACE("second scan");
  std::vector<std::string> after_first = Contents(world);
  for (size_t f = 0; f < after_first.size(); ++f) {
    bool met = false;
    for (const Meeting& m : plan.meetings) {
      met = met || (m.file == static_cast<int>(f) && !m.through_link);
    }
    // What makes the second scan tag nothing: everything met now ends in a tag.
    EXPECT_TRUE(!met || EndsInTag(after_first[f])) << Printable(world.files[f].path);
  }
  CheckScan(world, plan, after_first, pattern + "/journal-2.txt", work_ahead);
}

// With and without the work ahead of the run, which must not change what a run does.
class ScanPropertyTest : public ::testing::TestWithParam<scan::WorkAhead> {};

TEST_P(ScanPropertyTest, RandomTreesKeepEveryByteAndTagEachUntaggedMp3Once) {
  uint64_t first = 1;
  uint64_t count = kTrees;
  if (const char* replay = std::getenv("MORVANE_PROPERTY_SEED")) {
    first = std::stoull(replay);
    count = 1;
  }
  for (uint64_t seed = first; seed < first + count; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 " (replay with MORVANE_PROPERTY_SEED=" + std::to_string(seed) + ")");
    CheckWorld(seed, GetParam());
    if (HasFailure()) break;  // one failing world says enough
  }
}

INSTANTIATE_TEST_SUITE_P(WorkAhead, ScanPropertyTest,
                         ::testing::Values(scan::WorkAhead::kNever, scan::WorkAhead::kAlways),
                         [](const auto& info) {
                           return info.param == scan::WorkAhead::kNever ? "Alone" : "Ahead";
                         });

}  // namespace
}  // namespace property_test
