#include "ui/liste_fiche_win32.h"

#include <cstdlib>
#include <utility>

#include "scan/run/run_scan.h"
#include "scan/run/walk.h"
#include "scan/system/file_system.h"
#include "ui/application_win32.h"
#include "ui/window_design.h"

TForm1* Form1 = nullptr;

namespace {

constexpr wchar_t kClassName[] = L"TForm1";
constexpr int kDriveComboBox1Id = 101;
constexpr int kButton1Id = 102;
constexpr int kDirectoryListBox1Id = 103;
constexpr int kFirstLabelId = 110;

int CALLBACK NoteFont(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

// "MS Sans Serif" where the system has it; otherwise the system's own font for dialogs, at the
// same size.
HFONT CreateFormFont(int dpi) {
  LOGFONTW wanted = {};
  wanted.lfCharSet = DEFAULT_CHARSET;
  const std::wstring name = ui::Wide(ui::kFontName);
  name.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(screen, &wanted, &NoteFont, reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, screen);
  if (!found) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    wanted = metrics.lfMessageFont;
  }
  wanted.lfHeight = -::MulDiv(ui::kFontPoints, dpi, 72);
  wanted.lfWidth = 0;
  return ::CreateFontIndirectW(&wanted);
}

// A hidden label just before a control that shows no text saying what it is: the system's
// accessibility layer names such a control after the static text before it, as in a dialog.
void CreateHiddenLabel(HWND parent, std::string_view text) {
  ::CreateWindowExW(0, L"STATIC", ui::Wide(text).c_str(), WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0,
                    0, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

RECT Place(const ui::ControlPlace& place, const TForm1& form) {
  return RECT{form.Scaled(place.left), form.Scaled(place.top),
              form.Scaled(place.left + place.width), form.Scaled(place.top + place.height)};
}

}  // namespace

TForm1::TForm1() : journal_path_(scan::DefaultJournalPath()) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof window_class;
  if (!::GetClassInfoExW(instance, kClassName, &window_class)) {
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &TForm1::WindowProc;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));  // the .exe's own icon
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kClassName;
    ::RegisterClassExW(&window_class);
  }
  HDC screen = ::GetDC(nullptr);
  dpi_ = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  font_ = CreateFormFont(dpi_);

  const std::wstring caption = ui::Wide(ui::kFormCaption);
  handle_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, caption.c_str(),
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, ui::kFormLeft, ui::kFormTop,
                              Scaled(ui::kFormOuterWidth), Scaled(ui::kFormOuterHeight), nullptr,
                              nullptr, instance, this);
  CreateControls();
}

TForm1::~TForm1() {
  if (handle_ != nullptr) ::DestroyWindow(handle_);
  if (font_ != nullptr) ::DeleteObject(font_);
}

int TForm1::Scaled(int pixels) const { return ::MulDiv(pixels, dpi_, 96); }

void TForm1::Show(int how) {
  ::ShowWindow(handle_, how);
  ::UpdateWindow(handle_);
  ::SetFocus(DriveComboBox1.handle());
}

void TForm1::CreateControls() {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // In the order the described window creates them: the labels, then the three controls, whose
  // order is also the tab order the dialog manager follows. Hidden labels that name two of them
  // for screen readers go just before those.
  for (size_t i = 0; i < ui::kLabels.size(); ++i) {
    const ui::ControlPlace& place = ui::kLabels[i];
    RECT rect = Place(place, *this);
    labels_[i] = ::CreateWindowExW(
        0, L"STATIC", ui::Wide(place.name).c_str(), WS_CHILD | SS_LEFT | SS_NOPREFIX, rect.left,
        rect.top, rect.right - rect.left, rect.bottom - rect.top, handle_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstLabelId + i)), instance, nullptr);
    ::SendMessageW(labels_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  Label1 = labels_[0];
  Label2 = labels_[1];
  Label3 = labels_[2];
  Label4 = labels_[3];
  Label5 = labels_[4];
  Label6 = labels_[5];
  Label7 = labels_[6];

  const int item_height = Scaled(ui::kDirectoryItemHeight);
  CreateHiddenLabel(handle_, scan::Tr(ui::kDriveComboBox1Accessible));
  DriveComboBox1.Create(handle_, kDriveComboBox1Id, Place(ui::kDriveComboBox1, *this), item_height,
                        font_);

  RECT button = Place(ui::kButton1, *this);
  Button1 = ::CreateWindowExW(0, L"BUTTON", ui::Wide(scan::Tr(ui::kButton1Caption)).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, button.left,
                              button.top, button.right - button.left, button.bottom - button.top,
                              handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButton1Id)),
                              instance, nullptr);
  ::SendMessageW(Button1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

  CreateHiddenLabel(handle_, scan::Tr(ui::kDirectoryListBox1Accessible));
  DirectoryListBox1.Create(handle_, kDirectoryListBox1Id, Place(ui::kDirectoryListBox1, *this),
                           item_height);
  ::SendMessageW(DirectoryListBox1.handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  // Read as its name by an accessibility layer that does not look for the label before it (Wine's).
  ::SetWindowTextW(DirectoryListBox1.handle(),
                   ui::Wide(scan::Tr(ui::kDirectoryListBox1Accessible)).c_str());
  ::SetFocus(DriveComboBox1.handle());
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    form->handle_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  // No exception may unwind through the system's code: a failure of a handler is reported where
  // the system calls it.
  try {
    return form->Handle(message, wparam, lparam);
  } catch (...) {
    ui::ReportCurrentException();
  }
  return 0;
}

LRESULT TForm1::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case kButton1Id:
          if (HIWORD(wparam) == BN_CLICKED) RunFromButton();
          return 0;
        case kDriveComboBox1Id:
          if (HIWORD(wparam) == CBN_SELCHANGE) DriveComboBox1Change();
          return 0;
        case kDirectoryListBox1Id:
          if (HIWORD(wparam) == LBN_DBLCLK) DirectoryListBox1.OpenHighlighted();
          return 0;
      }
      break;
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      item->itemHeight = static_cast<UINT>(Scaled(ui::kDirectoryItemHeight));
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->CtlID == kDriveComboBox1Id) DriveComboBox1.DrawItem(*item);
      if (item->CtlID == kDirectoryListBox1Id) DirectoryListBox1.DrawItem(*item);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      // The labels are drawn on the window's own button-face background.
      auto dc = reinterpret_cast<HDC>(wparam);
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        focus_before_leaving_ = ::IsChild(handle_, focus) ? focus : nullptr;
        break;
      }
      // Back to the control that had the focus, as a dialog does; where that one was hidden or
      // disabled meanwhile (by a run), the first the tab key reaches. The default handling would
      // give the focus to the window itself, where no control has it.
      if (::IsIconic(handle_)) break;
      if (HWND control = FocusOnReturn()) {
        ::SetFocus(control);
        return 0;
      }
      break;
    case WM_DPICHANGED:
      // Moved to a screen of another resolution: the window is aware of each screen's.
      ChangeDpi(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_CLOSE:
      if (run_control_.PutOffClose()) return 0;
      break;
    case WM_QUERYENDSESSION:
      // Not yet: the session goes on ending once the run has stopped and the window closed.
      if (run_control_.PutOffClose()) return FALSE;
      break;
    case WM_ENDSESSION:
      // Once this returns Windows may end the program at any moment, with the run still on the
      // stack: it ends here instead, the run's journal written out on the way.
      if (wparam && run_control_.running()) std::exit(0);
      return 0;
    case WM_DESTROY:
      if (Form1 == this) ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      // Closed by the user: nothing left for the destructor to destroy.
      HWND window = std::exchange(handle_, nullptr);
      return ::DefWindowProcW(window, message, wparam, lparam);
    }
  }
  return ::DefWindowProcW(handle_, message, wparam, lparam);
}

void TForm1::Button1Click() {
  ui::RunControl::Run run(run_control_);
  scan::RunScan(*this, journal_path_);
}

void TForm1::RunFromButton() {
  // A hidden button still answers a BM_CLICK with BN_CLICKED.
  if (!run_control_.MayStart((::GetWindowLongPtrW(Button1, GWL_STYLE) & WS_VISIBLE) != 0)) return;
  try {
    Button1Click();
  } catch (const scan::RunInterrupted&) {
    // Stopped because the window was closed (a console's Ctrl+C ends the program before this):
    // it closes below.
  } catch (...) {
    ui::ReportCurrentException();
  }
  if (quit_code_) ::PostQuitMessage(*quit_code_);
  if (run_control_.CloseAfterRun()) ::PostMessageW(handle_, WM_CLOSE, 0, 0);
}

void TForm1::DriveComboBox1Change() { DirectoryListBox1.SetDrive(DriveComboBox1.Drive()); }

void TForm1::SetText(scan::Control label, std::string_view text) {
  const std::optional<size_t> index = label_texts_.Set(label, text);
  if (!index) return;
  HWND target = labels_[*index];
  ::SetWindowTextW(target, ui::Wide(text).c_str());
  // The label sizes itself to its text and grows to the right; the room a shorter text leaves is
  // invalidated by the system and painted with the next RepaintNow.
  RECT rect;
  ::GetWindowRect(target, &rect);
  ::SetWindowPos(target, nullptr, 0, 0, LabelWidth(*index), rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  ::InvalidateRect(target, nullptr, TRUE);
  // SWP_NOREDRAW leaves the room given up unpainted: marked here, painted by RepaintNow.
  ::MapWindowPoints(HWND_DESKTOP, handle_, reinterpret_cast<POINT*>(&rect), 2);
  ::InvalidateRect(handle_, &rect, TRUE);
}

void TForm1::SetVisible(scan::Control control, bool visible) {
  HWND target = ControlHandle(control);
  // The control's own flag: IsWindowVisible also asks the window, which may not be shown yet.
  const bool shown = (::GetWindowLongPtrW(target, GWL_STYLE) & WS_VISIBLE) != 0;
  if (shown == visible) return;
  // Shown or hidden without painting: the area is marked, and RepaintNow paints it.
  ::SetWindowPos(target, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW |
                     (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  RECT rect;
  ::GetWindowRect(target, &rect);
  ::MapWindowPoints(HWND_DESKTOP, handle_, reinterpret_cast<POINT*>(&rect), 2);
  ::RedrawWindow(handle_, &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TForm1::RepaintNow() { PaintAndAnswer(); }

void TForm1::WaitingForDisk() { PaintAndAnswer(); }

void TForm1::PaintAndAnswer() {
  // Paints what is marked (labels with new text, the room a shorter text left, controls shown or
  // hidden), and only that, before returning.
  ::RedrawWindow(handle_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  // A window that has not looked at its queue for a few seconds is taken for hung, and the user
  // offered to end it, which would cut the run off in the middle of a file.
  if (run_control_.TimeToAnswer(std::chrono::steady_clock::now())) AnswerWindowSystem();
}

namespace {

// What a posted message is as input. The title bar's buttons (the WM_NC... mouse messages) are not
// the window's own input: with the system's keys, they still close or move the window.
ui::Input InputOf(UINT message) {
  if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) return ui::Input::kPointer;
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_DEADCHAR:
      return ui::Input::kKey;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR:
      return ui::Input::kSystemKey;
  }
  return ui::Input::kNone;
}

}  // namespace

void TForm1::AnswerWindowSystem() {
  // Sent messages are handled by the look itself; posted ones are handled here, but for the
  // user's input in the window, which is dropped: the run owns the window until it ends.
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit_code_ = static_cast<int>(message.wParam);
      run_control_.PutOffClose();
      return;
    }
    if (ui::RunControl::Drops(InputOf(message.message))) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

std::string TForm1::CurrentDirectory() const { return DirectoryListBox1.Directory(); }

void TForm1::ShowWarning(std::string_view text) {
  ui::ShowMessageBox(MB_ICONWARNING, scan::Tr(ui::kWarningCaption), text);
}

int TForm1::LabelWidth(size_t index) const {
  // Until a run gives it a text, a label keeps the width it was placed with.
  if (label_texts_.Text(index) == ui::kLabels[index].name) {
    return Scaled(ui::kLabels[index].width);
  }
  const std::wstring caption = ui::Wide(label_texts_.Text(index));
  HDC dc = ::GetDC(labels_[index]);
  HGDIOBJ previous = ::SelectObject(dc, font_);
  SIZE extent = {};
  ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
  ::SelectObject(dc, previous);
  ::ReleaseDC(labels_[index], dc);
  return extent.cx;
}

void TForm1::ChangeDpi(int dpi, const RECT& suggested) {
  dpi_ = dpi;
  HFONT previous = font_;
  font_ = CreateFormFont(dpi_);
  const auto font = reinterpret_cast<WPARAM>(font_);
  for (size_t i = 0; i < labels_.size(); ++i) {
    ::SendMessageW(labels_[i], WM_SETFONT, font, FALSE);
    const RECT place = Place(ui::kLabels[i], *this);
    ::SetWindowPos(labels_[i], nullptr, place.left, place.top, LabelWidth(i),
                   place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const int item_height = Scaled(ui::kDirectoryItemHeight);
  DriveComboBox1.Rescale(Place(ui::kDriveComboBox1, *this), item_height, font_);
  const RECT button = Place(ui::kButton1, *this);
  ::SendMessageW(Button1, WM_SETFONT, font, FALSE);
  ::SetWindowPos(Button1, nullptr, button.left, button.top, button.right - button.left,
                 button.bottom - button.top, SWP_NOZORDER | SWP_NOACTIVATE);
  DirectoryListBox1.Rescale(Place(ui::kDirectoryListBox1, *this), item_height, font_);
  // The place the system suggests keeps the window where it was on the screen it moved to.
  ::SetWindowPos(handle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(handle_, nullptr, TRUE);
  if (previous != nullptr) ::DeleteObject(previous);
}

HWND TForm1::FocusOnReturn() const {
  HWND control = focus_before_leaving_;
  if (control != nullptr && ::IsWindow(control) && ::IsWindowVisible(control) &&
      ::IsWindowEnabled(control)) {
    return control;
  }
  return ::GetNextDlgTabItem(handle_, nullptr, FALSE);
}

HWND TForm1::ControlHandle(scan::Control control) const {
  switch (control) {
    case scan::Control::kDriveComboBox1:
      return DriveComboBox1.handle();
    case scan::Control::kButton1:
      return Button1;
    default:
      return labels_[*ui::LabelTexts::IndexOf(control)];
  }
}
