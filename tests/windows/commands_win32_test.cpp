// morvane-analyse.exe and morvane-annuler.exe run as programs under Wine. Their journal goes to the
// profile folder of the test's Wine prefix, a temporary one made for the test run.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_win32.h"
#include "tests/support/temp_tree.h"

namespace scan_test {
namespace {

TEST(CommandsWin32Test, TellTheirVersion) {
  TempTree tree;
  struct Case {
    const char* program;
    const char* name;
  } cases[] = {{MORVANE_ANALYSE, "morvane-analyse"}, {MORVANE_ANNULER, "morvane-annuler"}};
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
  for (const char* program : {MORVANE_ANALYSE, MORVANE_ANNULER}) {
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

TEST(CommandsWin32Test, AStartFolderThatCannotBeEnteredEndsWithOne) {
  TempTree tree;
  ProgramResult result = RunProgram(MORVANE_ANALYSE, Quoted(tree.At("absent")), tree);
  EXPECT_EQ(result.status, 1u);
  EXPECT_NE(result.out.find("Erreur lors de l'acces au lecteur"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace scan_test
