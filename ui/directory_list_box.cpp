/*
 * Shows one directory in a Qt list, as the folders leading down to it and its subdirectories, and
 * makes it the process's current directory when it is opened. A double-click or Enter takes the
 * path stored in the item to OpenDirectory, which changes the directory, rebuilds the items from
 * directory_ and then emits DirectoryChanged. The delegate places each row by the level stored
 * beside its path. Drive and SetDrive work on the paths given to SetVolumes, so those have to be
 * set first.
 */
#include "ui/directory_list_box.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/application.h"
#include "ui/platform.h"
#include "ui/volumes.h"

namespace ui {
namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kItemHeight = 16;
constexpr int kIconSize = 16;

// Draws an item as the platform's list does: the folder indented 4 pixels a level, its name 4
// pixels after it.
class DirectoryItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = item.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);

    // At level 3 the offset is 3 * 4 + 2 = 14: the icon starts 14 pixels in and the name at 14 +
    // 16 + 4 = 34.
    int offset = index.data(kLevelRole).toInt() * 4 + 2;
    QRect icon_rect(item.rect.left() + offset,
                    item.rect.top() + (item.rect.height() - kIconSize) / 2, kIconSize, kIconSize);
    item.icon.paint(painter, icon_rect);

    QRect text_rect = item.rect.adjusted(offset + kIconSize + 4, 0, 0, 0);
    QPalette::ColorRole role =
        item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setPen(item.palette.color(role));
    painter->setFont(item.font);
    painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.text);
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kItemHeight);
    return size;
  }
};

// The process's current directory; the root when it has none any more.
std::string StartDirectory() {
  std::string dir = CurrentDirectory();
  return dir.empty() ? std::string(1, '/') : dir;
}

// For display only: paths stay in bytes, so a name that does not decode cleanly can still be
// opened.
QString DisplayName(const std::string& name) {
  return QFile::decodeName(QByteArray::fromStdString(name));
}

}  // namespace

DirectoryListBox::DirectoryListBox(QWidget* parent)
    : QListWidget(parent), directory_(StartDirectory()) {
  setItemDelegate(new DirectoryItemDelegate(this));
  setUniformItemSizes(true);
  setIconSize(QSize(kIconSize, kIconSize));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  BuildList();
}

void DirectoryListBox::OpenDirectory(const std::string& dir) {
  // First, because it throws on failure: directory_ and the items are then still untouched.
  ChangeDirectory(dir);
  std::string opened = CurrentDirectory();
  directory_ = opened.empty() ? dir : opened;
  // Drive() works from directory_, so the new directory is filed under the volume that holds it,
  // not the one just left.
  last_opened_[Drive()] = directory_;
  BuildList();
  emit DirectoryChanged();
}

void DirectoryListBox::SetVolumes(std::vector<std::string> paths) {
  volume_paths_ = std::move(paths);
  // The keys are volume paths of the old set. The current directory is entered again at once, so
  // that leaving its volume and coming back finds it.
  last_opened_.clear();
  last_opened_[Drive()] = directory_;
}

std::string DirectoryListBox::Drive() const { return VolumeOf(volume_paths_, directory_); }

void DirectoryListBox::SetDrive(const std::string& volume) {
  // Without the second test, choosing the volume already shown would reopen its remembered
  // directory and emit DirectoryChanged for nothing.
  if (volume.empty() || volume == Drive()) return;
  auto last = last_opened_.find(volume);
  OpenDirectory(last == last_opened_.end() ? volume : last->second);
}

void DirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QListWidget::mouseDoubleClickEvent(event);
  if (const QListWidgetItem* item = itemAt(event->position().toPoint())) OpenItem(item);
  event->accept();
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    return QListWidget::keyPressEvent(event);
  }
  if (const QListWidgetItem* item = currentItem()) OpenItem(item);
  // Accepted even with no current item, so that Enter does not travel on to the parent widget.
  event->accept();
}

void DirectoryListBox::OpenItem(const QListWidgetItem* item) {
  // Reported here: an exception must not unwind through Qt's event code, which is built without
  // cleanups for it.
  try {
    // The path is copied out of the item before the call, since BuildList deletes the items. The
    // item must not be used afterwards.
    OpenDirectory(item->data(kPathRole).toByteArray().toStdString());
  } catch (...) {
    ReportCurrentException();
  }
}

void DirectoryListBox::BuildList() {
  // The chain from the root down: "/", then one item a path component.
  std::vector<std::pair<std::string, std::string>> chain = {{"/", "/"}};  // shown name, path
  // For "/usr/lib" this adds "usr" with "/usr", then "lib" with "/usr/lib". For "/" the loop does
  // not run, and an empty component, as in "//", is skipped.
  for (size_t start = 1; start < directory_.size();) {
    size_t slash = directory_.find('/', start);
    if (slash == std::string::npos) slash = directory_.size();
    if (slash > start) {
      chain.emplace_back(directory_.substr(start, slash - start), directory_.substr(0, slash));
    }
    start = slash + 1;
  }

  std::vector<std::string> names = VisibleSubdirectories(directory_);
  std::vector<QString> shown;
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    shown.push_back(DisplayName(names[i]));
    order[i] = i;
  }
  // Indexes are sorted so that names and shown keep matching. Names equal but for case are ordered
  // by their bytes: "Src" comes before "src".
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    int by_name = QString::compare(shown[a], shown[b], Qt::CaseInsensitive);
    return by_name != 0 ? by_name < 0 : names[a] < names[b];
  });

  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  auto add = [this](const QIcon& icon, const QString& text, const std::string& path, int level) {
    // Constructed with the list as parent, the item is appended to it and owned by it.
    auto* item = new QListWidgetItem(icon, text, this);
    item->setData(kPathRole, QByteArray::fromStdString(path));
    item->setData(kLevelRole, level);
  };

  setUpdatesEnabled(false);
  clear();
  int level = 0;
  for (const auto& [name, path] : chain) add(open_icon, DisplayName(name), path, level++);
  std::string prefix = directory_ == "/" ? directory_ : directory_ + "/";
  // After the loop above, level is the chain's length: below "/usr/lib" the chain has levels 0 to
  // 2 and the subdirectories level 3.
  for (size_t i : order) add(closed_icon, shown[i], prefix + names[i], level);
  setCurrentRow(static_cast<int>(chain.size()) - 1);
  setUpdatesEnabled(true);
  ShowCurrent();
}

void DirectoryListBox::ShowCurrent() {
  // From the top, so that as much of the chain as fits stays in view.
  scrollToTop();
  // Scrolls only as far as needed to bring the item into view, so a short chain leaves the list at
  // its top.
  if (QListWidgetItem* current = currentItem()) scrollToItem(current);
}

void DirectoryListBox::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  // After the base class has taken the new size, as a lower list may no longer show the current
  // item.
  ShowCurrent();
}

}  // namespace ui
