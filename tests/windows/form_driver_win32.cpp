/*
 * Reads Win32 controls, answers message boxes and drives a TForm1 over a temporary tree by sending
 * it window messages. BoxAnswerer hooks the calling thread: its hook sets a timer on a box being
 * activated, and the timer's callback notes the box and posts the answer. FormDriver needs Start
 * before its other methods, which work through the form it creates. Clicks are sent rather than
 * posted, so they return once the window has handled them.
 */
#include "tests/windows/form_driver_win32.h"

#include <utility>

#include "ui/application_win32.h"
#include "ui/window_design.h"

namespace scan_test {

std::string Text(HWND window) {
  // One more than the length for the terminating null, so a control without text still gets a
  // one-element buffer and gives an empty string.
  std::vector<wchar_t> text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1);
  ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  return ui::Utf8(text.data());
}

std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return ui::Utf8(name);
}

// Reads the window's own style bit, where IsWindowVisible would also say no for a shown control
// whose parent is hidden.
bool Shown(HWND window) { return (::GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

// The rectangle is mapped from screen to parent coordinates as two points, its top left and bottom
// right corners.
RECT PlaceOf(HWND control) {
  RECT rect;
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// One answerer at a time per process: the hook and timer callbacks reach it through the static
// current_, which a second one would overwrite and then clear.
BoxAnswerer::BoxAnswerer() {
  current_ = this;
  hook_ = ::SetWindowsHookExW(WH_CBT, &BoxAnswerer::Hook, nullptr, ::GetCurrentThreadId());
}

BoxAnswerer::~BoxAnswerer() {
  ::UnhookWindowsHookEx(hook_);
  current_ = nullptr;
}

LRESULT CALLBACK BoxAnswerer::Hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE && current_ != nullptr) {
    // Activation can come more than once, but setting timer 1 again on the same window replaces
    // it, so the box is answered once.
    auto box_window = reinterpret_cast<HWND>(wparam);
    // Looked at once the box is set up and waiting for the user, from inside its own loop.
    if (ClassOf(box_window) == "#32770") ::SetTimer(box_window, 1, 0, &BoxAnswerer::Answer);
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

void CALLBACK BoxAnswerer::Answer(HWND box_window, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(box_window, timer);
  // The timer is periodic and has to be stopped first, or the box could be noted again before it
  // closes.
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

// Called after the test has filled the tree. The current directory is set before the form is
// constructed, and the journal path before it is shown.
void FormDriver::Start() {
  ::SetCurrentDirectoryA(tree.path().c_str());
  form = std::make_unique<TForm1>();
  form->SetJournalPath(tree.At("id3journal.txt"));
  form->Show(SW_SHOWNORMAL);
  ::SetForegroundWindow(form->handle());
}

int FormDriver::ItemOf(const std::string& text) const {
  std::vector<std::string> items = form->DirectoryListBox1.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) return static_cast<int>(i);
  }
  return -1;
}

void FormDriver::SendMouse(UINT message, int item) const {
  RECT rect = {};
  ::SendMessageW(form->DirectoryListBox1.handle(), LB_GETITEMRECT, item,
                 reinterpret_cast<LPARAM>(&rect));
  // A point 20 pixels in from the item's left edge and halfway down: an item from 16 to 32 is hit
  // at 24.
  const LPARAM at = MAKELPARAM(rect.left + 20, (rect.top + rect.bottom) / 2);
  ::SendMessageW(form->DirectoryListBox1.handle(), message,
                 message == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
}

void FormDriver::Click(const std::string& item) const {
  const int index = ItemOf(item);
  // A failed assertion returns from this method alone; the calling test goes on.
  ASSERT_GE(index, 0) << item;
  SendMouse(WM_LBUTTONDOWN, index);
  SendMouse(WM_LBUTTONUP, index);
}

void FormDriver::DoubleClick(const std::string& item) const {
  const int index = ItemOf(item);
  ASSERT_GE(index, 0) << item;
  // The order Windows gives a double click: the second press arrives as WM_LBUTTONDBLCLK in place
  // of WM_LBUTTONDOWN.
  SendMouse(WM_LBUTTONDOWN, index);
  SendMouse(WM_LBUTTONUP, index);
  SendMouse(WM_LBUTTONDBLCLK, index);
  SendMouse(WM_LBUTTONUP, index);
}

void FormDriver::Key(HWND target, WPARAM key) const {
  // Pressed, then let go: a button clicks on the key's release.
  for (auto [message_id, flags] :
       {std::pair<UINT, LPARAM>{WM_KEYDOWN, 1}, std::pair<UINT, LPARAM>{WM_KEYUP, 0xC0000001}}) {
    // Both messages go to target, even if the press has moved the focus elsewhere, as Tab does.
    MSG message = {target, message_id, key, flags, 0, {}};
    if (!::IsDialogMessageW(form->handle(), &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

void FormDriver::ChooseDrive(char letter) const {
  const auto& drives = form->DriveComboBox1.Drives();
  for (size_t i = 0; i < drives.size(); ++i) {
    if (drives[i].letter != letter) continue;
    // CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent by hand. The index serves
    // both Drives() and the combo box, which must list the drives in the same order.
    HWND combo = form->DriveComboBox1.handle();
    ::SendMessageW(combo, CB_SETCURSEL, i, 0);
    ::SendMessageW(form->handle(), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(combo), CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(combo));
    return;
  }
  ADD_FAILURE() << "no drive " << letter;
}

void FormDriver::ClickLancer() const { ::SendMessageW(form->Button1, BM_CLICK, 0, 0); }

std::vector<HWND> FormDriver::Labels() const {
  return {form->Label1, form->Label2, form->Label3, form->Label4,
          form->Label5, form->Label6, form->Label7};
}

void FormDriver::ExpectLaidOut() const {
  std::vector<std::pair<HWND, ui::ControlPlace>> places;
  // Labels() and ui::kLabels are paired by index, so both must keep the same order.
  for (size_t i = 0; i < ui::kLabels.size(); ++i) places.emplace_back(Labels()[i], ui::kLabels[i]);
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
    // A negative height asks for character height: 8 points at 96 DPI is 10.67, which MulDiv
    // rounds to 11, giving -11.
    EXPECT_EQ(font.lfHeight, -::MulDiv(8, form->Dpi(), 72));
    int width = form->Scaled(expected.width);
    const std::string text = Text(window);
    // A label still showing its own name keeps its designed width; with another text it must be
    // exactly as wide as that text in its own font, which is selected into dc for the measuring.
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

std::unique_ptr<TForm1> OpenOnOneMp3(const TempTree& tree, bool read_only) {
  tree.Write("Musique/Artiste/Album/Titre.mp3", AudioBytes(400));
  // Set only after the file has been written, since the attribute would refuse the write.
  if (read_only) tree.SetReadOnly("Musique/Artiste/Album/Titre.mp3");
  ::SetCurrentDirectoryA(tree.path().c_str());
  auto window = std::make_unique<TForm1>();
  window->SetJournalPath(tree.At("id3journal.txt"));
  window->Show(SW_SHOWNORMAL);
  window->DirectoryListBox1.OpenDirectory(tree.At("Musique"));
  return window;
}

std::vector<Box> ClickWithFolderGone(TForm1& window, const TempTree& tree, bool gone) {
  // Windows does not rename a directory that is a process's current one, so the process moves to
  // the tree's top first.
  if (gone) {
    ::SetCurrentDirectoryA(tree.path().c_str());
    EXPECT_TRUE(::MoveFileA(tree.At("Musique").c_str(), tree.At("Parti").c_str()));
  }
  // Hooked before the click, because the boxes open and close inside SendMessageW; when it
  // returns, boxes is complete.
  BoxAnswerer answerer;
  ::SendMessageW(window.Button1, BM_CLICK, 0, 0);
  return answerer.boxes;
}

}  // namespace scan_test
