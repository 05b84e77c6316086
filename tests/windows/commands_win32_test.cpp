// morvane-analyse.exe and morvane-annuler.exe run as programs under Wine. Their journal goes to the
// profile folder of the test's Wine prefix, a temporary one made for the test run.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_win32.h"
#include "tests/support/temp_tree.h"

namespace scan_test {
namespace {

TEST(CommandsWin32Test, TellTheirVersion) {
  TempTree tree;
  struct Case {
    const char* program;
    const char* name;
  } cases[] = {{MORVANE_ANALYSE, "morvane-analyse"},
               {MORVANE_ANNULER, "morvane-annuler"},
               {MORVANE_EXE, "morvane"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult result = RunProgram(c.program, "--version", tree);
    EXPECT_EQ(result.status, 0u);
    EXPECT_TRUE(result.out.starts_with(std::string(c.name) + " " + MORVANE_VERSION)) << result.out;
  }
}

// Windows has no "~": the help names the journal where the commands keep it.
TEST(CommandsWin32Test, HelpNamesTheJournalInTheProfileFolder) {
  TempTree tree;
  for (const char* program : {MORVANE_ANALYSE, MORVANE_ANNULER, MORVANE_EXE}) {
    SCOPED_TRACE(program);
    ProgramResult result = RunProgram(program, "--help", tree);
    EXPECT_EQ(result.status, 0u);
    EXPECT_NE(result.out.find("%USERPROFILE%\\id3journal.txt"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("~/"), std::string::npos) << result.out;
  }
}

TEST(CommandsWin32Test, ARunThenAnUndoLeaveEveryByteAsItWas) {
  TempTree tree;
  const std::string titre = AudioBytes(3000, 1), seul = AudioBytes(900, 2);
  tree.Write("Musique/Artiste/Album/Titre.mp3", titre);
  tree.Write("Musique/Solo/seul.mp3", seul);

  ProgramResult run = RunProgram(MORVANE_ANALYSE, Quoted(tree.At("Musique")), tree);
  EXPECT_EQ(run.status, 0u) << run.out;
  EXPECT_NE(run.out.find("Analyse termin\xC3\xA9"
                         "e"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(tree.Read("Musique/Artiste/Album/Titre.mp3"),
            titre + ExpectedTag("Titre", "Artiste", "Album"));
  EXPECT_EQ(tree.Read("Musique/Solo/seul.mp3"), seul + ExpectedTag("seul", "", "Solo"));

  // The journal the run kept in the profile folder is the one the undo reads by default.
  ProgramResult undo = RunProgram(MORVANE_ANNULER, "", tree);
  EXPECT_EQ(undo.status, 0u) << undo.out;
  EXPECT_EQ(tree.Read("Musique/Artiste/Album/Titre.mp3"), titre);
  EXPECT_EQ(tree.Read("Musique/Solo/seul.mp3"), seul);
}

// The session's locale variables for the programs this test starts, put back as they were after.
class Session {
 public:
  // nullptr removes a variable.
  Session(const wchar_t* language, const wchar_t* lc_all, const wchar_t* lang) {
    const std::pair<const wchar_t*, const wchar_t*> values[] = {
        {L"LANGUAGE", language}, {L"LC_ALL", lc_all}, {L"LC_MESSAGES", nullptr}, {L"LANG", lang}};
    for (const auto& [name, value] : values) {
      wchar_t old[256];
      const DWORD size = ::GetEnvironmentVariableW(name, old, 256);
      saved_.emplace_back(name,
                          size > 0 && size < 256 ? std::optional<std::wstring>(old) : std::nullopt);
      ::SetEnvironmentVariableW(name, value);
    }
  }
  ~Session() {
    for (const auto& [name, value] : saved_) {
      ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved_;
};

// The variables a session sets first, as on Linux; without them, the language Windows shows its
// own texts in.
TEST(CommandsWin32Test, TheyAnswerInTheSessionsLanguage) {
  const bool display_french = PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_FRENCH;
  const char* french = "Usage : morvane-analyse [-n] DOSSIER";
  const char* english = "Usage: morvane-analyse [-n] FOLDER";
  struct Case {
    const char* name;
    const wchar_t* language;
    const wchar_t* lc_all;
    const wchar_t* lang;
    const char* help;
  } cases[] = {
      {"LANG English", nullptr, nullptr, L"en_US.UTF-8", english},
      {"LANG French", nullptr, nullptr, L"fr_FR.UTF-8", french},
      {"LC_ALL C over an English LANG", L"en", L"C.UTF-8", L"en_US.UTF-8", french},
      {"LANGUAGE over LANG", L"en", nullptr, L"fr_FR.UTF-8", english},
      {"none: the display language", nullptr, nullptr, nullptr, display_french ? french : english},
  };
  TempTree tree;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(c.language, c.lc_all, c.lang);
    ProgramResult result = RunProgram(MORVANE_ANALYSE, "--help", tree);
    EXPECT_EQ(result.status, 0u);
    EXPECT_TRUE(result.out.starts_with(c.help)) << result.out;
  }
}

// The journal is a stored file: a run in English is undone in French, every byte back.
TEST(CommandsWin32Test, ARunInEnglishIsUndoneInFrench) {
  TempTree tree;
  const std::string titre = AudioBytes(3000, 1);
  tree.Write("Musique/Artiste/Album/Titre.mp3", titre);
  {
    Session english(nullptr, nullptr, L"en_US.UTF-8");
    ProgramResult run = RunProgram(MORVANE_ANALYSE, Quoted(tree.At("Musique")), tree);
    EXPECT_EQ(run.status, 0u) << run.out;
    EXPECT_NE(run.out.find("Folders: 2  Files: 1  tagged 1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Analysis finished"), std::string::npos) << run.out;
  }
  EXPECT_EQ(tree.Read("Musique/Artiste/Album/Titre.mp3"),
            titre + ExpectedTag("Titre", "Artiste", "Album"));
  Session french(nullptr, nullptr, L"fr_FR.UTF-8");
  ProgramResult undo = RunProgram(MORVANE_ANNULER, "", tree);
  EXPECT_EQ(undo.status, 0u) << undo.out;
  EXPECT_NE(undo.out.find("\xC3\x89tiquettes retir\xC3\xA9"
                          "es : 1"),
            std::string::npos)
      << undo.out;
  EXPECT_EQ(tree.Read("Musique/Artiste/Album/Titre.mp3"), titre);
}

TEST(CommandsWin32Test, AStartFolderThatCannotBeEnteredEndsWithOne) {
  TempTree tree;
  ProgramResult result = RunProgram(MORVANE_ANALYSE, Quoted(tree.At("absent")), tree);
  EXPECT_EQ(result.status, 1u);
  EXPECT_NE(result.out.find("Erreur lors de l'acces au lecteur"), std::string::npos) << result.out;
}

// What a program wrote to a console whose output code page is code_page, as the console shows
// it: the text of its screen, one line a row, each row's trailing blanks cut.
struct ConsoleRun {
  DWORD status = 0xFFFFFFFF;
  std::wstring screen;
};

ConsoleRun RunOnConsole(const std::string& program, const std::string& arguments, UINT code_page) {
  ConsoleRun run;
  // The test's own standard handles, given back afterwards: a console sets its own.
  const DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE saved[3];
  for (int i = 0; i < 3; ++i) saved[i] = ::GetStdHandle(kStandard[i]);
  ::FreeConsole();
  if (!::AllocConsole()) {
    ADD_FAILURE() << "no console: " << ::GetLastError();
    return run;
  }
  EXPECT_TRUE(::SetConsoleOutputCP(code_page));
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE screen =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
  HANDLE input =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
  constexpr SHORT kWidth = 120, kHeight = 100;
  ::SetConsoleScreenBufferSize(screen, COORD{kWidth, kHeight});
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  startup.hStdInput = input;
  PROCESS_INFORMATION process = {};
  std::string command = Quoted(WindowsPath(program));
  if (!arguments.empty()) command.append(" ").append(arguments);
  if (::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &run.status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  ::GetConsoleScreenBufferInfo(screen, &info);
  std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y},
                                  &read);
    std::wstring line = row.substr(0, read);
    line.erase(line.find_last_not_of(L' ') + 1);
    run.screen += line + L"\n";
  }
  ::CloseHandle(screen);
  ::CloseHandle(input);
  ::FreeConsole();
  for (int i = 0; i < 3; ++i) ::SetStdHandle(kStandard[i], saved[i]);
  return run;
}

std::string Utf8(const std::wstring& text) {
  std::string bytes(text.size() * 4, '\0');
  bytes.resize(static_cast<size_t>(
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                            static_cast<int>(bytes.size()), nullptr, nullptr)));
  return bytes;
}

// The manifest's UTF-8 is the program's code page, not the console's (850 on a French system):
// the commands' texts, on standard output and error, show as they are spelt all the same; into a
// file they are UTF-8 bytes.
TEST(CommandsWin32Test, OnAConsoleOfAnotherCodePageTheirTextsShowAsTheyAreSpelt) {
  TempTree tree;
  tree.Write("Musique/Artiste/Album/Titre.mp3", AudioBytes(600, 3));
  tree.Write("Lecture/Album/fige.mp3", AudioBytes(600, 4));
  tree.SetReadOnly("Lecture/Album/fige.mp3");
  struct Case {
    const char* what;
    std::string program;
    std::string arguments;
    DWORD status;
    std::wstring shown;
  } cases[] = {
      {"the usage", MORVANE_ANALYSE, "--help", 0, L"aper\u00E7u : dit pour chaque fichier"},
      {"the usage on standard error", MORVANE_ANALYSE, "", 2, L"\u00AB Lancer \u00BB"},
      {"a preview's line", MORVANE_ANALYSE, "-n " + Quoted(tree.At("Musique")), 0,
       L"Titre.mp3 : serait \u00E9tiquet\u00E9 : titre \u00AB Titre \u00BB"},
      {"the run's end", MORVANE_ANALYSE, Quoted(tree.At("Musique")), 0, L"Analyse termin\u00E9e"},
      {"the undo's counts", MORVANE_ANNULER, "-n", 0, L"\u00C9tiquettes \u00E0 retirer"},
      {"an error", MORVANE_ANALYSE, Quoted(tree.At("Lecture")), 1,
       L"Acc\u00E8s au fichier refus\u00E9."},
  };
  // In this order: the undo reads the journal of the run before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConsoleRun run = RunOnConsole(c.program, c.arguments, 850);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.screen.find(c.shown), std::wstring::npos) << Utf8(run.screen);
    // Into a file, the same texts stay UTF-8 bytes. A file of its own: the console's host may
    // still hold what the last program wrote to.
    TempTree out;
    ProgramResult redirected = RunProgram(c.program, c.arguments, out);
    EXPECT_EQ(redirected.status, c.status);
    EXPECT_NE(redirected.out.find(Utf8(c.shown)), std::string::npos) << redirected.out;
  }
}

}  // namespace
}  // namespace scan_test
