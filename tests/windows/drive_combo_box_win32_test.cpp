// The Win32 window's drive selector under Wine: the drives it lists, how it shows each, and the
// folder a chosen drive opens.

#include "ui/drive_combo_box_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "tests/windows/form_driver_win32.h"
#include "ui/application_win32.h"
#include "ui/window_design.h"

namespace scan_test {
namespace {

class DriveComboBoxWin32Test : public FormDriver {};

TEST_F(DriveComboBoxWin32Test, ChoosingADriveOpensItsCurrentDirectoryUnlessTheListShowsIt) {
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

TEST_F(DriveComboBoxWin32Test, TheDriveSelectorListsEveryDriveAndStartsOnTheCurrentOne) {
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

TEST_F(DriveComboBoxWin32Test, ShowsEachKindOfDriveAsTheSystemNamesIt) {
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

}  // namespace
}  // namespace scan_test
