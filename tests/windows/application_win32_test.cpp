// The Win32 program as a whole under Wine: started, its window shown, closed; started on a folder;
// its command line; its title.

#include "ui/application_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/program_win32.h"
#include "tests/support/temp_tree.h"
#include "tests/support/temp_tree_win32.h"
#include "tests/windows/form_driver_win32.h"

namespace scan_test {
namespace {

// The process's current directory for a test's length.
class StartedIn {
 public:
  explicit StartedIn(const std::string& dir) {
    char before[MAX_PATH] = {};
    ::GetCurrentDirectoryA(MAX_PATH, before);
    before_ = before;
    ::SetCurrentDirectoryA(dir.c_str());
  }
  ~StartedIn() { ::SetCurrentDirectoryA(before_.c_str()); }
  StartedIn(const StartedIn&) = delete;
  StartedIn& operator=(const StartedIn&) = delete;

 private:
  std::string before_;
};

// Looked for until it shows: the system may call the program idle before it has made its window.
// Ended by force if the test fails, so that no window is left behind.
TEST(ApplicationWin32Test, ShowsItsWindowAndEndsWhenItIsClosed) {
  TempTree tree;
  StartedIn started_in(tree.path());
  RunningProgram program(MORVANE_EXE);
  const HWND form = program.WaitForWindow(L"TForm1");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Text(form), "Morvane");
  std::vector<std::string> shown;
  for (HWND child = ::GetWindow(form, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (Shown(child)) shown.push_back(ClassOf(child));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"ComboBox", "Button", "ListBox"}));

  ::PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.WaitForEnd(), 0u);
}

// The items of the list on a folder of a drive: its root ("Z:\\"), each folder down to it, then
// the subfolders.
std::vector<std::string> ListOn(const std::string& folder, std::vector<std::string> subfolders) {
  std::vector<std::string> items{folder.substr(0, 3)};
  for (size_t start = 3; start < folder.size();) {
    size_t end = folder.find('\\', start);
    if (end == std::string::npos) end = folder.size();
    items.push_back(folder.substr(start, end - start));
    start = end + 1;
  }
  items.insert(items.end(), subfolders.begin(), subfolders.end());
  return items;
}

// morvane.exe DOSSIER as a prompt or Explorer starts it: the window opens on the folder as if the
// program had been started there; on a folder that cannot be entered, the warning box first, then
// the window where the program was started. make test-windows shares a folder of its own as
// \\morvane\partage and maps an empty one to M: (scripts/wine-session).
TEST(ApplicationWin32Test, StartsOnTheFolderItIsGiven) {
  TempTree tree;
  tree.MakeDir("D\u00E9part/Ici");
  tree.MakeDir("Ma musique/Artiste");
  tree.MakeDir("Ma musique/Autre");
  tree.MakeDir("Ma musique/Cach\u00E9");
  ::SetFileAttributesW(LongPath(tree.At("Ma musique/Cach\u00E9")).c_str(), FILE_ATTRIBUTE_HIDDEN);
  FolderTree share(R"(\\morvane\partage)");
  share.MakeDir("Musique/Album");
  ASSERT_EQ(::GetDriveTypeA("M:\\"), static_cast<UINT>(DRIVE_FIXED));
  const std::string start = tree.At("D\u00E9part");
  const std::vector<std::string> on_start = ListOn(start, {"Ici"});
  const std::vector<std::string> on_share = {R"(\\morvane\partage)", "Musique", "Album"};
  const std::string not_entered =
      "\nMorvane s'ouvre sur le dossier o\u00F9 il a \u00E9t\u00E9 d\u00E9marr\u00E9.";
  struct Case {
    const char* what;
    std::string arguments;
    std::vector<std::string> items;
    std::string warning;  // "" for none
  } cases[] = {
      {"a full path", Quoted(tree.At("Ma musique")),
       ListOn(tree.At("Ma musique"), {"Artiste", "Autre"}), ""},
      {"a relative path", R"("..\Ma musique\Artiste")", ListOn(tree.At("Ma musique/Artiste"), {}),
       ""},
      {"a share", R"("\\morvane\partage\Musique")", on_share, ""},
      {"a share's long form", R"("\\?\UNC\morvane\partage\Musique")", on_share, ""},
      // "%V" on a drive's background: by the quoting rule the "\\" would escape the quote.
      {"a drive's root as Explorer quotes it", R"("M:\")", {"M:\\"}, ""},
      {"a folder that is not there", Quoted(tree.At("Absent")), on_start,
       "Impossible d'ouvrir le dossier \u00AB " + tree.At("Absent") +
           " \u00BB : Fichier introuvable." + not_entered},
      {"a file", Quoted(tree.Write("fichier.txt", "x")), on_start,
       "Impossible d'ouvrir le dossier \u00AB " + tree.At("fichier.txt") +
           " \u00BB : Erreur E/S 267." + not_entered},
  };
  StartedIn started_in(start);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningProgram program(MORVANE_EXE, c.arguments);
    ASSERT_TRUE(program.started());
    if (!c.warning.empty()) {
      const HWND box = program.WaitForWindow(L"#32770");
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(Text(box), "Avertissement");
      wchar_t text[1024] = {};
      ::GetDlgItemTextW(box, 0xFFFF, text, 1024);
      EXPECT_EQ(Utf8(text), c.warning);
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    const HWND form = program.WaitForWindow(L"TForm1");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(ListItemsOf(form, L"ListBox"), c.items);
    ::PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForEnd(), 0u);
  }
}

// The command line as Explorer and a prompt give it: a folder quoted with its final "\\" (a drive's
// root, "%V" on its background) keeps it instead of the quote the rule would leave.
TEST(ApplicationWin32Test, CommandLineArgumentsKeepTheFinalSeparatorOfAQuotedFolder) {
  struct Case {
    const wchar_t* command_line;
    std::vector<std::string> arguments;
  } cases[] = {
      {L"morvane.exe", {}},
      {LR"("C:\Programmes\morvane.exe" "D:\Ma musique")", {R"(D:\Ma musique)"}},
      {LR"(morvane.exe "D:\")", {R"(D:\)"}},
      {LR"(morvane.exe "\\serveur\partage\")", {R"(\\serveur\partage\)"}},
      {LR"(morvane.exe D:\Musique)", {R"(D:\Musique)"}},
      {L"morvane.exe \"D:\\Cl\u00E9s\"", {"D:\\Cl\u00E9s"}},
      {LR"(morvane.exe --help x)", {"--help", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ui::Utf8(c.command_line));
    EXPECT_EQ(ui::CommandLineArguments(c.command_line), c.arguments);
  }
}

// Misused, the window is not shown: its help goes where the output is redirected, status 2.
TEST(ApplicationWin32Test, AMisusedCommandLineGivesTheHelpAndTwo) {
  TempTree tree;
  const ProgramResult help = RunProgram(MORVANE_EXE, "--help", tree);
  for (const char* arguments : {"-n Musique", "Musique Autre", "--version x"}) {
    SCOPED_TRACE(arguments);
    const ProgramResult misuse = RunProgram(MORVANE_EXE, arguments, tree);
    EXPECT_EQ(misuse.status, 2u);
    EXPECT_EQ(misuse.out, help.out);
  }
  EXPECT_TRUE(help.out.starts_with("Usage : morvane [DOSSIER]")) << help.out;
}

TEST(ApplicationWin32Test, TitleIsTheFileNameBeforeItsFirstDotAfterItsFirstCharacterInLowerCase) {
  struct Case {
    const char* path;
    const char* title;
  } cases[] = {
      {"C:\\Programmes\\morvane.exe", "morvane"},
      {"C:\\Programmes\\MORVANE.EXE", "Morvane"},
      {"Z:\\usr\\bin\\Morvane.Tool.exe", "Morvane"},
      {"\u00C9T\u00C9.exe", "\u00C9t\u00E9"},
      {"morvane", "morvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ui::ApplicationTitle(c.path), c.title);
  }
}

}  // namespace
}  // namespace scan_test
