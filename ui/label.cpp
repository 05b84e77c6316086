#include "ui/label.h"

#include <QBackingStore>
#include <QEvent>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace ui {

// The digits as the label lays them out and paints them: a number's glyphs and their places
// without laying the text out again; and what they were laid out for.
struct Label::Digits {
  static constexpr int kLongest = 10;  // the digits of the largest counter

  QFont font;
  QPalette palette;
  QStyle* style = nullptr;
  Qt::Alignment alignment;
  int height = 0;
  qreal ratio = 1.0;
  QColor background;
  QGlyphRun run;  // the font the layout chose; glyphs and places are set for each number
  std::array<quint32, 10> glyphs{};
  QList<QPointF> places;                   // of the k-th digit of a number, its baseline included
  std::array<int, kLongest + 1> widths{};  // of a number of n digits
  // Where the columns of each place begin, when no digit's glyph reaches into another place's
  // columns: a number's pixels are then its digits' own pixels side by side, ready-made.
  std::optional<std::array<int, kLongest>> starts;

  // Each digit painted in each place, cut to the place's columns, inside a number or ending it
  // (where the label ends): one row of tiles a digit. Made for one image format at a time, and
  // kept only once proved to give the very pixels of whole numbers painted at once.
  struct Tiles {
    QImage::Format format = QImage::Format_Invalid;
    QImage atlas;                       // null where tiles cannot stand for the painting
    std::array<int, kLongest * 2> x{};  // of a place's tile in its row, inside or ending
  };
  mutable Tiles tiles;

  bool Fit(const Label& label, qreal label_ratio) const {
    return label.font() == font && label.palette() == palette && label.style() == style &&
           label.alignment() == alignment && label.height() == height && label_ratio == ratio;
  }

  void Paint(QPainter& painter, const QString& number, int width) const {
    QList<quint32> indexes(number.size());
    for (qsizetype k = 0; k < number.size(); ++k) indexes[k] = glyphs[DigitAt(number, k)];
    Draw(painter, indexes, 0, QRect(0, 0, width, height));
  }

  // Copies the pixels of number, painted at origin in target, that lie in part of the label;
  // only where TilesExact holds for target's format.
  void CopyTiles(QImage& target, QPoint origin, const QString& number, const QRect& part) const {
    const qsizetype n = number.size();
    const int bytes = target.depth() / 8;
    uchar* to_bits = target.bits();
    const qsizetype to_line = target.bytesPerLine();
    const uchar* from_bits = tiles.atlas.constBits();
    const qsizetype from_line = tiles.atlas.bytesPerLine();
    const int top = std::max(part.top(), 0), bottom = std::min(part.bottom() + 1, height);
    for (qsizetype k = 0; k < n; ++k) {
      const bool last = k + 1 == n;
      const int left = (*starts)[static_cast<size_t>(k)];
      const int right =
          last ? widths[static_cast<size_t>(n)] : (*starts)[static_cast<size_t>(k + 1)];
      const int from = std::max(left, part.left()), to = std::min(right, part.right() + 1);
      if (from >= to) continue;
      const uchar* source = from_bits +
                            static_cast<qsizetype>(DigitAt(number, k)) * height * from_line +
                            (tiles.x[TileIndex(k, last)] + from - left) * bytes;
      uchar* target_row = to_bits + (origin.y() + top) * to_line + (origin.x() + from) * bytes;
      for (int y = top; y < bottom; ++y) {
        std::memcpy(target_row, source + y * from_line, static_cast<size_t>((to - from) * bytes));
        target_row += to_line;
      }
    }
  }

  // Whether the tiles may stand for the painting of numbers in images of format.
  bool TilesExact(QImage::Format format) const {
    if (tiles.format != format) {
      tiles = Tiles();
      tiles.format = format;
      if (!MakeTiles() || !ProveTiles()) tiles.atlas = QImage();
    }
    return !tiles.atlas.isNull();
  }

 private:
  static size_t DigitAt(const QString& number, qsizetype k) {
    return static_cast<size_t>(number[k].unicode() - u'0');
  }

  static size_t TileIndex(qsizetype place, bool last) {
    return static_cast<size_t>(place) * 2 + (last ? 1 : 0);
  }

  void Draw(QPainter& painter, const QList<quint32>& indexes, qsizetype place,
            const QRect& area) const {
    painter.fillRect(area, background);
    QGlyphRun shown = run;
    shown.setGlyphIndexes(indexes);
    shown.setPositions(places.sliced(place, indexes.size()));
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawGlyphRun(QPointF(0, 0), shown);
  }

  bool MakeTiles() const {
    const QImage probe(1, 1, tiles.format);
    if (!starts || ratio != 1.0 || probe.depth() < 8 || probe.depth() % 8 != 0) return false;
    // A tile's columns in the label, by place and whether it ends the number.
    auto columns = [this](qsizetype place, bool last) {
      const int left = (*starts)[static_cast<size_t>(place)];
      const int right = last || place + 1 == kLongest ? widths[static_cast<size_t>(place + 1)]
                                                      : (*starts)[static_cast<size_t>(place + 1)];
      return std::pair(left, right);
    };
    int row_width = 0;
    for (qsizetype k = 0; k < kLongest; ++k) {
      for (bool last : {false, true}) {
        tiles.x[TileIndex(k, last)] = row_width;
        const auto [left, right] = columns(k, last);
        row_width += right - left;
      }
    }
    tiles.atlas = QImage(row_width, 10 * height, tiles.format);
    QPainter painter(&tiles.atlas);
    for (size_t d = 0; d < 10; ++d) {
      for (qsizetype k = 0; k < kLongest; ++k) {
        for (bool last : {false, true}) {
          // The digit as painted in a label, moved by whole pixels to its tile and cut there.
          const auto [left, right] = columns(k, last);
          const QPoint shift(tiles.x[TileIndex(k, last)] - left, static_cast<int>(d) * height);
          const QRect area(left, 0, right - left, height);
          painter.setClipRect(area.translated(shift));
          painter.save();
          painter.translate(shift);
          Draw(painter, {glyphs[d]}, k, area);
          painter.restore();
        }
      }
    }
    return true;
  }

  // Every digit in every place, inside a number and ending it, pieced from tiles and painted
  // whole in a label, must be the same pixels.
  bool ProveTiles() const {
    constexpr int kNumbers = kLongest * 10;
    auto number = [](int i) {
      const int n = i / 10 + 1, d = i % 10;
      QString digits(n, u'0');
      for (int k = 0; k < n; ++k) digits[k] = QChar(u'0' + (d + k) % 10);
      return digits;
    };
    QImage whole(widths[kLongest], kNumbers * height, tiles.format);
    QImage pieced(whole.size(), tiles.format);
    whole.fill(Qt::magenta);
    pieced.fill(Qt::magenta);
    {
      QPainter painter(&whole);
      for (int i = 0; i < kNumbers; ++i) {
        const QString shown = number(i);
        const QRect label(0, i * height, widths[static_cast<size_t>(shown.size())], height);
        painter.setClipRect(label);
        painter.save();
        painter.translate(label.topLeft());
        Paint(painter, shown, label.width());
        painter.restore();
      }
    }
    for (int i = 0; i < kNumbers; ++i) {
      const QString shown = number(i);
      CopyTiles(pieced, QPoint(0, i * height), shown, QRect(0, 0, widths[kLongest], height));
    }
    return pieced == whole;
  }
};

namespace {

bool IsNumber(const QString& text) {
  if (text.isEmpty() || text.size() > Label::Digits::kLongest) return false;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// A plain QLabel set up as label is, painting text onto the parent's background.
class Model {
 public:
  Model(const Label& label, const QColor& background)
      : background_(background), height_(label.height()), ratio_(label.devicePixelRatioF()) {
    model_.setStyle(label.style());
    model_.setFont(label.font());
    model_.setPalette(label.palette());
    model_.setTextFormat(Qt::PlainText);
    model_.setAlignment(label.alignment());
  }

  QImage Blank(int width) const {
    QImage image(std::lround(width * ratio_), std::lround(height_ * ratio_), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio_);
    image.fill(background_);
    return image;
  }

  QImage Paint(const QString& text) {
    model_.setText(text);
    model_.resize(model_.fontMetrics().horizontalAdvance(text), height_);
    QImage image = Blank(model_.width());
    model_.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
  }

 private:
  QLabel model_;
  QColor background_;
  int height_;
  qreal ratio_;
};

// The first and the last column that any digit painted in place reaches, in the label's columns
// (left of the label included). Bright on dark, so that the faintest edge shows.
std::pair<int, int> Reach(const Label::Digits& digits, qsizetype place) {
  const int margin = digits.height;  // glyphs reach out of the advance by less than a line height
  QImage image(digits.widths[Label::Digits::kLongest] + 2 * margin, digits.height,
               QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.translate(margin, 0);
    for (quint32 glyph : digits.glyphs) {
      QGlyphRun one = digits.run;
      one.setGlyphIndexes({glyph});
      one.setPositions({digits.places[place]});
      painter.drawGlyphRun(QPointF(0, 0), one);
    }
  }
  int first = image.width(), last = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qRed(pixels[x]) | qGreen(pixels[x]) | qBlue(pixels[x])) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  return {first - margin, last - margin};
}

// Where each place's columns may begin so that no digit reaches into another place's columns.
std::optional<std::array<int, Label::Digits::kLongest>> PlaceStarts(const Label::Digits& digits) {
  if (digits.ratio != 1.0) return std::nullopt;
  std::array<int, Label::Digits::kLongest> starts{};
  int reached = Reach(digits, 0).second;
  for (size_t k = 1; k < starts.size(); ++k) {
    auto [first, last] = Reach(digits, static_cast<qsizetype>(k));
    // The place must begin after the digits before it end, and a number ending there must
    // still have columns of its own.
    if (first <= reached || first <= starts[k - 1] || first >= digits.widths[k + 1]) {
      return std::nullopt;
    }
    starts[k] = first;
    reached = last;
  }
  if (starts[0] >= digits.widths[1]) return std::nullopt;
  return starts;
}

std::shared_ptr<const Label::Digits> LayOutDigits(const Label& label) {
  // Painting the background itself spares the parent's painting under the label: only a plain
  // one filled by the parent can be painted so.
  const QWidget* parent = label.parentWidget();
  const QBrush background = label.palette().brush(QPalette::Window);
  if (parent == nullptr || !parent->autoFillBackground() || !label.isEnabled() ||
      background.style() != Qt::SolidPattern ||
      parent->palette().brush(parent->backgroundRole()) != background) {
    return nullptr;
  }
  const QString all = QStringLiteral("0123456789");
  QTextLayout layout(all, label.font());
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (!line.isValid()) return nullptr;
  line.setLineWidth(1e6);
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  if (runs.size() != 1 || runs[0].glyphIndexes().size() != all.size()) return nullptr;

  auto digits = std::make_shared<Label::Digits>();
  digits->font = label.font();
  digits->palette = label.palette();
  digits->style = label.style();
  digits->alignment = label.alignment();
  digits->height = label.height();
  digits->ratio = label.devicePixelRatioF();
  digits->background = background.color();
  digits->run = runs[0];
  digits->places = runs[0].positions();
  for (size_t d = 0; d < 10; ++d) digits->glyphs[d] = runs[0].glyphIndexes()[d];
  // Every digit has the same advance, and no two are kerned: a number's width and places then
  // depend on its length alone.
  const QFontMetrics metrics(label.font());
  digits->widths[0] = 0;
  for (int n = 1; n <= Label::Digits::kLongest; ++n) {
    digits->widths[static_cast<size_t>(n)] = metrics.horizontalAdvance(QString(n, u'0'));
    for (char16_t d = u'1'; d <= u'9'; ++d) {
      if (metrics.horizontalAdvance(QString(n, d)) != digits->widths[static_cast<size_t>(n)])
        return nullptr;
    }
  }
  // And painted so, each digit in each place looks exactly as QLabel paints it.
  Model model(label, digits->background);
  QStringList checks = {all, QStringLiteral("9876543210"), QStringLiteral("2147483647")};
  for (char16_t d = u'0'; d <= u'9'; ++d) checks.append(QString(Label::Digits::kLongest, d));
  for (const QString& check : checks) {
    if (metrics.horizontalAdvance(check) != digits->widths[static_cast<size_t>(check.size())])
      return nullptr;
    const int width = digits->widths[static_cast<size_t>(check.size())];
    QImage ours = model.Blank(width);
    {
      QPainter painter(&ours);
      digits->Paint(painter, check, width);
    }
    if (ours != model.Paint(check)) return nullptr;
  }
  digits->starts = PlaceStarts(*digits);
  return digits;
}

// The counters of one window share their digits.
std::shared_ptr<const Label::Digits> SharedDigits(const Label& label) {
  static std::weak_ptr<const Label::Digits> last;
  std::shared_ptr<const Label::Digits> digits = last.lock();
  if (digits != nullptr && digits->Fit(label, label.devicePixelRatioF())) return digits;
  digits = LayOutDigits(label);
  if (digits != nullptr) last = digits;
  return digits;
}

}  // namespace

Label::Label(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

Label::~Label() = default;

void Label::SetCaption(const QString& text) {
  const Digits* digits = IsNumber(text) ? CurrentDigits() : nullptr;
  const int width = digits != nullptr ? digits->widths[static_cast<size_t>(text.size())]
                                      : fontMetrics().horizontalAdvance(text);
  const QString before = QLabel::text();
  if (digits != nullptr && width == this->width() && before.size() == text.size() &&
      IsNumber(before) && isVisible()) {
    // A counter going up mostly changes its last digits: only they are painted again, from the
    // one before the first that changed, whose edge a glyph may reach into.
    qsizetype first = 0;
    while (first < text.size() && before[first] == text[first]) ++first;
    if (first == text.size()) return;
    const bool blocked = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(text);
    setAttribute(Qt::WA_UpdatesDisabled, blocked);
    const int left = first == 0 ? 0 : static_cast<int>(std::floor(digits->places[first - 1].x()));
    changed_ |= QRect(left, 0, width - left, height());
    return;
  }
  // Qt paints the whole label again.
  changed_ = QRect();
  setText(text);
  if (width != this->width()) resize(width, height());
}

bool Label::PaintsNumberFromLaidOutDigits() {
  return IsNumber(text()) && CurrentDigits() != nullptr;
}

const Label::Digits* Label::CurrentDigits() { return CurrentDigits(devicePixelRatioF()); }

const Label::Digits* Label::CurrentDigits(qreal ratio) {
  if (!digits_checked_ || (digits_ != nullptr && !digits_->Fit(*this, ratio))) {
    digits_ = SharedDigits(*this);
    digits_checked_ = true;
    // The label then paints its background itself: the parent need not paint it first.
    setAttribute(Qt::WA_OpaquePaintEvent, digits_ != nullptr);
  }
  return digits_.get();
}

void Label::paintEvent(QPaintEvent* event) {
  const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
  const QString shown = text();
  const Digits* digits = IsNumber(shown) ? CurrentDigits() : nullptr;
  if (digits == nullptr) {
    if (opaque) QPainter(this).fillRect(rect(), palette().brush(QPalette::Window));
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  digits->Paint(painter, shown, width());
}

void PaintChangedNumbers(QWidget& window, std::span<Label* const> labels) {
  QBackingStore* store = window.backingStore();
  QWindow* shown = window.windowHandle();
  const bool paintable =
      window.isWindow() && store != nullptr && shown != nullptr && shown->isExposed();
  std::optional<qreal> ratio;
  QRegion changed;
  for (Label* label : labels) {
    if (label->changed_.isEmpty()) continue;
    // Hidden since: Qt paints what is there now.
    if (!label->isVisible()) {
      label->changed_ = QRect();
      continue;
    }
    // The window's children are shown at its ratio.
    if (!ratio) ratio = window.devicePixelRatioF();
    // A label whose digits must be laid out anew (another screen, say) is painted by Qt.
    if (!paintable || label->parentWidget() != &window || label->CurrentDigits(*ratio) == nullptr) {
      label->update(label->changed_);
      label->changed_ = QRect();
      continue;
    }
    changed += label->changed_.translated(label->pos());
  }
  if (changed.isEmpty()) return;
  store->beginPaint(changed);
  QPaintDevice* device = store->paintDevice();
  QImage* image = device != nullptr && device->devType() == QInternal::Image
                      ? static_cast<QImage*>(device)
                      : nullptr;
  std::optional<QPainter> painter;
  for (Label* label : labels) {
    if (label->changed_.isEmpty()) continue;
    const Label::Digits& digits = *label->digits_;
    const QRect area = label->changed_.translated(label->pos());
    label->last_change_copied_ =
        image != nullptr && image->rect().contains(area) && digits.TilesExact(image->format());
    if (label->last_change_copied_) {
      // The counters' usual way: ready-made pixels, no painting at all.
      digits.CopyTiles(*image, label->pos(), label->text(), label->changed_);
    } else {
      if (!painter) painter.emplace(device);
      painter->save();
      painter->translate(label->pos());
      painter->setClipRect(label->changed_);
      digits.Paint(*painter, label->text(), label->width());
      painter->restore();
    }
    label->changed_ = QRect();
  }
  painter.reset();
  store->endPaint();
  store->flush(changed, shown);
}

void Label::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
      // Checked again at the next number.
      digits_.reset();
      digits_checked_ = false;
      setAttribute(Qt::WA_OpaquePaintEvent, false);
      break;
    default:
      break;
  }
  QLabel::changeEvent(event);
}

}  // namespace ui
