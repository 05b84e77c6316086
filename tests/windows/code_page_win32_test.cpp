// The check every program makes at start: under an active code page other than UTF-8 it says so
// and ends. The programs under test here are builds whose manifest does not ask for UTF-8, so Wine
// gives them the system's own code page, as an older Windows would.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "app/code_page.h"
#include "tests/support/program_win32.h"
#include "tests/support/temp_tree.h"

namespace scan_test {
namespace {

TEST(CodePageProblemTest, OnlyUtf8LetsAProgramRun) {
  EXPECT_EQ(app::CodePageProblem(65001), std::nullopt);
  struct Case {
    unsigned code_page;
    const char* number;
  } cases[] = {{1252, "1252"}, {850, "850"}, {936, "936"}, {65000, "65000"}, {0, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::optional<std::string> problem = app::CodePageProblem(c.code_page);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(std::string("page de codes ") + c.number + " et non en UTF-8"),
              std::string::npos)
        << *problem;
    EXPECT_NE(problem->find("Windows 10 version 1903"), std::string::npos) << *problem;
  }
}

// The active code page of programs that do not ask for another: the system's, from its settings.
unsigned SystemCodePage() {
  wchar_t text[16] = {};
  DWORD size = sizeof text;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Nls\\CodePage",
                     L"ACP", RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS) {
    return 0;
  }
  return static_cast<unsigned>(std::wcstoul(text, nullptr, 10));
}

TEST(CodePageCheckTest, TheCommandsSayItOnStandardErrorEndWithTwoAndChangeNothing) {
  const unsigned code_page = SystemCodePage();
  ASSERT_NE(code_page, 0u);
  ASSERT_NE(code_page, app::kUtf8CodePage) << "the test needs a system code page other than UTF-8";
  const std::string problem = *app::CodePageProblem(code_page);

  TempTree tree;
  const std::string titre = AudioBytes(2000);
  tree.Write("Musique/Artiste/Album/Titre.mp3", titre);
  struct Case {
    const char* program;
    const char* name;
    std::string arguments;
  } cases[] = {
      {MORVANE_ANALYSE_WITHOUT_UTF8, "morvane-analyse", Quoted(tree.At("Musique"))},
      {MORVANE_ANNULER_WITHOUT_UTF8, "morvane-annuler", Quoted(tree.At("id3journal.txt"))},
      {MORVANE_ANALYSE_WITHOUT_UTF8, "morvane-analyse", "--version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.arguments);
    ProgramResult result = RunProgram(c.program, c.arguments, tree);
    EXPECT_EQ(result.status, 2u);
    // Standard error is a text stream: its line ends as Windows writes them.
    EXPECT_EQ(result.out, std::string(c.name) + " : " + problem + "\r\n");
  }
  EXPECT_EQ(tree.Read("Musique/Artiste/Album/Titre.mp3"), titre);
}

TEST(CodePageCheckTest, TheWindowSaysItInAMessageBoxAndEndsWhenItIsClosed) {
  const unsigned code_page = SystemCodePage();
  ASSERT_NE(code_page, app::kUtf8CodePage);
  RunningProgram morvane(MORVANE_EXE_WITHOUT_UTF8);
  ASSERT_TRUE(morvane.started());
  HWND box = morvane.WaitForWindow(L"#32770");
  ASSERT_NE(box, nullptr);

  // A message box's text is its static control 0xFFFF.
  wchar_t text[1024] = {};
  ::GetDlgItemTextW(box, 0xFFFF, text, 1024);
  std::string utf8(4096, '\0');
  utf8.resize(::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), 4096, nullptr, nullptr) - 1);
  EXPECT_EQ(utf8, *app::CodePageProblem(code_page));
  wchar_t caption[64] = {};
  ::GetWindowTextW(box, caption, 64);
  EXPECT_STREQ(caption, L"Morvane");

  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(morvane.WaitForEnd(), 2u);
}

}  // namespace
}  // namespace scan_test
