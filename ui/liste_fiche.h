#pragma once

// The unit liste_fiche: the main window.

#include <QWidget>
#include <array>
#include <string>
#include <string_view>

#include "scan/run/status_display.h"
#include "ui/label.h"
#include "ui/label_texts.h"
#include "ui/run_control.h"
#include "ui/volumes.h"

class QLabel;
class QPushButton;

namespace ui {
class DirectoryListBox;
class DriveComboBox;
struct ControlPlace;
}  // namespace ui

/// The program's one window. Its "Lancer" button runs the scan over the directory list's current
/// directory; the seven labels show the run. The window is the scan's status display.
class TForm1 : public QWidget, public scan::StatusDisplay {
 public:
  /// The drive selector lists the system's volumes, or those of source.
  explicit TForm1(QWidget* parent = nullptr);
  explicit TForm1(const ui::VolumeSource& source, QWidget* parent = nullptr);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  ui::DriveComboBox* DriveComboBox1;
  QPushButton* Button1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  ui::DirectoryListBox* DirectoryListBox1;
  QLabel* Label6;
  QLabel* Label7;

  /// Runs the scan. Closed during the run, the window lets it stop after the file in hand and
  /// closes once it has: see closeEvent.
  void Button1Click();
  void DriveComboBox1Change();

  /// Where the scan writes its journal; scan::DefaultJournalPath() unless set.
  void SetJournalPath(std::string path) { journal_path_ = std::move(path); }
  const std::string& JournalPath() const { return journal_path_; }

  // scan::StatusDisplay
  void SetText(scan::Control label, std::string_view text) override;
  void SetVisible(scan::Control control, bool visible) override;
  /// Also answers the window system (pings, exposes, close requests) every ui::kAnswerInterval;
  /// the user's input met then has no effect.
  void RepaintNow() override;
  /// The same for the end's wait for the disk, which is no repaint of the walk's.
  void WaitingForDisk() override;
  std::string CurrentDirectory() const override;
  void ShowWarning(std::string_view text) override;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void PaintAndAnswer();
  int Scaled(int pixels) const;
  ui::Label* CreateLabel(const ui::ControlPlace& place);
  void Place(QWidget* control, const ui::ControlPlace& place) const;
  QWidget* ControlWidget(scan::Control control) const;
  void FitOuterSize();

  ui::RunControl run_control_;
  double scale_ = 1.0;
  bool outer_size_fitted_ = false;
  std::string journal_path_;
  // The counters look alike: their digits are laid out once for all of them.
  ui::SharedDigits shared_digits_;
  std::array<ui::Label*, 7> labels_{};
  ui::LabelTexts label_texts_;
};

/// The application's main window.
extern TForm1* Form1;
