#pragma once

// The unit liste_fiche on Win32 controls: the twin of liste_fiche.h.

#include <windows.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "scan/run/status_display.h"
#include "ui/directory_list_box_win32.h"
#include "ui/drive_combo_box_win32.h"
#include "ui/label_texts.h"
#include "ui/run_control.h"

/// The program's one window. Its "Lancer" button runs the scan over the directory list's current
/// directory; the seven labels show the run. The window is the scan's status display.
class TForm1 : public scan::StatusDisplay {
 public:
  /// Creates the window and its controls, hidden until Show.
  TForm1();
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND handle() const { return handle_; }
  void Show(int how);
  /// The pixels per inch the window is laid out for.
  int Dpi() const { return dpi_; }
  /// A length at 96 pixels per inch, at the window's resolution.
  int Scaled(int pixels) const;

  ui::DriveComboBox DriveComboBox1;
  HWND Button1 = nullptr;
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND Label3 = nullptr;
  HWND Label4 = nullptr;
  HWND Label5 = nullptr;
  ui::DirectoryListBox DirectoryListBox1;
  HWND Label6 = nullptr;
  HWND Label7 = nullptr;

  /// Runs the scan. Closed during the run (WM_CLOSE, the session ending), the window lets it stop
  /// after the file in hand and closes once it has.
  void Button1Click();
  void DriveComboBox1Change();

  /// Where the scan writes its journal; scan::DefaultJournalPath() unless set.
  void SetJournalPath(std::string path) { journal_path_ = std::move(path); }
  const std::string& JournalPath() const { return journal_path_; }

  // scan::StatusDisplay
  void SetText(scan::Control label, std::string_view text) override;
  void SetVisible(scan::Control control, bool visible) override;
  /// Also handles the window's messages every ui::kAnswerInterval, so that the system never takes
  /// it for hung; the user's keys and mouse in its controls have no effect then.
  void RepaintNow() override;
  /// The same for the end's wait for the disk, which is no repaint of the walk's.
  void WaitingForDisk() override;
  std::string CurrentDirectory() const override;
  void ShowWarning(std::string_view text) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  // Button1Click as the button's click runs it: failures reported, then closed if asked meanwhile.
  void RunFromButton();
  void AnswerWindowSystem();
  void PaintAndAnswer();
  HWND ControlHandle(scan::Control control) const;
  // The control to give the focus when the window is active again; null for none.
  HWND FocusOnReturn() const;
  /// A label's width for its text; its placed width while it shows its name.
  int LabelWidth(size_t index) const;
  /// Lays the window out again for another resolution (WM_DPICHANGED).
  void ChangeDpi(int dpi, const RECT& suggested);

  HWND handle_ = nullptr;
  // The control that had the focus when another window was activated.
  HWND focus_before_leaving_ = nullptr;
  ui::RunControl run_control_;
  // A WM_QUIT taken off the queue during a run, posted again after it.
  std::optional<int> quit_code_;
  int dpi_ = 96;
  HFONT font_ = nullptr;
  std::string journal_path_;
  std::array<HWND, 7> labels_{};
  ui::LabelTexts label_texts_;
};

/// The application's main window.
extern TForm1* Form1;
