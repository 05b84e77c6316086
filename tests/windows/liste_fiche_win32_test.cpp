// The Win32 window under Wine, driven by the messages a user's mouse and keys would send: its
// controls and their layout, "Lancer" clicked, the run shown, its failures answered in boxes.

#include "ui/liste_fiche_win32.h"

#include <gtest/gtest.h>
#include <oleacc.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "scan/system/in_out_error.h"
#include "tests/support/journal_lines.h"
#include "tests/support/temp_tree.h"
#include "tests/support/temp_tree_win32.h"
#include "tests/windows/form_driver_win32.h"
#include "ui/application_win32.h"
#include "ui/window_design.h"

namespace scan_test {
namespace {

class ListeFicheWin32Test : public FormDriver {};

TEST_F(ListeFicheWin32Test, StartsWithItsControlsPlacedAndCaptioned) {
  Start();
  struct Case {
    HWND window;  // null for a hidden label, which has no name of its own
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
  cases.push_back({nullptr, "Static", "lecteur", false, {"lecteur"}});
  cases.push_back({form->DriveComboBox1.handle(), "ComboBox", "", true, ui::kDriveComboBox1});
  cases.push_back({form->Button1, "Button", "Lancer", true, ui::kButton1});
  cases.push_back({nullptr, "Static", "repertoire", false, {"repertoire"}});
  cases.push_back({form->DirectoryListBox1.handle(), "ListBox", "", true, ui::kDirectoryListBox1});

  // Creation order is the order the children are stacked in.
  HWND child = ::GetWindow(form->handle(), GW_CHILD);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.place.name));
    const HWND window = c.window != nullptr ? c.window : child;
    EXPECT_EQ(child, window);
    child = ::GetWindow(child, GW_HWNDNEXT);
    EXPECT_STRCASEEQ(ClassOf(window).c_str(), c.class_name);
    if (!c.text.empty()) {
      EXPECT_EQ(Text(window), c.text);
    }
    EXPECT_EQ(Shown(window), c.visible);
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
TEST_F(ListeFicheWin32Test, MovedToAScreenOfAnotherResolutionItIsLaidOutForIt) {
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

TEST_F(ListeFicheWin32Test, TabGoesFromTheDriveToTheButtonToTheList) {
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

// The name a screen reader is told of a control through the system's accessibility layer.
std::string Announce(HWND control) {
  IAccessible* accessible = nullptr;
  const HRESULT got = ::AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible),
                                                   reinterpret_cast<void**>(&accessible));
  if (FAILED(got)) {
    ADD_FAILURE() << "AccessibleObjectFromWindow: " << std::hex << got;
    return {};
  }
  VARIANT self = {};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::string announced;
  if (accessible->get_accName(self, &name) == S_OK && name != nullptr) {
    announced = ui::Utf8(name);
    ::SysFreeString(name);
  }
  accessible->Release();
  return announced;
}

// What a screen reader is told of each control: Wine's accessibility layer reads its window text;
// Windows' names a control that shows no text saying what it is (the drive selector shows its
// choice) after the static text before it, a hidden label. Wine gives every control the role of a
// plain client area; Windows takes the role from the class, which the controls' test checks.
TEST_F(ListeFicheWin32Test, EveryControlHasANameForScreenReaders) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  Start();
  struct Case {
    HWND control;
    std::string name;
    std::string label;  // the hidden label's text before it, if any
  };
  std::vector<Case> cases;
  for (size_t i = 0; i < ui::kLabels.size(); ++i) {
    cases.push_back({Labels()[i], std::string(ui::kLabels[i].name), ""});
  }
  const HWND drives = form->DriveComboBox1.handle();
  ASSERT_FALSE(Text(drives).empty());
  cases.push_back({drives, Text(drives), "lecteur"});
  cases.push_back({form->Button1, "Lancer", ""});
  cases.push_back({form->DirectoryListBox1.handle(), "repertoire", "repertoire"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Announce(c.control), c.name);
    if (c.label.empty()) continue;
    const HWND before = ::GetWindow(c.control, GW_HWNDPREV);
    EXPECT_STRCASEEQ(ClassOf(before).c_str(), "Static");
    EXPECT_EQ(Text(before), c.label);
    EXPECT_FALSE(Shown(before));
  }
  form.reset();
  ::CoUninitialize();
}

TEST_F(ListeFicheWin32Test, SpaceOrEnterOnLancerStartsTheRun) {
  tree.Write("Artiste/Album/a.mp3", AudioBytes(300));
  struct Case {
    const char* what;
    bool on_button;  // else on the drive selector
    WPARAM key;
    bool runs;
  } cases[] = {
      {"Space on the button", true, VK_SPACE, true},
      {"Enter on the button", true, VK_RETURN, true},
      {"Enter on the drive selector", false, VK_RETURN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    if (c.on_button) Key(::GetFocus(), VK_TAB);
    ASSERT_EQ(::GetFocus(), c.on_button ? form->Button1 : form->DriveComboBox1.handle());
    Key(::GetFocus(), c.key);
    EXPECT_EQ(Text(form->Label1), c.runs ? "Analyse termin\u00E9e" : "Label1");
    EXPECT_EQ(Shown(form->Button1), !c.runs);
    form.reset();
  }
}

// Another window is brought to the front and the user comes back, as the Qt window restores its
// focus widget: the control that had the focus has it again, or where that one was hidden
// meanwhile (by a run), the first control the tab key would reach.
TEST_F(ListeFicheWin32Test, SwitchedAwayAndBackTheControlThatHadTheFocusHasItAgain) {
  tree.Write("Musique/Album/Titre.mp3", AudioBytes(300));
  enum Control { kDrive, kButton, kList };
  struct Case {
    const char* what;
    Control focused;
    bool run;  // "Lancer" pressed before switching away
    Control expected;
  } cases[] = {
      {"the drive selector", kDrive, false, kDrive},
      {"the button", kButton, false, kButton},
      {"the button, hidden by a run", kButton, true, kList},
      {"the directory list, after a run", kList, true, kList},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    const HWND controls[] = {form->DriveComboBox1.handle(), form->Button1,
                             form->DirectoryListBox1.handle()};
    if (c.run) DoubleClick("Musique");
    ::SetFocus(controls[c.focused]);
    if (c.run) {
      ClickLancer();
      ASSERT_FALSE(Shown(form->Button1));
    }
    HWND other = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr,
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetForegroundWindow(other);
    ASSERT_EQ(::GetActiveWindow(), other);
    ::SetForegroundWindow(form->handle());
    ASSERT_EQ(::GetActiveWindow(), form->handle());
    EXPECT_EQ(::GetFocus(), controls[c.expected]);
    ::DestroyWindow(other);
    form.reset();
  }
}

TEST_F(ListeFicheWin32Test, LancerTagsTheDirectoryOpenedAndShowsTheRun) {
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

// The window of a run that clicks its own hidden button as an accessibility client or another
// program would (BM_CLICK), at the first repaint of the run or once the run is over.
class ClickingForm : public TForm1 {
 public:
  void SetText(scan::Control label, std::string_view text) override {
    if (label == scan::Control::kLabel1 && text == "Analyse en cours ..") ++runs_started;
    TForm1::SetText(label, text);
  }

  void RepaintNow() override {
    TForm1::RepaintNow();
    if (click_during_run && ++repaints == 1) ::SendMessageW(Button1, BM_CLICK, 0, 0);
  }

  bool click_during_run = false;
  int repaints = 0;
  int runs_started = 0;
};

TEST_F(ListeFicheWin32Test, AClickOnTheHiddenButtonStartsNoSecondRun) {
  for (bool during_run : {true, false}) {
    SCOPED_TRACE(during_run ? "during the run" : "after the run");
    TempTree other;
    for (const char* name : {"a.mp3", "b.mp3"}) {
      other.Write("Musique/Artiste/Album/" + std::string(name), AudioBytes(300));
    }
    ::SetCurrentDirectoryA(other.At("Musique").c_str());
    ClickingForm window;
    window.SetJournalPath(other.At("id3journal.txt"));
    window.click_during_run = during_run;
    window.Show(SW_SHOWNORMAL);
    BoxAnswerer answerer;
    ::SendMessageW(window.Button1, BM_CLICK, 0, 0);
    if (!during_run) ::SendMessageW(window.Button1, BM_CLICK, 0, 0);

    EXPECT_TRUE(answerer.boxes.empty()) << answerer.boxes.front().text;
    EXPECT_EQ(window.runs_started, 1);
    EXPECT_EQ(Text(window.Label1), "Analyse termin\u00E9e");
    EXPECT_EQ(Text(window.Label7), "2");
    EXPECT_NE(other.Read("id3journal.txt").find("a.mp3//a/Artiste/Album\r\n"), std::string::npos);
    ::SetCurrentDirectoryA(tree.path().c_str());
  }
}

TEST_F(ListeFicheWin32Test, WhatTheRunChangesIsMarkedThenPaintedBeforeRepaintNowReturns) {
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

TEST_F(ListeFicheWin32Test, FailuresOfARunAreReportedInBoxes) {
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
    std::unique_ptr<TForm1> opened = OpenOnOneMp3(other, c.read_only);
    TForm1& window = *opened;
    const std::vector<Box> boxes = ClickWithFolderGone(window, other, c.gone);

    ASSERT_EQ(boxes.size(), 1u);
    const Box& box = boxes.front();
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

// make test-windows maps drive M: to an empty folder (scripts/wine-session). At a drive's root the
// list's directory ends in "\\", so the run's start path, and the journal's folders, begin "M:\\".
TEST_F(ListeFicheWin32Test, ARunFromADriveRootTagsTheDriveAndJournalsItsPaths) {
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

// At the share's root the start path has one separator, unlike a drive's root ("M:\\").
TEST_F(ListeFicheWin32Test, ARunFromAShareRootTagsTheShareAndJournalsItsPaths) {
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

}  // namespace
}  // namespace scan_test
