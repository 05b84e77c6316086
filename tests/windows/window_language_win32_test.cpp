// The Win32 window in English under Wine: its texts, its boxes, and its fixed layout holding the
// English texts at 100 % and at 200 % (a move to a screen of 192 dots per inch).

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "scan/run/run_scan.h"
#include "scan/texts/messages.h"
#include "tests/support/temp_tree.h"
#include "tests/support/temp_tree_win32.h"
#include "tests/windows/form_driver_win32.h"
#include "ui/application_win32.h"
#include "ui/liste_fiche_win32.h"
#include "ui/window_design.h"

namespace scan_test {
namespace {

class WindowLanguageWin32Test : public FormDriver {
 protected:
  WindowLanguageWin32Test() { scan::SetLanguage("en"); }
  ~WindowLanguageWin32Test() override { scan::SetLanguage("fr"); }

  // The control's text as wide as it is drawn, in the control's own font.
  static int TextWidth(HWND control) {
    const std::wstring text = ui::Wide(Text(control));
    HDC dc = ::GetDC(control);
    HGDIOBJ previous =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent = {};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ::SelectObject(dc, previous);
    ::ReleaseDC(control, dc);
    return extent.cx;
  }

  // No text cut, none over another control, none past the window's edge.
  void ExpectHeld(const std::string& state) const {
    SCOPED_TRACE(state);
    std::vector<HWND> shown;
    for (HWND child = ::GetWindow(form->handle(), GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (Shown(child)) shown.push_back(child);
    }
    RECT client;
    ::GetClientRect(form->handle(), &client);
    for (HWND control : shown) {
      SCOPED_TRACE(Text(control));
      const RECT place = PlaceOf(control);
      EXPECT_TRUE(place.left >= client.left && place.top >= client.top &&
                  place.right <= client.right && place.bottom <= client.bottom);
      if (_stricmp(ClassOf(control).c_str(), "Static") == 0) {
        EXPECT_GE(place.right - place.left, TextWidth(control));
      }
      if (control == form->Button1) {
        // The text within the button's edges, one system edge each side.
        EXPECT_LE(TextWidth(control) + 4 * ::GetSystemMetrics(SM_CXEDGE), place.right - place.left);
      }
      for (HWND other : shown) {
        RECT overlap;
        const RECT other_place = PlaceOf(other);
        EXPECT_TRUE(other == control || !::IntersectRect(&overlap, &place, &other_place))
            << "over " << Text(other);
      }
    }
  }

  void ChangeDpi(int dpi) const {
    RECT suggested = {40, 30, 40 + ::MulDiv(292, dpi, 96), 30 + ::MulDiv(220, dpi, 96)};
    ::SendMessageW(form->handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
  }
};

TEST_F(WindowLanguageWin32Test, ItsTextsAreEnglishAndItsLayoutHoldsThem) {
  const std::string audio = AudioBytes(600);
  tree.Write("Musique/Artiste/Album/Titre.mp3", audio);
  tree.Write("Musique/Artiste/Album/Autre.mp3", audio);
  Start();
  EXPECT_EQ(Text(form->Button1), "Start");
  // The hidden labels that name the drive selector and the list for screen readers come just
  // before them.
  EXPECT_EQ(Text(::GetWindow(form->DriveComboBox1.handle(), GW_HWNDPREV)), "drive");
  EXPECT_EQ(Text(::GetWindow(form->DirectoryListBox1.handle(), GW_HWNDPREV)), "folders");
  ExpectHeld("idle");

  DoubleClick("Musique");
  ClickLancer();
  const std::pair<HWND, const char*> texts[] = {
      {form->Label1, "Analysis finished"},
      {form->Label2, "Folders:"},
      {form->Label3, "Files:"},
      {form->Label4, "2"},
      {form->Label5, "2"},
      {form->Label6, "tagged"},
      {form->Label7, "2"},
  };
  for (const auto& [label, text] : texts) EXPECT_EQ(Text(label), text);
  EXPECT_EQ(tree.Read("Musique/Artiste/Album/Titre.mp3"),
            audio + ExpectedTag("Titre", "Artiste", "Album"));
  // The journal never changes with the language.
  EXPECT_TRUE(tree.Read("id3journal.txt")
                  .starts_with("chemin/nom fichier/erreur/id nom/id artiste/id album\r\n"));

  // Every title the run shows in turn, with five-digit counters, at both resolutions.
  // The start folder's length is the user's, not the language's: a short one.
  form->SetText(scan::Control::kLabel4, "C:\\Musique");
  form->SetText(scan::Control::kLabel5, "99999");
  form->SetText(scan::Control::kLabel7, "99999");
  for (int dpi : {96, 192}) {
    if (dpi != form->Dpi()) ChangeDpi(dpi);
    ExpectLaidOut();
    for (std::string_view title :
         {scan::kRunningText, scan::kWritingOutText, std::string_view("Analyse termin\u00E9e"),
          std::string_view("Analyse interrompue")}) {
      form->SetText(scan::Control::kLabel1, scan::Tr(title));
      ExpectHeld(std::to_string(dpi) + " dpi: " + Text(form->Label1));
    }
  }
}

TEST_F(WindowLanguageWin32Test, ItsBoxesAreEnglish) {
  struct Case {
    const char* name;
    bool gone;       // the directory opened is renamed behind the list's back
    bool read_only;  // the one MP3 file below it
    std::string caption;
    std::string text;
  } cases[] = {
      {"a directory that cannot be entered", true, false, "Warning",
       "Error accessing the drive\nerror no.: "},
      {"a file that may not be written", false, true,
       ui::ApplicationTitle("window_language_win32_tests.exe"), "Access to the file denied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree other;
    std::unique_ptr<TForm1> opened = OpenOnOneMp3(other, c.read_only);
    TForm1& window = *opened;
    const std::vector<Box> boxes = ClickWithFolderGone(window, other, c.gone);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().caption, c.caption);
    EXPECT_TRUE(boxes.front().text.starts_with(c.text)) << boxes.front().text;
    if (c.read_only) EXPECT_EQ(Text(window.Label1), "Analysis in progress ..");
  }
}

}  // namespace
}  // namespace scan_test
