#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_win32.h"
#include "tests/support/temp_tree.h"
#include "ui/liste_fiche_win32.h"

// What the Win32 window's tests share: reading controls, answering message boxes, and a window over
// a temporary tree driven by the messages a user's mouse and keys would send.

namespace scan_test {

std::string Text(HWND window);
std::string ClassOf(HWND window);
bool Shown(HWND window);
/// A control's place in its parent's client area.
RECT PlaceOf(HWND control);

/// A message box as it was when it came up.
struct Box {
  std::string caption;
  std::string text;
  std::vector<int> buttons;  // the ids of the buttons shown
  HICON icon = nullptr;
  RECT place = {};
};

/// Catches every message box this thread opens, notes it and answers "OK", as a user would.
class BoxAnswerer {
 public:
  BoxAnswerer();
  ~BoxAnswerer();
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;

  std::vector<Box> boxes;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam);
  static void CALLBACK Answer(HWND box_window, UINT, UINT_PTR timer, DWORD);

  static inline BoxAnswerer* current_ = nullptr;
  HHOOK hook_ = nullptr;
};

/// A window opened on a tree of one MP3 file (Musique/Artiste/Album/Titre.mp3, read-only if
/// asked) whose journal is kept in the tree, the process in the tree's top.
std::unique_ptr<TForm1> OpenOnOneMp3(const TempTree& tree, bool read_only);
/// Clicks the window's "Lancer" after, if asked, its folder was taken away behind the list's back;
/// returns the message boxes the run showed.
std::vector<Box> ClickWithFolderGone(TForm1& window, const TempTree& tree, bool gone);

/// The window over a tree: the process starts in the tree's top, so the list starts there. Each
/// test file derives its own fixture from it, so a failing test names its file.
class FormDriver : public ::testing::Test {
 public:
  /// The window over the tree as the test has filled it.
  void Start();

  /// The item of the directory list that shows text; -1 for none.
  int ItemOf(const std::string& text) const;
  void SendMouse(UINT message, int item) const;
  void Click(const std::string& item) const;
  void DoubleClick(const std::string& item) const;
  /// A key pressed and let go, as the program's message loop hands it on: to the dialog manager
  /// first.
  void Key(HWND target, WPARAM key) const;
  void ChooseDrive(char letter) const;
  void ClickLancer() const;
  std::vector<HWND> Labels() const;
  /// Every control in its place, with its font, at the window's resolution: the labels as wide as
  /// the texts they were given, or as placed until then.
  void ExpectLaidOut() const;

  TempTree tree;
  std::unique_ptr<TForm1> form;
};

}  // namespace scan_test
