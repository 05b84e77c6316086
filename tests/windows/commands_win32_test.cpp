// morvane-analyse.exe and morvane-annuler.exe run as programs under Wine. Their journal goes to the
// profile folder of the test's Wine prefix, a temporary one made for the test run.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/temp_tree.h"

namespace scan_test {
namespace {

struct Result {
  DWORD status = 0xFFFFFFFF;
  std::string out;
};

// The build gives the programs' paths as the build machine spells them; Wine shows its root as Z:.
std::string WindowsPath(std::string path) {
  if (path.starts_with("/")) path.insert(0, "Z:");
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Built by appending: GCC 12 warns wrongly (-Wrestrict) on a literal + string at -O2.
std::string Quoted(const std::string& text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

Result RunProgram(const std::string& program, const std::string& arguments, const TempTree& tree) {
  Result result;
  const std::string out_path = tree.At("out.txt");
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = ::CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return result;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process = {};
  std::string command = Quoted(WindowsPath(program));
  command.append(" ").append(arguments);
  if (::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &result.status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(out);
  result.out = tree.Read("out.txt");
  return result;
}

TEST(CommandsWin32Test, TellTheirVersion) {
  TempTree tree;
  struct Case {
    const char* program;
    const char* name;
  } cases[] = {{MORVANE_ANALYSE, "morvane-analyse"}, {MORVANE_ANNULER, "morvane-annuler"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result result = RunProgram(c.program, "--version", tree);
    EXPECT_EQ(result.status, 0u);
    EXPECT_TRUE(result.out.starts_with(std::string(c.name) + " " + MORVANE_VERSION)) << result.out;
  }
}

TEST(CommandsWin32Test, ARunThenAnUndoLeaveEveryByteAsItWas) {
  TempTree tree;
  const std::string titre = AudioBytes(3000, 1), seul = AudioBytes(900, 2);
  tree.Write("Musique/Artiste/Album/Titre.mp3", titre);
  tree.Write("Musique/Solo/seul.mp3", seul);

  Result run = RunProgram(MORVANE_ANALYSE, Quoted(tree.At("Musique")), tree);
  EXPECT_EQ(run.status, 0u) << run.out;
  EXPECT_NE(run.out.find("Analyse termin\xC3\xA9"
                         "e"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(tree.Read("Musique/Artiste/Album/Titre.mp3"),
            titre + ExpectedTag("Titre", "Artiste", "Album"));
  EXPECT_EQ(tree.Read("Musique/Solo/seul.mp3"), seul + ExpectedTag("seul", "", "Solo"));

  // The journal the run kept in the profile folder is the one the undo reads by default.
  Result undo = RunProgram(MORVANE_ANNULER, "", tree);
  EXPECT_EQ(undo.status, 0u) << undo.out;
  EXPECT_EQ(tree.Read("Musique/Artiste/Album/Titre.mp3"), titre);
  EXPECT_EQ(tree.Read("Musique/Solo/seul.mp3"), seul);
}

TEST(CommandsWin32Test, AStartFolderThatCannotBeEnteredEndsWithOne) {
  TempTree tree;
  Result result = RunProgram(MORVANE_ANALYSE, Quoted(tree.At("absent")), tree);
  EXPECT_EQ(result.status, 1u);
  EXPECT_NE(result.out.find("Erreur lors de l'acces au lecteur"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace scan_test
