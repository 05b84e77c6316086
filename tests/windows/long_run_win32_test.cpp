// The Win32 window during a long run under Wine: asked by another program whether it answers,
// closed while it runs, ended with the session while it runs.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/journal_lines.h"
#include "tests/support/program_win32.h"
#include "tests/support/temp_tree.h"
#include "tests/windows/form_driver_win32.h"
#include "ui/liste_fiche_win32.h"

namespace scan_test {
namespace {

// Built by appending: GCC 12 warns wrongly (-Wrestrict) on a literal + string at -O2.
std::string Name(int track) { return std::string("t").append(std::to_string(100 + track)); }

void WriteAlbum(const TempTree& tree, int tracks, const std::string& audio) {
  for (int i = 0; i < tracks; ++i) tree.Write("Artiste/Album/" + Name(i) + ".mp3", audio);
}

// A run over the album in the tree's top that stopped part-way: its journal in whole lines, which
// name exactly the files tagged; every other file untouched.
void ExpectStoppedPartWay(const TempTree& tree, int tracks, const std::string& audio) {
  const std::string journal = tree.Read("id3journal.txt");
  ASSERT_TRUE(journal.ends_with("\r\n"));
  std::vector<std::string> lines = SortedFileLines(journal);
  EXPECT_GT(lines.size(), 0u);
  EXPECT_LT(lines.size(), static_cast<size_t>(tracks));
  size_t tagged = 0;
  for (int i = 0; i < tracks; ++i) {
    const std::string name = Name(i);
    const std::string line_end = "\\/" + name + ".mp3//" + name + "/Artiste/Album";
    const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.ends_with(line_end);
    });
    tagged += named ? 1 : 0;
    EXPECT_EQ(tree.Read("Artiste/Album/" + name + ".mp3"),
              named ? audio + ExpectedTag(name, "Artiste", "Album") : audio)
        << name;
  }
  EXPECT_EQ(tagged, lines.size());
}

// A window whose entries take a while, as on a slow network share, and that calls back after
// each repaint of its run.
class SlowForm : public TForm1 {
 public:
  void RepaintNow() override {
    TForm1::RepaintNow();
    ::Sleep(4);
    if (on_repaint) on_repaint();
  }
  std::function<void()> on_repaint;
};

// A long run over one album, started with a click on "Lancer" from the tree's top.
class LongRunWin32Test : public ::testing::Test {
 public:
  static constexpr int kTracks = 400;

  void SetUp() override {
    WriteAlbum(tree, kTracks, audio);
    // The list starts in the current directory: the tree's top, before the window is made.
    ::SetCurrentDirectoryA(tree.path().c_str());
    form = std::make_unique<SlowForm>();
    form->SetJournalPath(tree.At("id3journal.txt"));
    form->Show(SW_SHOWNORMAL);
  }

  void ClickLancer() { ::SendMessageW(form->Button1, BM_CLICK, 0, 0); }

  TempTree tree;
  const std::string audio = AudioBytes(300);
  std::unique_ptr<SlowForm> form;
};

TEST_F(LongRunWin32Test, AnotherProgramAskingIfTheWindowAnswersIsAnsweredThroughout) {
  PROCESS_INFORMATION asking = {};
  bool asked_during_run = false;
  DWORD unanswered = 1;
  form->on_repaint = [&] {
    if (asking.hProcess == nullptr) {
      STARTUPINFOA startup = {};
      startup.cb = sizeof startup;
      std::string command(1, '"');
      command.append(WindowsPath(ASK_WINDOW_EXE)).append("\" ");
      command.append(std::to_string(reinterpret_cast<INT_PTR>(form->handle()))).append(" 4");
      ASSERT_TRUE(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &asking));
    } else if (!asked_during_run && ::WaitForSingleObject(asking.hProcess, 0) == WAIT_OBJECT_0) {
      asked_during_run = true;
      ::GetExitCodeProcess(asking.hProcess, &unanswered);
    }
  };
  ClickLancer();
  ASSERT_NE(asking.hProcess, nullptr);
  ::WaitForSingleObject(asking.hProcess, INFINITE);
  ::CloseHandle(asking.hThread);
  ::CloseHandle(asking.hProcess);
  EXPECT_EQ(Text(form->Label1), "Analyse termin\u00E9e");
  ASSERT_TRUE(asked_during_run) << "the run ended before the other program was done asking";
  EXPECT_EQ(unanswered, 0u) << "times the window did not answer";
}

TEST_F(LongRunWin32Test, ClosedDuringARunTheWindowStopsAfterItsFileThenCloses) {
  HWND window = form->handle();
  BoxAnswerer answerer;
  ULONGLONG asked = 0;
  form->on_repaint = [&] {
    if (asked == 0 && Text(form->Label5) == "50") {
      asked = ::GetTickCount64();
      ::PostMessageW(window, WM_CLOSE, 0, 0);
    }
  };
  ClickLancer();
  const ULONGLONG stopped = ::GetTickCount64();
  for (const Box& box : answerer.boxes) ADD_FAILURE() << box.text;
  ASSERT_NE(asked, 0u);
  EXPECT_LT(stopped - asked, 500u) << "ms from the close request to the run's end";
  // The close is handled once the run has stopped.
  MSG message;
  while (::IsWindow(window) && ::GetTickCount64() - stopped < 5000) {
    if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::DispatchMessageW(&message);
    } else {
      ::Sleep(1);
    }
  }
  EXPECT_FALSE(::IsWindow(window));

  ExpectStoppedPartWay(tree, kTracks, audio);
}

// The profile folder the programs started from here take for theirs, for a test's length: their
// journal goes there.
class ProfileIn {
 public:
  explicit ProfileIn(const std::string& dir) {
    char before[MAX_PATH] = {};
    had_ = ::GetEnvironmentVariableA("USERPROFILE", before, MAX_PATH) > 0;
    before_ = before;
    ::SetEnvironmentVariableA("USERPROFILE", dir.c_str());
  }
  ~ProfileIn() { ::SetEnvironmentVariableA("USERPROFILE", had_ ? before_.c_str() : nullptr); }
  ProfileIn(const ProfileIn&) = delete;
  ProfileIn& operator=(const ProfileIn&) = delete;

 private:
  bool had_ = false;
  std::string before_;
};

// The files the window's counters show met so far: the most any label counts.
int CountShown(HWND form) {
  int most = 0;
  for (HWND child = ::FindWindowExW(form, nullptr, L"Static", nullptr); child != nullptr;
       child = ::FindWindowExW(form, child, L"Static", nullptr)) {
    const std::string text = Text(child);
    if (!text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      most = std::max(most, std::stoi(text));
    }
  }
  return most;
}

bool Running(HWND form) {
  for (HWND child = ::FindWindowExW(form, nullptr, L"Static", nullptr); child != nullptr;
       child = ::FindWindowExW(form, child, L"Static", nullptr)) {
    if (Text(child) == "Analyse en cours ..") return true;
  }
  return false;
}

void CALLBACK NoteAnswer(HWND, UINT, ULONG_PTR answered, LRESULT) {
  *reinterpret_cast<bool*>(answered) = true;
}

// The program itself, as the session ends during its run: Windows asks it, then tells it the
// session ends, and once that is answered may end the process at any moment. The window's thread
// is held while both are sent, so that one look at its queue, the run under way, takes both. The
// process is ended by force the moment the answer comes back.
TEST(SessionEndWin32Test, TheSessionEndingDuringARunLeavesTheJournalWholeAndExact) {
  constexpr int kTracks = 600;
  TempTree tree;
  const std::string audio = AudioBytes(300);
  WriteAlbum(tree, kTracks, audio);
  ProfileIn profile_in(tree.path());
  RunningProgram program(MORVANE_EXE, Quoted(tree.path()));
  const HWND form = program.WaitForWindow(L"TForm1");
  ASSERT_NE(form, nullptr);
  DWORD process_id = 0;
  const DWORD thread_id = ::GetWindowThreadProcessId(form, &process_id);
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process_id);
  HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, thread_id);
  ASSERT_NE(process, nullptr);
  ASSERT_NE(thread, nullptr);

  ::PostMessageW(::FindWindowExW(form, nullptr, L"Button", nullptr), BM_CLICK, 0, 0);
  while (!(Running(form) && CountShown(form) >= 50)) {
    ASSERT_EQ(::WaitForSingleObject(process, 1), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the program ended before its run was under way";
  }
  bool answered = false;
  ASSERT_NE(::SuspendThread(thread), static_cast<DWORD>(-1));
  ::SendNotifyMessageW(form, WM_QUERYENDSESSION, 0, 0);
  ::SendMessageCallbackW(form, WM_ENDSESSION, TRUE, 0, &NoteAnswer,
                         reinterpret_cast<ULONG_PTR>(&answered));
  ::ResumeThread(thread);
  for (;;) {
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &process, FALSE, 30000, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    ASSERT_EQ(woke, static_cast<DWORD>(WAIT_OBJECT_0 + 1)) << "the program is stuck";
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    if (answered) {
      ::TerminateProcess(process, 1);
      ::WaitForSingleObject(process, INFINITE);
      break;
    }
  }
  ::CloseHandle(thread);
  ::CloseHandle(process);

  ExpectStoppedPartWay(tree, kTracks, audio);
}

}  // namespace
}  // namespace scan_test
