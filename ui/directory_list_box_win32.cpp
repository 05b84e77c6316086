/*
 * Runs an owner-drawn Win32 list box that shows the folders leading down to the opened directory
 * and its subdirectories. Create makes the control, puts ListProc in front of its window procedure
 * to catch Enter, and fills it; the parent has to pass WM_DRAWITEM on to DrawItem. Opening a
 * directory changes the process's current directory first, then BuildList refills entries_ and the
 * control together. The two run parallel: an item's index in the control is its index in entries_,
 * which opening and drawing both rely on.
 */
#include "ui/directory_list_box_win32.h"

#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <utility>

#include "scan/system/windows_path.h"
#include "ui/application_win32.h"
#include "ui/platform.h"

namespace ui {
namespace {

constexpr int kIndent = 4;  // pixels a level, at 96 pixels per inch

// The system's folder picture: its stock icon, or where the system has none (Wine) the one it
// gives any folder.
HICON FolderIcon(bool open) {
  SHSTOCKICONINFO info = {};
  info.cbSize = sizeof info;
  if (SUCCEEDED(::SHGetStockIconInfo(open ? SIID_FOLDEROPEN : SIID_FOLDER,
                                     SHGSI_ICON | SHGSI_SMALLICON, &info)) &&
      info.hIcon != nullptr) {
    return info.hIcon;
  }
  // With SHGFI_USEFILEATTRIBUTES the shell goes by the attribute given, so no folder of this name
  // has to exist. If this fails too, the icon stays null and DrawItem leaves it out. Either way
  // the caller owns the icon.
  SHFILEINFOW file = {};
  ::SHGetFileInfoW(
      L"folder", FILE_ATTRIBUTE_DIRECTORY, &file, sizeof file,
      SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | SHGFI_SMALLICON | (open ? SHGFI_OPENICON : 0));
  return file.hIcon;
}

wchar_t Lower(char letter) {
  return static_cast<wchar_t>(
      std::towlower(static_cast<wint_t>(static_cast<unsigned char>(letter))));
}

// Kept where the system and the C runtime keep each drive's current directory ("=C:"), so that
// "c:" names it when the drive is chosen again.
void KeepForDrive(const std::string& dir) {
  // A share such as "\\server\share" has no drive letter and is not kept. "d:\Work" is stored as
  // it stands, under the name "=D:".
  if (dir.size() < 2 || dir[1] != ':') return;
  const char name[] = {'=', static_cast<char>(std::towupper(static_cast<unsigned char>(dir[0]))),
                       ':', 0};
  ::SetEnvironmentVariableA(name, dir.c_str());
}

}  // namespace

std::vector<std::string> ShownSubdirectories(const std::string& dir) {
  // By name as the system's list orders them: ignoring case, then by the exact characters.
  std::vector<std::pair<std::wstring, std::string>> names;
  // The wide form serves as the sort key; the name itself is handed back unchanged.
  for (std::string& name : VisibleSubdirectories(dir)) names.emplace_back(Wide(name), name);
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    int by_name = ::CompareStringOrdinal(a.first.c_str(), static_cast<int>(a.first.size()),
                                         b.first.c_str(), static_cast<int>(b.first.size()), TRUE);
    // Names that differ only in case can exist side by side in a case-sensitive directory; the
    // second comparison gives them a fixed order.
    return by_name != CSTR_EQUAL ? by_name == CSTR_LESS_THAN : a.first < b.first;
  });
  std::vector<std::string> shown;
  for (auto& [key, name] : names) shown.push_back(std::move(name));
  return shown;
}

DirectoryListBox::~DirectoryListBox() {
  if (open_icon_ != nullptr) ::DestroyIcon(open_icon_);
  if (closed_icon_ != nullptr) ::DestroyIcon(closed_icon_);
}

void DirectoryListBox::Rescale(const RECT& place, int item_height, HFONT font) {
  // DrawItem derives the icon's size and the indents from this, so it has to change along with the
  // item height.
  icon_size_ = item_height;
  ::SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ::SendMessageW(handle_, LB_SETITEMHEIGHT, 0, item_height);
  ::SetWindowPos(handle_, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void DirectoryListBox::Create(HWND parent, int id, const RECT& place, int item_height) {
  icon_size_ = item_height;
  open_icon_ = FolderIcon(true);
  closed_icon_ = FolderIcon(false);
  // LBS_HASSTRINGS makes the control keep the texts that Items and DrawItem read back. LBS_SORT
  // must stay out, or the items would no longer match entries_. LBS_NOTIFY reports double-clicks
  // to the parent, as ListProc does not handle them.
  handle_ = ::CreateWindowExW(
      WS_EX_CLIENTEDGE, L"LISTBOX", L"",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
          LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
      place.left, place.top, place.right - place.left, place.bottom - place.top, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  ::SendMessageW(handle_, LB_SETITEMHEIGHT, 0, item_height);
  // Enter reaches the list, not the dialog manager, so that it opens the highlighted directory.
  ::SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The object's pointer is stored before the procedure is replaced, because ListProc reads it on
  // every message. The object therefore has to outlive the window. The former procedure is kept
  // for the messages passed on.
  list_proc_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
      handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DirectoryListBox::ListProc)));
  std::string start = CurrentDirectory();
  directory_ = start.empty() ? std::string("C:\\") : scan::WithoutFinalSeparator(start);
  KeepForDrive(directory_);
  BuildList();
}

LRESULT CALLBACK DirectoryListBox::ListProc(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  auto* self = reinterpret_cast<DirectoryListBox*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // lparam points to a message when the dialog manager asks about that one key. Only Enter is
  // claimed, so Tab and Escape keep their meaning in the dialog.
  if (message == WM_GETDLGCODE && lparam != 0) {
    const MSG* key = reinterpret_cast<const MSG*>(lparam);
    if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN) {
      return DLGC_WANTMESSAGE |
             ::CallWindowProcW(self->list_proc_, window, message, wparam, lparam);
    }
  }
  if (message == WM_KEYDOWN && wparam == VK_RETURN) {
    self->OpenHighlighted();
    return 0;
  }
  // The character that follows the key press is dropped as well, so the list box does not take it
  // for typed text.
  if (message == WM_CHAR && wparam == L'\r') return 0;
  return ::CallWindowProcW(self->list_proc_, window, message, wparam, lparam);
}

void DirectoryListBox::OpenDirectory(const std::string& dir) {
  // Throws on failure, before directory_, the kept drive directory or the items change.
  ChangeDirectory(dir);
  std::string opened = CurrentDirectory();
  directory_ = scan::WithoutFinalSeparator(opened.empty() ? dir : opened);
  KeepForDrive(directory_);
  // Last, since dir may be a path inside entries_, which BuildList clears.
  BuildList();
}

void DirectoryListBox::OpenHighlighted() {
  LRESULT index = ::SendMessageW(handle_, LB_GETCURSEL, 0, 0);
  // The index is negative (LB_ERR) when nothing is highlighted.
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
  // Reported here: an exception must not unwind through the system's window procedures.
  try {
    OpenDirectory(entries_[static_cast<size_t>(index)].path);
  } catch (...) {
    ReportCurrentException();
  }
}

void DirectoryListBox::SetDrive(char drive) {
  // 0 means no drive is chosen. When a share is open, directory_ starts with "\", so no letter
  // matches and the drive is opened.
  if (drive == 0 || (!directory_.empty() && Lower(directory_[0]) == Lower(drive))) return;
  // "d:" alone names that drive's current directory, which the system keeps for each drive.
  const auto letter = static_cast<char>(std::towupper(static_cast<unsigned char>(drive)));
  const char relative[] = {letter, ':', 0};
  char full[MAX_PATH + 1] = {};
  DWORD got = ::GetFullPathNameA(relative, MAX_PATH + 1, full, nullptr);
  const char root[] = {letter, ':', '\\', 0};
  // If "=D:" holds "D:\Work", the name "D:" gives "D:\Work" and got is 7. On failure got is 0, and
  // for a path too long for the buffer it is the size needed; both open the root instead.
  OpenDirectory(got > 0 && got <= MAX_PATH ? std::string(full, got) : std::string(root));
}

std::vector<std::string> DirectoryListBox::Items() const {
  std::vector<std::string> items;
  LRESULT count = ::SendMessageW(handle_, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    std::wstring text(static_cast<size_t>(::SendMessageW(handle_, LB_GETTEXTLEN, i, 0)), L'\0');
    // LB_GETTEXTLEN does not count the terminating null that LB_GETTEXT writes, hence the extra
    // element.
    std::vector<wchar_t> buffer(text.size() + 1);
    ::SendMessageW(handle_, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buffer.data()));
    items.push_back(Utf8(buffer.data()));
  }
  return items;
}

void DirectoryListBox::BuildList() {
  // The chain from the root down: "C:\" or "\\server\share", then one item a path component.
  entries_.clear();
  std::vector<std::string> shown;
  for (scan::PathStep& step : scan::WindowsPathChain(directory_)) {
    // The level is the number of entries before this one: 0 for the root, 1 for the folder below
    // it.
    entries_.push_back(Entry{std::move(step.path), static_cast<int>(entries_.size()), true});
    shown.push_back(std::move(step.name));
  }
  const size_t chain = entries_.size();
  // Needs a directory_ that is not empty. "C:\" already ends in the separator; "C:\Work" gets one.
  const std::string prefix = directory_.back() == '\\' ? directory_ : directory_ + "\\";
  for (const std::string& name : ShownSubdirectories(directory_)) {
    entries_.push_back(Entry{prefix + name, static_cast<int>(chain), false});
    shown.push_back(name);
  }

  ::SendMessageW(handle_, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(handle_, LB_RESETCONTENT, 0, 0);
  // Added in the order of entries_ with redrawing off; the invalidation at the end repaints the
  // list. The selection is set again after the scroll to the top, which brings the opened
  // directory back into view when the chain is longer than the list.
  for (const std::string& text : shown) {
    ::SendMessageW(handle_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text).c_str()));
  }
  ::SendMessageW(handle_, LB_SETCURSEL, chain - 1, 0);
  // From the top, so that as much of the chain as fits stays in view.
  ::SendMessageW(handle_, LB_SETTOPINDEX, 0, 0);
  ::SendMessageW(handle_, LB_SETCURSEL, chain - 1, 0);
  ::SendMessageW(handle_, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(handle_, nullptr, TRUE);
}

void DirectoryListBox::DrawItem(const DRAWITEMSTRUCT& item) const {
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  ::FillRect(item.hDC, &item.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // The item is -1 when an empty list is drawn; the background is filled by then.
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= entries_.size()) return;
  const Entry& entry = entries_[item.itemID];
  // Indented as the platform's list: the folder 4 pixels a level, its name 4 pixels after it.
  const int indent = ::MulDiv(kIndent, icon_size_, 16);
  // With an icon size of 24 the indent is 4 * 24 / 16 = 6, so at level 2 the icon starts at 2 * 6
  // + 3 = 15 and the name at 15 + 24 + 6 = 45.
  const int left = item.rcItem.left + entry.level * indent + indent / 2;
  const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - icon_size_) / 2;
  if (HICON icon = entry.open ? open_icon_ : closed_icon_) {
    ::DrawIconEx(item.hDC, left, top, icon, icon_size_, icon_size_, 0, nullptr, DI_NORMAL);
  }
  RECT text = item.rcItem;
  text.left = left + icon_size_ + indent;
  std::vector<wchar_t> caption(
      static_cast<size_t>(::SendMessageW(handle_, LB_GETTEXTLEN, item.itemID, 0)) + 1);
  ::SendMessageW(handle_, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(caption.data()));
  ::SetBkMode(item.hDC, TRANSPARENT);
  ::SetTextColor(item.hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  ::DrawTextW(item.hDC, caption.data(), -1, &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  // Drawn last, because the focus rectangle inverts the pixels already there.
  if (item.itemState & ODS_FOCUS) ::DrawFocusRect(item.hDC, &item.rcItem);
}

}  // namespace ui
