#include "ui/drive_combo_box_win32.h"

#include <shellapi.h>
#include <winnetwk.h>

#include <cwctype>

#include "ui/application_win32.h"

namespace ui {
namespace {

std::string Lower(const std::string& text) {
  std::wstring wide = Wide(text);
  if (!wide.empty()) ::CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return Utf8(wide);
}

SHSTOCKICONID IconOf(UINT type) {
  switch (type) {
    case DRIVE_REMOVABLE:
      return SIID_DRIVEREMOVE;
    case DRIVE_CDROM:
      return SIID_DRIVECD;
    case DRIVE_REMOTE:
      return SIID_DRIVENET;
    case DRIVE_RAMDISK:
      return SIID_DRIVERAM;
    default:
      return SIID_DRIVEFIXED;
  }
}

// The volume's label, none when the volume cannot be read (no medium, no rights).
std::optional<std::string> VolumeLabel(char letter) {
  const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
  wchar_t label[MAX_PATH + 1] = {};
  UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS);  // no "insert a disk" box
  BOOL read =
      ::GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0);
  ::SetErrorMode(previous);
  if (!read) return std::nullopt;
  return Utf8(label);
}

std::string ShareOf(char letter) {
  const wchar_t local[] = {static_cast<wchar_t>(letter), L':', 0};
  wchar_t remote[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH + 1;
  if (::WNetGetConnectionW(local, remote, &size) != NO_ERROR) return {};
  return Utf8(remote);
}

// The system's picture for the drive's type: its stock icon, or where the system has none (Wine)
// the one the shell gives the drive, asked of every drive but a removable one, which is not read.
HICON DriveIcon(const DriveItem& drive) {
  SHSTOCKICONINFO info = {};
  info.cbSize = sizeof info;
  if (SUCCEEDED(::SHGetStockIconInfo(IconOf(drive.type), SHGSI_ICON | SHGSI_SMALLICON, &info)) &&
      info.hIcon != nullptr) {
    return info.hIcon;
  }
  const wchar_t root[] = {static_cast<wchar_t>(std::towupper(static_cast<wint_t>(drive.letter))),
                          L':', L'\\', 0};
  SHFILEINFOW file = {};
  UINT flags = SHGFI_ICON | SHGFI_SMALLICON;
  if (drive.type == DRIVE_REMOVABLE) flags |= SHGFI_USEFILEATTRIBUTES;
  ::SHGetFileInfoW(root, FILE_ATTRIBUTE_DIRECTORY, &file, sizeof file, flags);
  return file.hIcon;
}

}  // namespace

std::string DriveText(char letter, UINT type, const std::optional<std::string>& label,
                      const std::string& share) {
  std::string text{letter, ':'};
  switch (type) {
    case DRIVE_REMOVABLE:
      return text;
    case DRIVE_REMOTE:
      return text + " " + Lower(share);
    default:
      return text + " [" + Lower(label.value_or(std::string())) + "]";
  }
}

std::vector<DriveItem> SystemDrives() {
  std::vector<DriveItem> drives;
  DWORD mask = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    const char letter = static_cast<char>('a' + i);
    const char root[] = {letter, ':', '\\', 0};
    UINT type = ::GetDriveTypeA(root);
    // A removable drive is not read, like a floppy: a slow or absent medium must not hold up the
    // list.
    std::optional<std::string> label;
    std::string share;
    if (type == DRIVE_REMOTE) {
      share = ShareOf(letter);
    } else if (type != DRIVE_REMOVABLE) {
      label = VolumeLabel(letter);
    }
    drives.push_back(DriveItem{letter, type, DriveText(letter, type, label, share)});
  }
  return drives;
}

DriveComboBox::~DriveComboBox() {
  for (HICON icon : icons_) {
    if (icon != nullptr) ::DestroyIcon(icon);
  }
}

void DriveComboBox::Rescale(const RECT& place, int item_height, HFONT font) {
  ::SetWindowPos(handle_, nullptr, place.left, place.top, place.right - place.left,
                 (place.bottom - place.top) * 10, SWP_NOZORDER | SWP_NOACTIVATE);
  Fit(place, item_height, font);
}

void DriveComboBox::Fit(const RECT& place, int item_height, HFONT font) {
  icon_size_ = item_height;
  // Before the heights: a new font sets the edit part's height again.
  ::SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // The edit part's height, so that the closed box is as high as the place given: the frame the
  // system draws around it is measured rather than assumed.
  const int wanted = place.bottom - place.top;
  // Corrected from the height last asked for, not the one read back: Wine gives back 2 pixels
  // more than it was asked.
  LRESULT asked = ::SendMessageW(handle_, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  for (int attempt = 0; attempt < 3; ++attempt) {
    RECT closed;
    ::GetWindowRect(handle_, &closed);
    const int off = wanted - (closed.bottom - closed.top);
    if (off == 0) break;
    asked += off;
    ::SendMessageW(handle_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), asked);
  }
  ::SendMessageW(handle_, CB_SETITEMHEIGHT, 0, item_height);
}

void DriveComboBox::Create(HWND parent, int id, const RECT& place, int item_height, HFONT font) {
  drives_ = SystemDrives();
  // The height given is the edit part's; the drop-down list gets room below it.
  handle_ = ::CreateWindowExW(
      0, L"COMBOBOX", L"",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED |
          CBS_HASSTRINGS,
      place.left, place.top, place.right - place.left, (place.bottom - place.top) * 10, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  Fit(place, item_height, font);

  char current[MAX_PATH + 1] = {};
  ::GetCurrentDirectoryA(MAX_PATH + 1, current);
  const auto current_letter = static_cast<char>(std::towlower(static_cast<wint_t>(current[0])));
  int start = -1;
  for (const DriveItem& drive : drives_) {
    icons_.push_back(DriveIcon(drive));
    LRESULT index = ::SendMessageW(handle_, CB_ADDSTRING, 0,
                                   reinterpret_cast<LPARAM>(Wide(drive.text).c_str()));
    if (drive.letter == current_letter) start = static_cast<int>(index);
  }
  ::SendMessageW(handle_, CB_SETCURSEL, static_cast<WPARAM>(start), 0);
}

char DriveComboBox::Drive() const {
  LRESULT index = ::SendMessageW(handle_, CB_GETCURSEL, 0, 0);
  if (index < 0 || static_cast<size_t>(index) >= drives_.size()) return 0;
  return drives_[static_cast<size_t>(index)].letter;
}

void DriveComboBox::DrawItem(const DRAWITEMSTRUCT& item) const {
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  ::FillRect(item.hDC, &item.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  if (item.itemID == static_cast<UINT>(-1) || item.itemID >= drives_.size()) return;
  const int top = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - icon_size_) / 2;
  if (HICON icon = icons_[item.itemID]) {
    ::DrawIconEx(item.hDC, item.rcItem.left + 2, top, icon, icon_size_, icon_size_, 0, nullptr,
                 DI_NORMAL);
  }
  RECT text = item.rcItem;
  text.left += icon_size_ + 6;
  std::wstring caption = Wide(drives_[item.itemID].text);
  ::SetBkMode(item.hDC, TRANSPARENT);
  ::SetTextColor(item.hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  ::DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (item.itemState & ODS_FOCUS) ::DrawFocusRect(item.hDC, &item.rcItem);
}

}  // namespace ui
