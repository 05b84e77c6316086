// The Win32 file layer under a whole run, over real trees in the Windows temporary folder.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "scan/record/journal.h"
#include "scan/record/undo.h"
#include "scan/run/run_scan.h"
#include "scan/system/file_system.h"
#include "scan/system/in_out_error.h"
#include "tests/support/journal_lines.h"
#include "tests/support/recording_display.h"
#include "tests/support/temp_tree.h"
#include "tests/support/temp_tree_win32.h"

namespace scan_test {
namespace {

using scan::Control;

// A run over tree/Musique, its journal beside it; the journal's file lines, sorted, since the
// listing order is the file system's.
struct TreeRun {
  explicit TreeRun(const TempTree& tree) : display(tree.At("Musique")) {}

  void Go(const TempTree& tree) { scan::RunScan(display, tree.At("id3journal.txt")); }

  static std::vector<std::string> Lines(const TempTree& tree) {
    return SortedFileLines(tree.Read("id3journal.txt"));
  }

  RecordingDisplay display;
};

std::string Line(const std::string& folder, const std::string& name, const std::string& error,
                 const std::string& title, const std::string& artist, const std::string& album) {
  return folder + "/" + name + "/" + error + "/" + title + "/" + artist + "/" + album;
}

struct TreeCase {
  const char* relative;  // below Musique
  std::string bytes;
  std::string expected;  // the file's bytes after the run
  std::string line;      // its journal line without the folder's start path; empty for none
};

TEST(FileSystemWin32Test, RunTagsATreeAndJournalsItsBackslashPaths) {
  TempTree tree;
  const std::string start = tree.At("Musique") + "\\";
  const std::string audio = AudioBytes(400);
  const std::string tagged = AudioBytes(300, 2) + ExpectedTag("Ancien", "", "");
  const TreeCase cases[] = {
      {"Artiste/Album/Titre.mp3", audio, audio + ExpectedTag("Titre", "Artiste", "Album"),
       Line(start + "Artiste\\Album\\", "Titre.mp3", "", "Titre", "Artiste", "Album")},
      {"Album seul/Piste.mp3", audio, audio + ExpectedTag("Piste", "", "Album seul"),
       Line(start + "Album seul\\", "Piste.mp3", "", "Piste", "", "Album seul")},
      {"Racine.mp3", audio, audio + ExpectedTag("Racine", "", ""),
       Line(start, "Racine.mp3", "", "Racine", "", "")},
      {"Artiste/Album/Deja.mp3", tagged, tagged,
       Line(start + "Artiste\\Album\\", "Deja.mp3", std::string(scan::Journal::kAlreadyTaggedError),
            "Deja", "Artiste", "Album")},
      {"Artiste/Album/Notes.txt", audio, audio, ""},
      {"Artiste/Album/Cri.MP3", audio, audio, ""},
      // Names outside the legacy code page pass as UTF-8: Latin-1 in the tag, bytes in the journal.
      {"Beyoncé/Déjà vu/Crazy.mp3", audio,
       audio + ExpectedTag("Crazy", "Beyonc\xE9", "D\xE9j\xE0 vu"),
       Line(start + "Beyoncé\\Déjà vu\\", "Crazy.mp3", "", "Crazy", "Beyoncé", "Déjà vu")},
      {"音楽家/アルバム/タイトル.mp3", audio, audio + ExpectedTag("????", "???", "????"),
       Line(start + "音楽家\\アルバム\\", "タイトル.mp3", "", "タイトル", "音楽家", "アルバム")},
  };
  std::vector<std::string> expected_lines;
  for (const TreeCase& c : cases) {
    tree.Write(std::string("Musique/") + c.relative, c.bytes);
    if (!c.line.empty()) expected_lines.push_back(c.line);
  }
  std::sort(expected_lines.begin(), expected_lines.end());

  TreeRun run(tree);
  run.Go(tree);

  EXPECT_EQ(run.display.Text(Control::kLabel1), "Analyse termin\u00E9e");
  EXPECT_EQ(run.display.Text(Control::kLabel7), "5");
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(tree.Read(std::string("Musique/") + c.relative), c.expected);
  }
  EXPECT_EQ(TreeRun::Lines(tree), expected_lines);

  // The undo command reads the same lines back through the same layer.
  for (const std::string& text : TreeRun::Lines(tree)) {
    std::optional<scan::JournalLine> line = scan::ParseJournalLine(text);
    ASSERT_TRUE(line) << text;
    if (!line->error.empty()) continue;
    EXPECT_EQ(scan::UndoTag(*line, false), scan::UndoOutcome::kRemoved) << text;
  }
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(tree.Read(std::string("Musique/") + c.relative), c.bytes);
  }
}

// What another program's handle does to a run depends on what it shares: the look at the file's
// end must be let to read and write, the append only wants nobody else writing.
TEST(FileSystemWin32Test, AFileAnotherHandleHoldsStopsTheRunOrIsSkippedByItsSharing) {
  enum class Result { kRunEnds, kSkipped, kTagged };
  struct Case {
    const char* name;
    DWORD access;
    DWORD share;
    Result result;
  } cases[] = {
      {"a reader sharing nothing", GENERIC_READ, 0, Result::kRunEnds},
      {"a reader sharing reading only", GENERIC_READ, FILE_SHARE_READ, Result::kRunEnds},
      {"a writer sharing reading only", GENERIC_WRITE, FILE_SHARE_READ, Result::kRunEnds},
      {"a writer sharing everything", GENERIC_READ | GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, Result::kSkipped},
      // A player that lets others write does not stop the tag, and may go on reading.
      {"a reader sharing writing", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
       Result::kTagged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::string audio = AudioBytes(400);
    // B shows whether the run went on after the held file.
    const std::string path = tree.Write("Musique/Artiste/Album/A.mp3", audio);
    tree.Write("Musique/Artiste/Album/B.mp3", audio);
    HANDLE holder = ::CreateFileW(LongPath(path).c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    TreeRun run(tree);
    int code = 0;
    try {
      run.Go(tree);
    } catch (const scan::EInOutError& e) {
      code = e.code();
    }
    ::CloseHandle(holder);

    const std::string folder = tree.At("Musique") + "\\Artiste\\Album\\";
    const std::string tagged_b = audio + ExpectedTag("B", "Artiste", "Album");
    if (c.result == Result::kRunEnds) {
      EXPECT_EQ(code, ERROR_SHARING_VIOLATION);
      EXPECT_EQ(tree.Read("Musique/Artiste/Album/A.mp3"), audio);
      // B is tagged whole when the listing gave it first, else left as it was.
      const std::string b = tree.Read("Musique/Artiste/Album/B.mp3");
      EXPECT_TRUE(b == audio || b == tagged_b);
      // The line was begun before the look, and the run ended in it.
      const std::string journal = tree.Read("id3journal.txt");
      EXPECT_TRUE(journal.ends_with("\r\n" + folder + "/A.mp3/")) << journal;
      continue;
    }
    const bool tagged = c.result == Result::kTagged;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(run.display.Text(Control::kLabel1), "Analyse termin\u00E9e");
    EXPECT_EQ(tree.Read("Musique/Artiste/Album/A.mp3"),
              tagged ? audio + ExpectedTag("A", "Artiste", "Album") : audio);
    EXPECT_EQ(tree.Read("Musique/Artiste/Album/B.mp3"), tagged_b);
    EXPECT_EQ(TreeRun::Lines(tree),
              (std::vector<std::string>{
                  Line(folder, "A.mp3",
                       tagged ? std::string() : std::string(scan::Journal::kNoAccessError), "A",
                       "Artiste", "Album"),
                  Line(folder, "B.mp3", "", "B", "Artiste", "Album")}));
  }
}

// Names of one file (hard links) within the looks ahead: a look holds its file without sharing,
// so a look at another name meets a sharing violation. The run does as one without looks ahead:
// the first name met is tagged, the others are journaled "deja id".
TEST(FileSystemWin32Test, NamesOfOneFileAreTaggedOnceWithOrWithoutLooksAhead) {
  for (scan::WorkAhead work_ahead : {scan::WorkAhead::kNever, scan::WorkAhead::kAlways}) {
    SCOPED_TRACE(work_ahead == scan::WorkAhead::kAlways ? "with looks ahead" : "without");
    TempTree tree;
    const std::string folder = "Musique/Artiste/Album/";
    for (int i = 0; i < 20; ++i)
      tree.Write(folder + "p" + std::to_string(i) + ".mp3", AudioBytes(300 + i));
    constexpr int kNames = 6;
    for (const char* group : {"a", "b"}) {
      const std::string first = tree.Write(folder + group + "0.mp3", AudioBytes(500));
      for (int i = 1; i < kNames; ++i) {
        ASSERT_TRUE(::CreateHardLinkW(
            LongPath(tree.At(folder + group + std::to_string(i) + ".mp3")).c_str(),
            LongPath(first).c_str(), nullptr));
      }
    }
    RecordingDisplay display(tree.At("Musique"));
    int code = 0;
    try {
      scan::RunScan(display, tree.At("id3journal.txt"), work_ahead);
    } catch (const scan::EInOutError& e) {
      code = e.code();
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(display.Text(Control::kLabel1), "Analyse termin\u00E9e");
    EXPECT_EQ(display.Text(Control::kLabel7), "22");
    const std::string journal = tree.Read("id3journal.txt");
    for (const char* group : {"a", "b"}) {
      SCOPED_TRACE(group);
      EXPECT_EQ(tree.Read(folder + group + "0.mp3").size(), 500u + 128u) << "one tag";
      int tagged = 0;
      int already = 0;
      for (int i = 0; i < kNames; ++i) {
        std::string name = "/";
        name.append(group).append(std::to_string(i)).append(".mp3/");
        if (journal.find(name + "/") != std::string::npos) ++tagged;
        if (journal.find(name + std::string(scan::Journal::kAlreadyTaggedError) + "/") !=
            std::string::npos) {
          ++already;
        }
      }
      EXPECT_EQ(tagged, 1);
      EXPECT_EQ(already, kNames - 1);
    }
  }
}

TEST(FileSystemWin32Test, AttributesOtherThanReadOnlyDoNotStopTheTag) {
  struct Case {
    const char* name;
    DWORD attributes;
    int code;  // 0: the run finishes and the file is tagged
  } cases[] = {
      {"none", FILE_ATTRIBUTE_NORMAL, 0},
      {"hidden and system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 0},
      {"archive", FILE_ATTRIBUTE_ARCHIVE, 0},
      {"read-only", FILE_ATTRIBUTE_READONLY, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::string audio = AudioBytes(400);
    const std::string path = tree.Write("Musique/Artiste/Album/Titre.mp3", audio);
    ASSERT_TRUE(::SetFileAttributesW(LongPath(path).c_str(), c.attributes));
    TreeRun run(tree);
    int code = 0;
    try {
      run.Go(tree);
    } catch (const scan::EInOutError& e) {
      code = e.code();
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(tree.Read("Musique/Artiste/Album/Titre.mp3"),
              c.code == 0 ? audio + ExpectedTag("Titre", "Artiste", "Album") : audio);
  }
}

TEST(FileSystemWin32Test, APathTooLongForTheSystemIsNeverOpened) {
  TempTree tree;
  // A long artist folder keeps every name within the 255 bytes Wine's Linux file systems take.
  const std::string artist(120, 'f');
  const std::string folder = tree.At("Musique") + "\\" + artist + "\\Album\\";
  const std::string audio = AudioBytes(400);
  // The name whose file has a full path of length characters; "é" and "音" are one character
  // each, but two and three bytes.
  auto name_for = [&](size_t length, const std::string& filler) {
    std::string name;
    for (size_t units = folder.size() + 4; units < length; ++units) name += filler;  // ".mp3"
    return name;
  };
  struct Case {
    const char* what;
    std::string title;
    std::string tag_title;  // empty: the file is left alone
  } cases[] = {
      {"259 characters", name_for(259, "a"), std::string(30, 'a')},
      {"260 characters", name_for(260, "b"), ""},
      {"259 characters in more bytes", name_for(259, "\xC3\xA9"), std::string(30, '\xE9')},
      {"260 characters in more bytes", name_for(260, "\xE9\x9F\xB3"), ""},
  };
  std::vector<std::string> expected_lines;
  for (const Case& c : cases) {
    tree.Write("Musique/" + artist + "/Album/" + c.title + ".mp3", audio);
    expected_lines.push_back(
        Line(folder, c.title + ".mp3",
             c.tag_title.empty() ? std::string(scan::Journal::kNoAccessError) : std::string(),
             c.title, artist, "Album"));
  }
  std::sort(expected_lines.begin(), expected_lines.end());
  // A folder whose own path is longer than the system takes is counted but not entered.
  const std::string deep = std::string(150, 'd') + "/" + std::string(150, 'e');
  tree.Write("Musique/" + deep + "/Loin.mp3", audio);

  TreeRun run(tree);
  run.Go(tree);

  EXPECT_EQ(run.display.Text(Control::kLabel1), "Analyse termin\u00E9e");
  EXPECT_EQ(run.display.Text(Control::kLabel4), "4");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tree.Read("Musique/" + artist + "/Album/" + c.title + ".mp3"),
              c.tag_title.empty()
                  ? audio
                  : audio + ExpectedTag(c.tag_title, artist.substr(0, 30), "Album"));
  }
  EXPECT_EQ(tree.Read("Musique/" + deep + "/Loin.mp3"), audio);
  EXPECT_EQ(TreeRun::Lines(tree), expected_lines);
}

TEST(FileSystemWin32Test, TheJournalMayBeReadButNotWrittenDuringARun) {
  TempTree tree;
  tree.Write("Musique/Artiste/Album/Titre.mp3", AudioBytes(400));
  const std::wstring journal = LongPath(tree.At("id3journal.txt"));
  struct Try {
    const char* what;
    DWORD access;
    DWORD error;  // 0: the open succeeds
  } tries[] = {
      {"reading", GENERIC_READ, 0},
      {"writing", GENERIC_WRITE, ERROR_SHARING_VIOLATION},
      {"reading and writing", GENERIC_READ | GENERIC_WRITE, ERROR_SHARING_VIOLATION},
  };
  std::vector<DWORD> errors;
  TreeRun run(tree);
  run.display.on_repaint = [&] {
    if (!errors.empty()) return;
    for (const Try& t : tries) {
      HANDLE other = ::CreateFileW(journal.c_str(), t.access,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      errors.push_back(other == INVALID_HANDLE_VALUE ? ::GetLastError() : 0);
      if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
    }
  };
  run.Go(tree);

  ASSERT_EQ(errors.size(), std::size(tries));
  for (size_t i = 0; i < std::size(tries); ++i) {
    SCOPED_TRACE(tries[i].what);
    EXPECT_EQ(errors[i], tries[i].error);
  }
  EXPECT_EQ(TreeRun::Lines(tree).size(), 1u);
}

TEST(FileSystemWin32Test, AFileOverFourGibibytesGetsItsTagAtTheTrueEnd) {
  TempTree tree;
  const std::string audio = AudioBytes(400);
  const int64_t size = (int64_t{5} << 30) + 7;
  const std::string path = tree.Write("Musique/Artiste/Album/Grand.mp3", "");
  {
    // Written at its end only: the file system keeps the rest as a hole.
    HANDLE file = ::CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    at.QuadPart = size - static_cast<int64_t>(audio.size());
    DWORD written = 0;
    ASSERT_TRUE(::SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(
        ::WriteFile(file, audio.data(), static_cast<DWORD>(audio.size()), &written, nullptr));
    ::CloseHandle(file);
  }
  TreeRun run(tree);
  run.Go(tree);

  HANDLE file = ::CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER now;
  ASSERT_TRUE(::GetFileSizeEx(file, &now));
  EXPECT_EQ(now.QuadPart, size + 128);
  std::string tail(audio.size() + 128, '\0');
  LARGE_INTEGER at;
  at.QuadPart = size - static_cast<int64_t>(audio.size());
  DWORD got = 0;
  ASSERT_TRUE(::SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
  ASSERT_TRUE(::ReadFile(file, tail.data(), static_cast<DWORD>(tail.size()), &got, nullptr));
  ::CloseHandle(file);
  tail.resize(got);
  EXPECT_EQ(tail, audio + ExpectedTag("Grand", "Artiste", "Album"));
}

// make test-windows shares an empty folder as \\morvane\partage (scripts/wine-session).
constexpr const char* kShare = R"(\\morvane\partage)";

TEST(FileSystemWin32Test, ARunOnAShareTagsItAndJournalsItsFoldersAsTheStartSpellsThem) {
  TempTree journal;
  const std::string audio = AudioBytes(400);
  struct Case {
    const char* start;
    std::vector<std::string> lines;
  } cases[] = {
      {R"(\\morvane\partage\Musique)",
       {Line(R"(\\morvane\partage\Musique\)", "Racine.mp3", "", "Racine", "", ""),
        Line(R"(\\morvane\partage\Musique\Artiste\Album\)", "Titre.mp3", "", "Titre", "Artiste",
             "Album")}},
      {R"(\\?\UNC\morvane\partage\Musique)",
       {Line(R"(\\?\UNC\morvane\partage\Musique\)", "Racine.mp3", "", "Racine", "", ""),
        Line(R"(\\?\UNC\morvane\partage\Musique\Artiste\Album\)", "Titre.mp3", "", "Titre",
             "Artiste", "Album")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    FolderTree share(kShare);
    share.Write("Musique/Artiste/Album/Titre.mp3", audio);
    share.Write("Musique/Racine.mp3", audio);
    RecordingDisplay display(c.start);
    scan::RunScan(display, journal.At("id3journal.txt"));

    EXPECT_EQ(display.Text(Control::kLabel1), "Analyse termin\u00E9e");
    EXPECT_EQ(share.Read("Musique/Artiste/Album/Titre.mp3"),
              audio + ExpectedTag("Titre", "Artiste", "Album"));
    EXPECT_EQ(share.Read("Musique/Racine.mp3"), audio + ExpectedTag("Racine", "", ""));
    std::vector<std::string> expected = c.lines;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedFileLines(journal.Read("id3journal.txt")), expected);
  }
}

// The walk notes the directories above its start by adding "..\" until a directory is its own
// parent: on a share that must happen at the share's root, in either spelling of the path.
TEST(FileSystemWin32Test, GoingUpFromAShareOrADriveEndsAtItsRoot) {
  FolderTree share(kShare);
  share.MakeDir("Musique/Album");
  TempTree local;
  local.MakeDir("Musique");
  const std::optional<scan::FileId> share_root = scan::DirectoryId(std::string(kShare) + "\\");
  const std::optional<scan::FileId> musique = scan::DirectoryId(share.At("Musique"));
  const std::optional<scan::FileId> local_top = scan::DirectoryId(local.path());
  ASSERT_TRUE(share_root && musique && local_top);
  ASSERT_NE(*share_root, *musique);
  struct Case {
    std::string path;
    scan::FileId expected;
  } cases[] = {
      {R"(\\morvane\partage\Musique\..\)", *share_root},
      {R"(\\morvane\partage\Musique\..\..\..\)", *share_root},
      {R"(\\?\UNC\morvane\partage\Musique\..\)", *share_root},
      {R"(\\?\UNC\morvane\partage\Musique\..\..\..\)", *share_root},
      {R"(\\?\UNC\morvane\partage\Musique\Album\..\)", *musique},
      {R"(\\?\)" + local.At("Musique") + R"(\..\)", *local_top},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<scan::FileId> id = scan::DirectoryId(c.path);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, c.expected);
  }
}

}  // namespace
}  // namespace scan_test
