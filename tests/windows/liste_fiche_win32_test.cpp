// The Win32 window under Wine, driven by the messages a user's mouse and keys would send: a drive
// chosen, a directory double-clicked, "Lancer" clicked, message boxes answered.

#include "ui/liste_fiche_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scan/file_system.h"
#include "scan/in_out_error.h"
#include "tests/support/journal_lines.h"
#include "tests/support/temp_tree.h"
#include "tests/support/temp_tree_win32.h"
#include "ui/application_win32.h"
#include "ui/drive_combo_box_win32.h"
#include "ui/window_texts.h"

namespace scan_test {
namespace {

std::string Text(HWND window) {
  std::vector<wchar_t> text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1);
  ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  return ui::Utf8(text.data());
}

std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return ui::Utf8(name);
}

bool Shown(HWND window) { return (::GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

// A control's place in its parent's client area.
RECT PlaceOf(HWND control) {
  RECT rect;
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// A message box as it was when it came up; answered with its first button.
struct Box {
  std::string caption;
  std::string text;
  std::vector<int> buttons;  // the ids of the buttons shown
  HICON icon = nullptr;
  RECT place = {};
};

// Catches every message box this thread opens, notes it and answers "OK", as a user would.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    current_ = this;
    hook_ = ::SetWindowsHookExW(WH_CBT, &BoxAnswerer::Hook, nullptr, ::GetCurrentThreadId());
  }
  ~BoxAnswerer() {
    ::UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;

  std::vector<Box> boxes;

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE && current_ != nullptr) {
      auto box_window = reinterpret_cast<HWND>(wparam);
      // Looked at once the box is set up and waiting for the user, from inside its own loop.
      if (ClassOf(box_window) == "#32770") ::SetTimer(box_window, 1, 0, &BoxAnswerer::Answer);
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
  }

  static void CALLBACK Answer(HWND box_window, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(box_window, timer);
    Box box;
    box.caption = Text(box_window);
    wchar_t text[1024] = {};
    ::GetDlgItemTextW(box_window, 0xFFFF, text, 1024);
    box.text = ui::Utf8(text);
    for (HWND child = ::GetWindow(box_window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (!Shown(child)) continue;
      const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
      if (ClassOf(child) == "Button") box.buttons.push_back(::GetDlgCtrlID(child));
      if (ClassOf(child) == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
        box.icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
      }
    }
    ::GetWindowRect(box_window, &box.place);
    current_->boxes.push_back(box);
    // Escape: the box's cancel answer, which a box with "OK" alone gives to "OK".
    ::PostMessageW(box_window, WM_COMMAND, IDCANCEL, 0);
  }

  static inline BoxAnswerer* current_ = nullptr;
  HHOOK hook_ = nullptr;
};

// The window over a tree: the process starts in the tree's top, so the list starts there.
class FormTest : public ::testing::Test {
 public:
  // The window over the tree as the test has filled it.
  void Start() {
    ::SetCurrentDirectoryA(tree.path().c_str());
    form = std::make_unique<TForm1>();
    form->SetJournalPath(tree.At("id3journal.txt"));
    form->Show(SW_SHOWNORMAL);
    ::SetForegroundWindow(form->handle());
  }

  // The item of the directory list that shows text; -1 for none.
  int ItemOf(const std::string& text) const {
    std::vector<std::string> items = form->DirectoryListBox1.Items();
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] == text) return static_cast<int>(i);
    }
    return -1;
  }

  void SendMouse(UINT message, int item) const {
    RECT rect = {};
    ::SendMessageW(form->DirectoryListBox1.handle(), LB_GETITEMRECT, item,
                   reinterpret_cast<LPARAM>(&rect));
    const LPARAM at = MAKELPARAM(rect.left + 20, (rect.top + rect.bottom) / 2);
    ::SendMessageW(form->DirectoryListBox1.handle(), message,
                   message == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
  }

  void Click(const std::string& item) const {
    const int index = ItemOf(item);
    ASSERT_GE(index, 0) << item;
    SendMouse(WM_LBUTTONDOWN, index);
    SendMouse(WM_LBUTTONUP, index);
  }

  void DoubleClick(const std::string& item) const {
    const int index = ItemOf(item);
    ASSERT_GE(index, 0) << item;
    SendMouse(WM_LBUTTONDOWN, index);
    SendMouse(WM_LBUTTONUP, index);
    SendMouse(WM_LBUTTONDBLCLK, index);
    SendMouse(WM_LBUTTONUP, index);
  }

  // A key as the program's message loop hands it on: to the dialog manager first.
  void Key(HWND target, WPARAM key) const {
    MSG message = {target, WM_KEYDOWN, key, 1, 0, {}};
    if (!::IsDialogMessageW(form->handle(), &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  void ChooseDrive(char letter) const {
    const auto& drives = form->DriveComboBox1.Drives();
    for (size_t i = 0; i < drives.size(); ++i) {
      if (drives[i].letter != letter) continue;
      HWND combo = form->DriveComboBox1.handle();
      ::SendMessageW(combo, CB_SETCURSEL, i, 0);
      ::SendMessageW(form->handle(), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(combo), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
      return;
    }
    ADD_FAILURE() << "no drive " << letter;
  }

  void ClickLancer() const { ::SendMessageW(form->Button1, BM_CLICK, 0, 0); }

  std::vector<HWND> Labels() const {
    return {form->Label1, form->Label2, form->Label3, form->Label4,
            form->Label5, form->Label6, form->Label7};
  }

  // Every control in its place, with its font, at the window's resolution: the labels as wide as
  // the texts they were given, or as placed until then.
  void ExpectLaidOut() const {
    std::vector<std::pair<HWND, ui::ControlPlace>> places;
    for (size_t i = 0; i < ui::kLabels.size(); ++i)
      places.emplace_back(Labels()[i], ui::kLabels[i]);
    places.emplace_back(form->DriveComboBox1.handle(), ui::kDriveComboBox1);
    places.emplace_back(form->Button1, ui::kButton1);
    places.emplace_back(form->DirectoryListBox1.handle(), ui::kDirectoryListBox1);
    HDC dc = ::GetDC(form->handle());
    for (const auto& [window, expected] : places) {
      SCOPED_TRACE(std::string(expected.name));
      RECT place = PlaceOf(window);
      EXPECT_EQ(place.left, form->Scaled(expected.left));
      EXPECT_EQ(place.top, form->Scaled(expected.top));
      EXPECT_EQ(place.bottom - place.top, form->Scaled(expected.height));
      LOGFONTW font = {};
      auto handle = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
      ASSERT_NE(handle, nullptr);
      ::GetObjectW(handle, sizeof font, &font);
      EXPECT_EQ(font.lfHeight, -::MulDiv(8, form->Dpi(), 72));
      int width = form->Scaled(expected.width);
      const std::string text = Text(window);
      if (_stricmp(ClassOf(window).c_str(), "Static") == 0 && text != expected.name) {
        const std::wstring wide = ui::Wide(text);
        HGDIOBJ previous = ::SelectObject(dc, handle);
        SIZE extent = {};
        ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
        ::SelectObject(dc, previous);
        width = extent.cx;
      }
      EXPECT_EQ(place.right - place.left, width);
    }
    ::ReleaseDC(form->handle(), dc);
    EXPECT_EQ(::SendMessageW(form->DirectoryListBox1.handle(), LB_GETITEMHEIGHT, 0, 0),
              form->Scaled(16));
    EXPECT_EQ(::SendMessageW(form->DriveComboBox1.handle(), CB_GETITEMHEIGHT, 0, 0),
              form->Scaled(16));
  }

  TempTree tree;
  std::unique_ptr<TForm1> form;
};

TEST_F(FormTest, StartsWithItsControlsPlacedAndCaptioned) {
  Start();
  struct Case {
    HWND window;
    const char* class_name;
    std::string text;
    bool visible;
    ui::ControlPlace place;
  };
  std::vector<Case> cases;
  for (size_t i = 0; i < ui::kLabels.size(); ++i) {
    cases.push_back(
        {Labels()[i], "Static", std::string(ui::kLabels[i].name), false, ui::kLabels[i]});
  }
  cases.push_back({form->DriveComboBox1.handle(), "ComboBox", "", true, ui::kDriveComboBox1});
  cases.push_back({form->Button1, "Button", "Lancer", true, ui::kButton1});
  cases.push_back({form->DirectoryListBox1.handle(), "ListBox", "", true, ui::kDirectoryListBox1});

  // Creation order is the order the children are stacked in.
  HWND child = ::GetWindow(form->handle(), GW_CHILD);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.place.name));
    EXPECT_EQ(child, c.window);
    child = ::GetWindow(child, GW_HWNDNEXT);
    EXPECT_STRCASEEQ(ClassOf(c.window).c_str(), c.class_name);
    if (!c.text.empty()) {
      EXPECT_EQ(Text(c.window), c.text);
    }
    EXPECT_EQ(Shown(c.window), c.visible);
  }
  EXPECT_EQ(child, nullptr);
  ExpectLaidOut();

  EXPECT_EQ(Text(form->handle()), "Morvane");
  RECT outer;
  ::GetWindowRect(form->handle(), &outer);
  EXPECT_EQ(outer.left, 73);
  EXPECT_EQ(outer.top, 189);
  EXPECT_EQ(outer.right - outer.left, form->Scaled(292));
  EXPECT_EQ(outer.bottom - outer.top, form->Scaled(220));
  const LONG_PTR style = ::GetWindowLongPtrW(form->handle(), GWL_STYLE);
  for (LONG_PTR flag : {WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_CAPTION}) {
    EXPECT_EQ(style & flag, flag);
  }
  EXPECT_EQ(::GetMenu(form->handle()), nullptr);
  EXPECT_EQ(::GetClassLongPtrW(form->handle(), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
}

// WM_DPICHANGED, as the system sends it when the window moves to a screen of another resolution.
TEST_F(FormTest, MovedToAScreenOfAnotherResolutionItIsLaidOutForIt) {
  Start();
  form->SetText(scan::Control::kLabel5, "12345");
  const int dpi = form->Dpi() * 3 / 2;
  RECT suggested = {40, 30, 40 + ::MulDiv(292, dpi, 96), 30 + ::MulDiv(220, dpi, 96)};
  ::SendMessageW(form->handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));

  EXPECT_EQ(form->Dpi(), dpi);
  ExpectLaidOut();
  RECT outer;
  ::GetWindowRect(form->handle(), &outer);
  EXPECT_EQ(outer.left, suggested.left);
  EXPECT_EQ(outer.top, suggested.top);
  EXPECT_EQ(outer.right, suggested.right);
  EXPECT_EQ(outer.bottom, suggested.bottom);
  EXPECT_EQ(Text(form->Label5), "12345");
}

TEST_F(FormTest, TabGoesFromTheDriveToTheButtonToTheList) {
  Start();
  EXPECT_EQ(::GetFocus(), form->DriveComboBox1.handle());
  const HWND order[] = {form->DriveComboBox1.handle(), form->Button1,
                        form->DirectoryListBox1.handle(), form->DriveComboBox1.handle()};
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(::GetNextDlgTabItem(form->handle(), order[i], FALSE), order[i + 1]);
    Key(::GetFocus(), VK_TAB);
    EXPECT_EQ(::GetFocus(), order[i + 1]);
  }
  for (HWND label : Labels()) {
    EXPECT_EQ(::GetWindowLongPtrW(label, GWL_STYLE) & WS_TABSTOP, 0);
  }
}

TEST_F(FormTest, LancerTagsTheDirectoryOpenedAndShowsTheRun) {
  const std::string audio = AudioBytes(600);
  tree.Write("Musique/Artiste/Album/Titre.mp3", audio);
  tree.Write("Musique/Solo/seul.mp3", audio);
  tree.Write("Ailleurs/Autre/Loin.mp3", audio);
  Start();

  DoubleClick("Musique");
  ASSERT_EQ(form->CurrentDirectory(), tree.At("Musique"));
  ClickLancer();

  struct Case {
    HWND label;
    std::string text;
  } cases[] = {
      {form->Label1, "Analyse termin\u00E9e"},
      {form->Label2, "nb repertoire :"},
      {form->Label3, "nb fichier    :"},
      {form->Label4, "3"},
      {form->Label5, "2"},
      {form->Label6, "modifier"},
      {form->Label7, "2"},
  };
  HDC dc = ::GetDC(form->handle());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text(c.label), c.text);
    EXPECT_TRUE(Shown(c.label));
    // Grown (or shrunk) to its text, from the same left edge.
    std::wstring text = ui::Wide(c.text);
    HGDIOBJ previous =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(c.label, WM_GETFONT, 0, 0)));
    SIZE extent = {};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ::SelectObject(dc, previous);
    RECT place = PlaceOf(c.label);
    EXPECT_EQ(place.right - place.left, extent.cx);
    EXPECT_EQ(place.bottom - place.top, form->Scaled(13));
  }
  ::ReleaseDC(form->handle(), dc);
  EXPECT_FALSE(Shown(form->DriveComboBox1.handle()));
  EXPECT_FALSE(Shown(form->Button1));
  EXPECT_TRUE(Shown(form->DirectoryListBox1.handle()));

  EXPECT_EQ(tree.Read("Musique/Artiste/Album/Titre.mp3"),
            audio + ExpectedTag("Titre", "Artiste", "Album"));
  EXPECT_EQ(tree.Read("Musique/Solo/seul.mp3"), audio + ExpectedTag("seul", "", "Solo"));
  EXPECT_EQ(tree.Read("Ailleurs/Autre/Loin.mp3"), audio);
  EXPECT_NE(tree.Read("id3journal.txt").find("Titre.mp3//Titre/Artiste/Album"), std::string::npos);
}

// Nothing of the window or its controls waits to be painted.
bool NothingPending(HWND form) {
  if (::GetUpdateRect(form, nullptr, FALSE)) return false;
  for (HWND child = ::GetWindow(form, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::GetUpdateRect(child, nullptr, FALSE)) return false;
  }
  return true;
}

TEST_F(FormTest, WhatTheRunChangesIsMarkedThenPaintedBeforeRepaintNowReturns) {
  Start();
  struct Step {
    const char* what;
    std::function<void(TForm1&)> change;
    bool marks;  // false: the change is none, and nothing is marked
  } steps[] = {
      {"a label shown", [](TForm1& f) { f.SetVisible(scan::Control::kLabel4, true); }, true},
      {"a longer text", [](TForm1& f) { f.SetText(scan::Control::kLabel4, "C:\\Musique\\"); },
       true},
      {"a shorter text", [](TForm1& f) { f.SetText(scan::Control::kLabel4, "C:"); }, true},
      {"the same text", [](TForm1& f) { f.SetText(scan::Control::kLabel4, "C:"); }, false},
      {"the button hidden", [](TForm1& f) { f.SetVisible(scan::Control::kButton1, false); }, true},
      {"the button hidden again", [](TForm1& f) { f.SetVisible(scan::Control::kButton1, false); },
       false},
  };
  form->RepaintNow();
  ASSERT_TRUE(NothingPending(form->handle()));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(*form);
    EXPECT_EQ(!NothingPending(form->handle()), step.marks);
    form->RepaintNow();
    EXPECT_TRUE(NothingPending(form->handle()));
  }
  EXPECT_EQ(Text(form->Label4), "C:");
  EXPECT_TRUE(Shown(form->Label4));
  EXPECT_FALSE(Shown(form->Button1));
}

TEST_F(FormTest, FailuresOfARunAreReportedInBoxes) {
  struct Case {
    const char* name;
    bool gone;       // the directory opened is renamed behind the list's back
    bool read_only;  // the one MP3 file below it
    std::string caption;
    std::string text;
    bool running;  // the window is left in the running state
  } cases[] = {
      {"a directory that cannot be entered", true, false, "Avertissement",
       "Erreur lors de l'acces au lecteur \n\rerreur n\u00B0:", false},
      {"a file that may not be written", false, true,
       ui::ApplicationTitle("liste_fiche_win32_tests.exe"),
       scan::ErrorReportText(scan::IoErrorMessage(5)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree other;
    other.Write("Musique/Artiste/Album/Titre.mp3", AudioBytes(400));
    if (c.read_only) other.SetReadOnly("Musique/Artiste/Album/Titre.mp3");
    ::SetCurrentDirectoryA(other.path().c_str());
    TForm1 window;
    window.SetJournalPath(other.At("id3journal.txt"));
    window.Show(SW_SHOWNORMAL);
    window.DirectoryListBox1.OpenDirectory(other.At("Musique"));
    if (c.gone) {
      ::SetCurrentDirectoryA(other.path().c_str());
      ASSERT_TRUE(::MoveFileA(other.At("Musique").c_str(), other.At("Parti").c_str()));
    }
    BoxAnswerer answerer;
    ::SendMessageW(window.Button1, BM_CLICK, 0, 0);

    ASSERT_EQ(answerer.boxes.size(), 1u);
    const Box& box = answerer.boxes.front();
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_TRUE(box.text.starts_with(c.text)) << box.text;
    if (c.gone) {
      // The system's code for the missing directory, whichever it gives.
      const std::string code = box.text.substr(c.text.size());
      EXPECT_FALSE(code.empty());
      EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    } else {
      EXPECT_EQ(box.text, c.text);
    }
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(box.icon, ::LoadIconW(nullptr, c.gone ? IDI_WARNING : IDI_ERROR));
    // Centred on the screen.
    EXPECT_LE(std::abs(box.place.left + box.place.right - ::GetSystemMetrics(SM_CXSCREEN)), 1);
    EXPECT_LE(std::abs(box.place.top + box.place.bottom - ::GetSystemMetrics(SM_CYSCREEN)), 1);
    EXPECT_EQ(Shown(window.Button1), !c.running);
    EXPECT_EQ(Shown(window.DriveComboBox1.handle()), !c.running);
    EXPECT_EQ(Shown(window.Label1), c.running);
    if (c.running) {
      EXPECT_EQ(Text(window.Label1), "Analyse en cours ..");
    }
  }
}

TEST_F(FormTest, TheDirectoryListShowsTheChainThenTheShownSubdirectories) {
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
  expected.push_back(top.substr(0, 3));
  for (size_t start = 3; start < top.size();) {
    size_t end = top.find('\\', start);
    if (end == std::string::npos) end = top.size();
    expected.push_back(top.substr(start, end - start));
    start = end + 1;
  }
  const size_t chain = expected.size();
  for (const char* name : {"Alpha", "beta", "Delta", "gamma"}) expected.push_back(name);
  EXPECT_EQ(form->DirectoryListBox1.Items(), expected);
  EXPECT_EQ(::SendMessageW(form->DirectoryListBox1.handle(), LB_GETCURSEL, 0, 0),
            static_cast<LRESULT>(chain - 1));
}

TEST_F(FormTest, OnlyADoubleClickOrEnterOpensADirectory) {
  tree.MakeDir("Alpha/Un");
  tree.MakeDir("Beta");
  Start();
  const std::string start = form->CurrentDirectory();
  struct Step {
    const char* what;
    std::function<void(FormTest&)> act;
    std::string directory;  // relative to the tree; "" for where it started
  } steps[] = {
      {"a click", [](FormTest& t) { t.Click("Alpha"); }, ""},
      {"the down arrow", [](FormTest& t) { t.Key(t.form->DirectoryListBox1.handle(), VK_DOWN); },
       ""},
      {"Enter on the highlighted item",
       [](FormTest& t) { t.Key(t.form->DirectoryListBox1.handle(), VK_RETURN); }, "Beta"},
      {"a double-click on the chain",
       [&](FormTest& t) { t.DoubleClick(tree.path().substr(tree.path().rfind('\\') + 1)); }, ""},
      {"a double-click", [](FormTest& t) { t.DoubleClick("Alpha"); }, "Alpha"},
  };
  ::SetFocus(form->DirectoryListBox1.handle());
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

TEST_F(FormTest, ADirectoryThatCannotBeOpenedIsReportedAndTheListStays) {
  tree.MakeDir("Parti");
  Start();
  ASSERT_TRUE(::RemoveDirectoryA(tree.At("Parti").c_str()));
  BoxAnswerer answerer;
  DoubleClick("Parti");
  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].caption, ui::ApplicationTitle("liste_fiche_win32_tests.exe"));
  EXPECT_EQ(answerer.boxes[0].icon, ::LoadIconW(nullptr, IDI_ERROR));
  EXPECT_EQ(form->CurrentDirectory(), tree.path());
}

TEST_F(FormTest, ChoosingADriveOpensItsCurrentDirectoryUnlessTheListShowsIt) {
  Start();
  // Wine's Z: is the Linux root; the system keeps the current directory of each drive.
  char z_current[MAX_PATH + 1] = {};
  ASSERT_GT(::GetFullPathNameA("z:", MAX_PATH + 1, z_current, nullptr), 0u);
  std::string z_expected = z_current;
  if (z_expected.size() > 3 && z_expected.back() == '\\') z_expected.pop_back();
  z_expected[0] = 'Z';
  BoxAnswerer answerer;

  ChooseDrive('z');
  EXPECT_EQ(form->CurrentDirectory(), z_expected);
  ChooseDrive('c');
  EXPECT_EQ(form->CurrentDirectory(), tree.path());
  for (const Box& box : answerer.boxes) ADD_FAILURE() << box.text;
  // The same letter again changes nothing, even when the process has moved meanwhile.
  ::SetCurrentDirectoryA("C:\\");
  ChooseDrive('c');
  EXPECT_EQ(form->CurrentDirectory(), tree.path());
}

TEST_F(FormTest, TheDriveSelectorListsEveryDriveAndStartsOnTheCurrentOne) {
  Start();
  HWND combo = form->DriveComboBox1.handle();
  const DWORD mask = ::GetLogicalDrives();
  std::string letters;
  for (int i = 0; i < 26; ++i) {
    if (mask & (1u << i)) letters += static_cast<char>('a' + i);
  }
  std::string listed;
  for (LRESULT i = 0; i < ::SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
    wchar_t text[MAX_PATH] = {};
    ::SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(text[1], L':') << ui::Utf8(text);
    listed += static_cast<char>(text[0]);
  }
  EXPECT_EQ(listed, letters);
  EXPECT_EQ(form->DriveComboBox1.Drive(), 'c');
}

// make test-windows maps drive M: to an empty folder (scripts/wine-session). At a drive's root the
// list's directory ends in "\\", so the run's start path, and the journal's folders, begin "M:\\".
TEST_F(FormTest, ARunFromADriveRootTagsTheDriveAndJournalsItsPaths) {
  ASSERT_EQ(::GetDriveTypeA("M:\\"), static_cast<UINT>(DRIVE_FIXED))
      << "drive M: is not mapped: run this under scripts/wine-session";
  FolderTree drive("M:");
  const std::string audio = AudioBytes(400);
  drive.Write("Artiste/Album/Titre.mp3", audio);
  drive.Write("Racine.mp3", audio);
  Start();
  BoxAnswerer answerer;

  ChooseDrive('m');
  ASSERT_EQ(form->CurrentDirectory(), "M:\\");
  ClickLancer();

  for (const Box& box : answerer.boxes) ADD_FAILURE() << box.text;
  EXPECT_EQ(Text(form->Label1), "Analyse termin\u00E9e");
  EXPECT_EQ(Text(form->Label7), "2");
  EXPECT_EQ(drive.Read("Artiste/Album/Titre.mp3"),
            audio + ExpectedTag("Titre", "Artiste", "Album"));
  EXPECT_EQ(drive.Read("Racine.mp3"), audio + ExpectedTag("Racine", "", ""));
  EXPECT_EQ(SortedFileLines(tree.Read("id3journal.txt")),
            (std::vector<std::string>{"M:\\\\/Racine.mp3//Racine//",
                                      "M:\\\\Artiste\\Album\\/Titre.mp3//Titre/Artiste/Album"}));
}

// make test-windows shares an empty folder as \\morvane\partage (scripts/wine-session). Its root
// is one item, "\\server\share", however the path is spelled, and each item opens its own folder.
TEST_F(FormTest, OnAShareTheListShowsTheShareAsItsRootAndEachItemOpensItsFolder) {
  FolderTree share(R"(\\morvane\partage)");
  share.MakeDir("Musique/Artiste/Album");
  share.MakeDir("Musique/Autre");
  Start();
  BoxAnswerer answerer;
  const std::string root = R"(\\morvane\partage)";
  const std::vector<std::string> artiste = {root, "Musique", "Artiste", "Album"};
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
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(items.begin() + 1, items.end()),
            (std::vector<std::string>{"Musique", "Artiste", "Autre"}));
  DoubleClick(items[0]);
  EXPECT_EQ(scan::DirectoryId(form->CurrentDirectory()), scan::DirectoryId(root + "\\"));
  for (const Box& box : answerer.boxes) ADD_FAILURE() << box.text;
}

// At the share's root the start path has one separator, unlike a drive's root ("M:\\").
TEST_F(FormTest, ARunFromAShareRootTagsTheShareAndJournalsItsPaths) {
  FolderTree share(R"(\\morvane\partage)");
  const std::string audio = AudioBytes(400);
  share.Write("Artiste/Album/Titre.mp3", audio);
  share.Write("Racine.mp3", audio);
  Start();
  BoxAnswerer answerer;

  form->DirectoryListBox1.OpenDirectory(R"(\\morvane\partage\)");
  ASSERT_EQ(form->CurrentDirectory(), R"(\\morvane\partage)");
  ClickLancer();

  for (const Box& box : answerer.boxes) ADD_FAILURE() << box.text;
  EXPECT_EQ(Text(form->Label1), "Analyse termin\u00E9e");
  EXPECT_EQ(Text(form->Label7), "2");
  EXPECT_EQ(share.Read("Artiste/Album/Titre.mp3"),
            audio + ExpectedTag("Titre", "Artiste", "Album"));
  EXPECT_EQ(share.Read("Racine.mp3"), audio + ExpectedTag("Racine", "", ""));
  EXPECT_EQ(SortedFileLines(tree.Read("id3journal.txt")),
            (std::vector<std::string>{
                R"(\\morvane\partage\/Racine.mp3//Racine//)",
                R"(\\morvane\partage\Artiste\Album\/Titre.mp3//Titre/Artiste/Album)"}));
}

// The build gives the program's path as the build machine spells it; Wine shows its root as Z:.
std::string WindowsPath(std::string path) {
  if (path.starts_with("/")) path.insert(0, "Z:");
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

struct FoundWindow {
  DWORD process;
  HWND window = nullptr;
};

BOOL CALLBACK FindForm(HWND window, LPARAM found) {
  auto* wanted = reinterpret_cast<FoundWindow*>(found);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process != wanted->process || ClassOf(window) != "TForm1") return TRUE;
  wanted->window = window;
  return FALSE;
}

TEST(MorvaneExeTest, ShowsItsWindowAndEndsWhenItIsClosed) {
  TempTree tree;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // Built by appending: GCC 12 warns wrongly (-Wrestrict) on a literal + string at -O2.
  std::string command(1, '"');
  command.append(WindowsPath(MORVANE_EXE)).push_back('"');
  ASSERT_TRUE(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               tree.path().c_str(), &startup, &process));
  ASSERT_EQ(::WaitForInputIdle(process.hProcess, INFINITE), 0u);
  FoundWindow found{process.dwProcessId};
  ::EnumWindows(&FindForm, reinterpret_cast<LPARAM>(&found));
  ASSERT_NE(found.window, nullptr);
  EXPECT_EQ(Text(found.window), "Morvane");
  EXPECT_TRUE(Shown(found.window));
  std::vector<std::string> shown;
  for (HWND child = ::GetWindow(found.window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (Shown(child)) shown.push_back(ClassOf(child));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"ComboBox", "Button", "ListBox"}));

  ::PostMessageW(found.window, WM_CLOSE, 0, 0);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  EXPECT_EQ(status, 0u);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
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
class LongRunTest : public ::testing::Test {
 public:
  static constexpr int kTracks = 400;

  void SetUp() override {
    for (int i = 0; i < kTracks; ++i) tree.Write("Artiste/Album/" + Name(i) + ".mp3", audio);
    // The list starts in the current directory: the tree's top, before the window is made.
    ::SetCurrentDirectoryA(tree.path().c_str());
    form = std::make_unique<SlowForm>();
    form->SetJournalPath(tree.At("id3journal.txt"));
    form->Show(SW_SHOWNORMAL);
  }

  // Built by appending: GCC 12 warns wrongly (-Wrestrict) on a literal + string at -O2.
  static std::string Name(int track) {
    return std::string("t").append(std::to_string(100 + track));
  }

  void ClickLancer() { ::SendMessageW(form->Button1, BM_CLICK, 0, 0); }

  TempTree tree;
  const std::string audio = AudioBytes(300);
  std::unique_ptr<SlowForm> form;
};

TEST_F(LongRunTest, AnotherProgramAskingIfTheWindowAnswersIsAnsweredThroughout) {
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

TEST_F(LongRunTest, ClosedDuringARunTheWindowStopsAfterItsFileThenCloses) {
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

  // Whole lines only, and exactly the files tagged.
  const std::string journal = tree.Read("id3journal.txt");
  ASSERT_TRUE(journal.ends_with("\r\n"));
  std::vector<std::string> lines = SortedFileLines(journal);
  EXPECT_GT(lines.size(), 0u);
  EXPECT_LT(lines.size(), static_cast<size_t>(kTracks));
  size_t tagged = 0;
  for (int i = 0; i < kTracks; ++i) {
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

TEST(DriveTextTest, ShowsEachKindOfDriveAsTheSelectorDoes) {
  struct Case {
    char letter;
    UINT type;
    std::optional<std::string> label;
    std::string share;
    std::string text;
  } cases[] = {
      {'c', DRIVE_FIXED, "SYST\u00C8ME", "", "c: [syst\u00E8me]"},
      {'c', DRIVE_FIXED, std::nullopt, "", "c: []"},
      {'d', DRIVE_CDROM, "Audio_CD", "", "d: [audio_cd]"},
      {'r', DRIVE_RAMDISK, "", "", "r: []"},
      {'z', DRIVE_REMOTE, std::nullopt, "\\\\Serveur\\Musique", "z: \\\\serveur\\musique"},
      {'a', DRIVE_REMOVABLE, "Disquette", "", "a:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui::DriveText(c.letter, c.type, c.label, c.share), c.text);
  }
}

TEST(ApplicationTitleTest, IsTheFileNameBeforeItsFirstDotAfterItsFirstCharacterInLowerCase) {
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
