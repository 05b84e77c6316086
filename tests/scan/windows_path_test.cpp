/*
 * Checks functions that treat Windows paths purely as text: how long the root is, which steps lead
 * down to a directory, when a final separator is dropped and how dot names resolve. Each test is a
 * table of paths with expected results, written mostly as raw strings so that backslashes stand
 * for themselves. The root runs through all four, since it is shown as one step, may need its
 * separator and stops any climb.
 */
#include "scan/system/windows_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scan {
namespace {

TEST(WindowsPathTest, TheRootIsTheDriveTheShareOrTheNamespacePrefixWithWhatItNames) {
  struct Case {
    const char* path;
    // Written as it stands in the path, with its own slashes and letter case, because it is
    // compared with the path's first characters.
    const char* root;
  } cases[] = {
      {R"(C:\Musique\Album)", R"(C:\)"},
      {R"(C:\)", R"(C:\)"},
      {R"(c:)", R"(c:)"},
      {R"(C:Musique)", R"(C:)"},
      {R"(\\server\share\Musique)", R"(\\server\share\)"},
      {R"(\\server\share\)", R"(\\server\share\)"},
      {R"(\\server\share)", R"(\\server\share)"},
      {R"(\\server\)", R"(\\server\)"},
      {R"(\\server)", R"(\\server)"},
      {R"(//server/share/Musique)", R"(//server/share/)"},
      {R"(\\?\C:\Musique)", R"(\\?\C:\)"},
      {R"(\\?\C:)", R"(\\?\C:)"},
      {R"(\\.\C:\Musique)", R"(\\.\C:\)"},
      {R"(\\?\UNC\server\share\Musique)", R"(\\?\UNC\server\share\)"},
      {R"(\\?\unc\server\share)", R"(\\?\unc\server\share)"},
      // A volume's own name is one name, not a server and a share.
      {R"(\\?\Volume{0b1c}\Musique\Album)", R"(\\?\Volume{0b1c}\)"},
      {R"(\\?\UNCLE\Musique)", R"(\\?\UNCLE\)"},
      {R"(\Musique)", R"(\)"},
      {R"(Musique\Album)", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The function returns a count of characters, not text: for \\server\share\Musique it is 15,
    // up to and including the separator after share.
    EXPECT_EQ(std::string(c.path).substr(0, WindowsRootLength(c.path)), c.root);
  }
}

// Each step pairs the name to show with the path to open, and that path is a leading part of the
// input. A share is shown without its final separator but opened with it when the input has one; a
// drive root keeps it in both. Doubled separators make no empty step: C:\Musique\\Album has three
// steps, the last path keeping both backslashes. A relative path gives an empty chain.
TEST(WindowsPathTest, TheChainShowsTheRootWholeThenOneNameAStepEachOpeningItsOwnDirectory) {
  struct Case {
    const char* dir;
    std::vector<PathStep> chain;
  } cases[] = {
      {R"(C:\Musique\Artiste)",
       {{R"(C:\)", R"(C:\)"}, {"Musique", R"(C:\Musique)"}, {"Artiste", R"(C:\Musique\Artiste)"}}},
      {R"(C:\)", {{R"(C:\)", R"(C:\)"}}},
      {R"(\\server\share\Musique)",
       {{R"(\\server\share)", R"(\\server\share\)"}, {"Musique", R"(\\server\share\Musique)"}}},
      {R"(\\server\share\Musique\)",
       {{R"(\\server\share)", R"(\\server\share\)"}, {"Musique", R"(\\server\share\Musique)"}}},
      {R"(\\server\share)", {{R"(\\server\share)", R"(\\server\share)"}}},
      {R"(\\server\share\)", {{R"(\\server\share)", R"(\\server\share\)"}}},
      {R"(\\server)", {{R"(\\server)", R"(\\server)"}}},
      {R"(\\?\UNC\server\share\Musique\Album)",
       {{R"(\\?\UNC\server\share)", R"(\\?\UNC\server\share\)"},
        {"Musique", R"(\\?\UNC\server\share\Musique)"},
        {"Album", R"(\\?\UNC\server\share\Musique\Album)"}}},
      {R"(\\?\C:\Musique)", {{R"(\\?\C:\)", R"(\\?\C:\)"}, {"Musique", R"(\\?\C:\Musique)"}}},
      {R"(//server/share/Musique)",
       {{"//server/share", "//server/share/"}, {"Musique", "//server/share/Musique"}}},
      {R"(C:\Musique\\Album)",
       {{R"(C:\)", R"(C:\)"}, {"Musique", R"(C:\Musique)"}, {"Album", R"(C:\Musique\\Album)"}}},
      {R"(Musique\Album)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::vector<PathStep> chain = WindowsPathChain(c.dir);
    // Must stop the case on a mismatch, as the loop below indexes both vectors by the same i.
    ASSERT_EQ(chain.size(), c.chain.size());
    for (size_t i = 0; i < chain.size(); ++i) {
      EXPECT_EQ(chain[i].name, c.chain[i].name) << "step " << i;
      EXPECT_EQ(chain[i].path, c.chain[i].path) << "step " << i;
    }
  }
}

TEST(WindowsPathTest, AFinalSeparatorGoesUnlessItMakesADriveRoot) {
  struct Case {
    const char* dir;
    const char* expected;
  } cases[] = {
      {R"(C:\Musique\)", R"(C:\Musique)"},
      {R"(C:\Musique\\)", R"(C:\Musique)"},
      {R"(C:\)", R"(C:\)"},
      {R"(\\?\C:\)", R"(\\?\C:\)"},
      {R"(\\server\share\)", R"(\\server\share)"},
      {R"(\\?\UNC\server\share\)", R"(\\?\UNC\server\share)"},
      {"//server/share/", "//server/share"},
      {R"(\)", R"(\)"},
      {R"(C:\Musique)", R"(C:\Musique)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(WithoutFinalSeparator(c.dir), c.expected);
  }
}

// The walk goes up from its start by adding "..\": above the root there is nothing more.
TEST(WindowsPathTest, DotNamesResolveAsTextAndNeverClimbAboveTheRoot) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {R"(\\?\UNC\server\share\Musique\..\)", R"(\\?\UNC\server\share\)"},
      {R"(\\?\UNC\server\share\Musique\..\..\..\)", R"(\\?\UNC\server\share\)"},
      {R"(\\?\UNC\server\share\Musique\Album\..)", R"(\\?\UNC\server\share\Musique)"},
      {R"(\\?\C:\Musique\.\Album\..\..\)", R"(\\?\C:\)"},
      {R"(\\server\share\..\..\)", R"(\\server\share\)"},
      {R"(\\server\share\A\.\B\..\C\)", R"(\\server\share\A\C\)"},
      {R"(C:\..\Musique)", R"(C:\Musique)"},
      {R"(C:Musique\..\Album\)", R"(C:Album\)"},
      {R"(C:Musique\..\)", R"(C:)"},
      {R"(\\?\C:\Musique\Album)", R"(\\?\C:\Musique\Album)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WithoutDotNames(c.path), c.expected);
  }
}

}  // namespace
}  // namespace scan
