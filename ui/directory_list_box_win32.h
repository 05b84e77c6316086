#pragma once

// The directory list on Win32 controls: the twin of directory_list_box.h.

#include <windows.h>

#include <string>
#include <vector>

namespace ui {

/// An owner-drawn list box: the chain from the root ("C:\", or a share's "\\server\share") down
/// to the opened directory with open folders, indented a level each, then the opened directory's
/// subdirectories that are neither hidden nor system, sorted without regard to case, with closed
/// folders. A double-click or Enter opens a directory; a single click or the arrows only highlight
/// one.
class DirectoryListBox {
 public:
  DirectoryListBox() = default;
  DirectoryListBox(const DirectoryListBox&) = delete;
  DirectoryListBox& operator=(const DirectoryListBox&) = delete;
  ~DirectoryListBox();

  /// Starts on the process's current directory.
  void Create(HWND parent, int id, const RECT& place, int item_height);
  HWND handle() const { return handle_; }
  /// Places the list again, for another resolution.
  void Rescale(const RECT& place, int item_height, HFONT font);

  /// The opened directory as a full path: "C:\" for a root, no final "\" otherwise.
  const std::string& Directory() const { return directory_; }
  /// Makes dir the list's and the process's current directory. A directory that cannot be
  /// entered raises scan::EInOutError, and the list stays where it was.
  void OpenDirectory(const std::string& dir);
  /// Opens the highlighted item's directory; failures go to the error report.
  void OpenHighlighted();
  /// Opens drive's current directory unless the list shows that drive already (any case).
  void SetDrive(char drive);

  /// The items as shown, from the top.
  std::vector<std::string> Items() const;

  /// WM_DRAWITEM for this control, sent to its parent.
  void DrawItem(const DRAWITEMSTRUCT& item) const;

 private:
  struct Entry {
    std::string path;
    int level;
    bool open;  // part of the chain down to the opened directory
  };

  static LRESULT CALLBACK ListProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void BuildList();

  HWND handle_ = nullptr;
  WNDPROC list_proc_ = nullptr;
  int icon_size_ = 16;
  HICON open_icon_ = nullptr;
  HICON closed_icon_ = nullptr;
  std::string directory_;
  std::vector<Entry> entries_;
};

/// The subdirectories of dir that are neither hidden nor system, sorted without regard to case.
std::vector<std::string> ShownSubdirectories(const std::string& dir);

}  // namespace ui
