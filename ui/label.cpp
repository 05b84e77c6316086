#include "ui/label.h"

#include <QBackingStore>
#include <QEvent>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QWindow>
#include <array>
#include <cmath>

namespace ui {

// The digits as the label lays them out and paints them: a number's glyphs and their places
// without laying the text out again; and what they were laid out for.
struct Label::Digits {
  static constexpr int kLongest = 10;  // the digits of the largest counter

  QFont font;
  QPalette palette;
  QStyle* style;
  Qt::Alignment alignment;
  int height;
  qreal ratio;
  QColor background;
  QGlyphRun run;  // the font the layout chose; glyphs and places are set for each number
  std::array<quint32, 10> glyphs;
  QList<QPointF> places;                 // of the k-th digit of a number, its baseline included
  std::array<int, kLongest + 1> widths;  // of a number of n digits

  bool Fit(const Label& label) const {
    return label.font() == font && label.palette() == palette && label.style() == style &&
           label.alignment() == alignment && label.height() == height &&
           label.devicePixelRatioF() == ratio;
  }

  void Paint(QPainter& painter, const QString& number, int width) const {
    painter.fillRect(QRect(0, 0, width, height), background);
    QList<quint32> indexes(number.size());
    for (qsizetype k = 0; k < number.size(); ++k) {
      indexes[k] = glyphs[static_cast<size_t>(number[k].unicode() - u'0')];
    }
    QGlyphRun shown = run;
    shown.setGlyphIndexes(indexes);
    shown.setPositions(places.first(number.size()));
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawGlyphRun(QPointF(0, 0), shown);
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

  auto digits = std::make_shared<Label::Digits>(Label::Digits{
      label.font(), label.palette(), label.style(), label.alignment(), label.height(),
      label.devicePixelRatioF(), background.color(), runs[0], {}, runs[0].positions(), {}});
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
  return digits;
}

// The counters of one window share their digits.
std::shared_ptr<const Label::Digits> SharedDigits(const Label& label) {
  static std::weak_ptr<const Label::Digits> last;
  std::shared_ptr<const Label::Digits> digits = last.lock();
  if (digits != nullptr && digits->Fit(label)) return digits;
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

bool Label::PaintsNumberFromLaidOutDigits() { return IsNumber(text()) && CurrentDigits() != nullptr; }

const Label::Digits* Label::CurrentDigits() {
  if (!digits_checked_ || (digits_ != nullptr && !digits_->Fit(*this))) {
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
  QRegion changed;
  for (Label* label : labels) {
    if (label->changed_.isEmpty()) continue;
    // Hidden since: Qt paints what is there now.
    if (!label->isVisible()) {
      label->changed_ = QRect();
      continue;
    }
    // A label whose digits must be laid out anew (another screen, say) is painted by Qt.
    if (!paintable || label->parentWidget() != &window || label->CurrentDigits() == nullptr) {
      label->update(label->changed_);
      label->changed_ = QRect();
      continue;
    }
    changed += label->changed_.translated(label->pos());
  }
  if (changed.isEmpty()) return;
  store->beginPaint(changed);
  {
    QPainter painter(store->paintDevice());
    for (Label* label : labels) {
      if (label->changed_.isEmpty()) continue;
      painter.save();
      painter.translate(label->pos());
      painter.setClipRect(label->changed_);
      label->CurrentDigits()->Paint(painter, label->text(), label->width());
      painter.restore();
      label->changed_ = QRect();
    }
  }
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
