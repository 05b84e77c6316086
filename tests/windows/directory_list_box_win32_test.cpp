// The Win32 window's directory list under Wine: the chain and the folders it shows, what opens
// one, a folder that is gone, a share's folders.

#include "ui/directory_list_box_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "scan/system/file_system.h"
#include "tests/support/temp_tree.h"
#include "tests/support/temp_tree_win32.h"
#include "tests/windows/form_driver_win32.h"
#include "ui/application_win32.h"

namespace scan_test {
namespace {

// Checks which rows the directory list shows, what opens a row, and where the form and the process
// end up. Each test lays out its folders on disk, calls Start, then drives the list with clicks
// and keys or hands it a path through OpenDirectory. Results are read back from the form's
// CurrentDirectory, from the list's items and, where opening has to move the whole process, from
// the system's current directory. Steps within a test share one form, so each begins from the
// selection and folder the previous one left.
class DirectoryListBoxWin32Test : public FormDriver {};

TEST_F(DirectoryListBoxWin32Test, TheDirectoryListShowsTheChainThenTheShownSubdirectories) {
  // Created out of order and in mixed case, so the expected Alpha, beta, Delta, gamma proves a
  // sort that ignores case. The hidden folder, the system folder and the plain file must not be
  // listed.
  for (const char* name : {"beta", "Alpha", "gamma", "Cach\u00E9", "Syst\u00E8me", "Delta"}) {
    tree.MakeDir(std::string("Musique/") + name);
  }
  tree.Write("Musique/fichier.mp3", "x");
  ::SetFileAttributesW(LongPath(tree.At("Musique/Cach\u00E9")).c_str(), FILE_ATTRIBUTE_HIDDEN);
  ::SetFileAttributesW(LongPath(tree.At("Musique/Syst\u00E8me")).c_str(), FILE_ATTRIBUTE_SYSTEM);
  Start();
  DoubleClick("Musique");

  std::vector<std::string> expected;
  const std::string top = tree.At("Musique");
  // The first three characters are the drive root with its backslash, which is one item of its
  // own.
  expected.push_back(top.substr(0, 3));
  // Splits the rest into one item per folder. With C:\T\Musique, start 3 gives "T", then start 5
  // finds no further backslash, so the end becomes 12 and "Musique" is taken; start 13 ends the
  // loop.
  for (size_t start = 3; start < top.size();) {
    size_t end = top.find('\\', start);
    if (end == std::string::npos) end = top.size();
    expected.push_back(top.substr(start, end - start));
    start = end + 1;
  }
  const size_t chain = expected.size();
  for (const char* name : {"Alpha", "beta", "Delta", "gamma"}) expected.push_back(name);
  EXPECT_EQ(form->DirectoryListBox1.Items(), expected);
  // The opened folder is the last item of the chain and must be the selected one: a chain of three
  // items gives index 2.
  EXPECT_EQ(::SendMessageW(form->DirectoryListBox1.handle(), LB_GETCURSEL, 0, 0),
            static_cast<LRESULT>(chain - 1));
}

TEST_F(DirectoryListBoxWin32Test, OnlyADoubleClickOrEnterOpensADirectory) {
  tree.MakeDir("Alpha/Un");
  tree.MakeDir("Beta");
  Start();
  const std::string start = form->CurrentDirectory();
  struct Step {
    const char* what;
    std::function<void(DirectoryListBoxWin32Test&)> act;
    std::string directory;  // relative to the tree; "" for where it started
  } steps[] = {
      {"a click", [](DirectoryListBoxWin32Test& t) { t.Click("Alpha"); }, ""},
      {"the down arrow",
       [](DirectoryListBoxWin32Test& t) { t.Key(t.form->DirectoryListBox1.handle(), VK_DOWN); },
       ""},
      {"Enter on the highlighted item",
       [](DirectoryListBoxWin32Test& t) { t.Key(t.form->DirectoryListBox1.handle(), VK_RETURN); },
       "Beta"},
      {"a double-click on the chain",
       [&](DirectoryListBoxWin32Test& t) {
         // Items carry bare folder names, so the tree's own folder is found by the last part of
         // its path.
         t.DoubleClick(tree.path().substr(tree.path().rfind('\\') + 1));
       },
       ""},
      {"a double-click", [](DirectoryListBoxWin32Test& t) { t.DoubleClick("Alpha"); }, "Alpha"},
  };
  ::SetFocus(form->DirectoryListBox1.handle());
  // The order matters: the click only highlights Alpha, the down arrow moves to Beta, and Enter
  // then opens it. The double-click on the chain goes back up, which puts Alpha in the list again
  // for the last step.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(*this);
    const std::string expected = step.directory.empty() ? start : tree.At(step.directory);
    EXPECT_EQ(form->CurrentDirectory(), expected);
    char current[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryA(MAX_PATH + 1, current);
    EXPECT_EQ(std::string(current), expected);
  }
}

TEST_F(DirectoryListBoxWin32Test, ADirectoryThatCannotBeOpenedIsReportedAndTheListStays) {
  tree.MakeDir("Parti");
  Start();
  // Removed after Start, so the list still offers a folder that no longer exists.
  ASSERT_TRUE(::RemoveDirectoryA(tree.At("Parti").c_str()));
  BoxAnswerer answerer;
  DoubleClick("Parti");
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].caption, ui::ApplicationTitle("directory_list_box_win32_tests.exe"));
  EXPECT_EQ(answerer.boxes[0].icon, ::LoadIconW(nullptr, IDI_ERROR));
  EXPECT_EQ(form->CurrentDirectory(), tree.path());
}

// make test-windows shares an empty folder as \\morvane\partage (scripts/wine-session). Its root
// is one item, "\\server\share", however the path is spelled, and each item opens its own folder.
TEST_F(DirectoryListBoxWin32Test, OnAShareTheListShowsTheShareAsItsRootAndEachItemOpensItsFolder) {
  FolderTree share(R"(\\morvane\partage)");
  share.MakeDir("Musique/Artiste/Album");
  share.MakeDir("Musique/Autre");
  Start();
  BoxAnswerer answerer;
  const std::string root = R"(\\morvane\partage)";
  const std::vector<std::string> artiste = {root, "Musique", "Artiste", "Album"};
  // A trailing backslash or forward slashes must give the same current directory and the same
  // items as the plain spelling.
  for (const char* spelling :
       {R"(\\morvane\partage\Musique\Artiste)", R"(\\morvane\partage\Musique\Artiste\)",
        "//morvane/partage/Musique/Artiste"}) {
    SCOPED_TRACE(spelling);
    form->DirectoryListBox1.OpenDirectory(spelling);
    EXPECT_EQ(form->CurrentDirectory(), root + R"(\Musique\Artiste)");
    EXPECT_EQ(form->DirectoryListBox1.Items(), artiste);
  }

  struct Step {
    const char* item;
    std::string directory;
    std::vector<std::string> items;
  } steps[] = {
      {"Musique", root + R"(\Musique)", {root, "Musique", "Artiste", "Autre"}},
      {"Artiste", root + R"(\Musique\Artiste)", artiste},
      {R"(\\morvane\partage)", root, {root, "Musique"}},
      {"Musique", root + R"(\Musique)", {root, "Musique", "Artiste", "Autre"}},
  };
  // Starts from Artiste, which the loop above left open. Going up to Musique brings Autre back,
  // since a folder's siblings are not shown while it is open.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.item);
    DoubleClick(step.item);
    EXPECT_EQ(form->CurrentDirectory(), step.directory);
    char current[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryA(MAX_PATH + 1, current);
    EXPECT_EQ(std::string(current), step.directory);
    EXPECT_EQ(form->DirectoryListBox1.Items(), step.items);
  }

  // Handed the long form, the list shows the same names below the root, and its root item opens
  // the share's root, whatever the system keeps as the current directory's spelling.
  form->DirectoryListBox1.OpenDirectory(R"(\\?\UNC\morvane\partage\Musique)");
  std::vector<std::string> items = form->DirectoryListBox1.Items();
  // Stops the test here on a wrong count, because the lines below index the first item and step
  // past it.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(items.begin() + 1, items.end()),
            (std::vector<std::string>{"Musique", "Artiste", "Autre"}));
  DoubleClick(items[0]);
  // Compares the identity of the two directories, not their text, as the spelling may differ after
  // the long form.
  EXPECT_EQ(scan::DirectoryId(form->CurrentDirectory()), scan::DirectoryId(root + "\\"));
  for (const Box& box : answerer.boxes) ADD_FAILURE() << box.text;
}

}  // namespace
}  // namespace scan_test
